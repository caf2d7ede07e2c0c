// What the throttle calls in its neighbours: the log and the GPU check through seams
// that tests point at recorders, the user interface's windows through IThrottleWindows.
#pragma once

#include "framework/KvString.h"

// The log sink: the Logging page's AddLine (the debugger output before the page exists).
extern void (*g_pfnThrottleLog)(const CString& text, bool timeStamp);
// Whether any GPU temperature source is available: sensing's GpuPresent.
extern bool (*g_pfnGpuPresent)();

inline void ThrottleLog(const CString& text, bool timeStamp) { g_pfnThrottleLog(text, timeStamp); }
inline bool ThrottleGpuPresent() { return g_pfnGpuPresent(); }
// The Logging page's Debug box.
bool ThrottleDebugLogging();

// The Preference page's idle targets (all off while that page does not exist).
struct IdleTargets {
    bool alternativeInForce = false;  // m_bUseNormalTargets == 0
    int ifComputerNotUsed = 0;
    int notIdleCore = 0;
    int notIdleGpuCount = 0;
    int notIdleGpu[8] = {};
};

// The user interface's windows as the throttle reaches them. The start-up installs the
// program's own; each call is skipped while its window does not exist, so the control
// loop runs the same without them.
class IThrottleWindows {
public:
    virtual ~IThrottleWindows() = default;
    // The tray icon's bars, its tip and the icon itself.
    virtual void TrayShowPercentages(int cpuPercentage, int gpuPercentage) = 0;
    virtual void TrayShowTip(const CString& tip) = 0;
    virtual void TrayAddIcon() = 0;
    virtual bool MainWindowVisible() = 0;
    // The floating window's bars (UWM_FLOATER_VALUES).
    virtual void FloaterShowPercentages(int cpuPercentage, int gpuPercentage) = 0;
    virtual IdleTargets PreferenceIdleTargets() = 0;
    // UWM_PROGRAMS_STATUS (sent) to the Preference page, which rebuilds the status text.
    virtual void PreferenceProgramsStatus(const CStringA& status) = 0;
    // UWM_IDLE_PROGRAM_FLAG (posted) after each process scan.
    virtual void PreferenceIdleProgramRunning(bool running) = 0;
};

// Null: no windows (every call does nothing, MainWindowVisible is false).
void SetThrottleWindows(IThrottleWindows* windows);
IThrottleWindows& ThrottleWindows();
