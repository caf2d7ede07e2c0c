// What the throttle calls in its neighbours: the log and the GPU check through seams
// that tests point at recorders, the user interface's windows directly.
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

// The user interface's windows, each call skipped while its window does not exist, so
// the control loop runs the same without them.

// The tray icon's bars and tip (CDlgMain::RefreshTrayIcon, CDlgMain::SetTrayTip) and
// the floating window's bars (UWM_FLOATER_VALUES).
void TrayShowPercentages(int cpuPercentage, int gpuPercentage);
void TrayShowTip(const CString& tip);
void FloaterShowPercentages(int cpuPercentage, int gpuPercentage);
// The Preference page's idle targets (all off while that page does not exist).
struct IdleTargets {
    bool alternativeInForce = false;  // m_bUseNormalTargets == 0
    int ifComputerNotUsed = 0;
    int notIdleCore = 0;
    int notIdleGpuCount = 0;
    int notIdleGpu[8] = {};
};
IdleTargets PreferenceIdleTargets();
// UWM_PROGRAMS_STATUS (sent) to the Preference page, which rebuilds the status text.
void PreferenceProgramsStatus(const CStringA& status);
