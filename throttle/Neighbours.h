// What the throttle calls in its neighbours, through seams that tests point at
// recorders, and the stand-ins for the neighbours that a later step fills in.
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

// ---- Stand-ins: neighbours not built yet. Each keeps the call in its place with the
// arguments the neighbour takes, and does the least that keeps the loop sound. ----

class CDlgPrograms;

// The tray icon's bars and tip (CDlgMain::RefreshTrayIcon, CDlgMain::SetTrayTip) and
// the floating window's bars (UWM_FLOATER_VALUES); skipped while the main window or
// the floating window does not exist.
void StandInRefreshTrayIcon(int cpuPercentage, int gpuPercentage);
void StandInSetTrayTip(const CString& tip);
void StandInFloaterValues(int cpuPercentage, int gpuPercentage);
// The Preference page's idle targets (all off while that page does not exist).
struct IdleTargets {
    bool alternativeInForce = false;  // m_bUseNormalTargets == 0
    int ifComputerNotUsed = 0;
    int notIdleCore = 0;
    int notIdleGpuCount = 0;
    int notIdleGpu[8] = {};
};
IdleTargets StandInIdleTargets();
// UWM_PROGRAMS_STATUS (sent) to the Preference page, which rebuilds the status text.
void StandInProgramsStatus(const CStringA& status);
