/*
 * Supplies the defaults behind the throttle's seams. The log goes to the Logging page once its
 * window exists and to the debugger before that. The GPU check goes to sensing. The window calls
 * go to a do-nothing object until start-up installs real windows.
 */
#include "throttle/Neighbours.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Gpu.h"

namespace {

void PageLog(const CString& text, bool timeStamp) {
    if (theApp.m_pDlgLogging && theApp.m_pDlgLogging->GetSafeHwnd()) theApp.m_pDlgLogging->AddLine(text, timeStamp);
    else OutputDebugStringW(text);
}

bool SensingGpuPresent() { return GpuPresent(); }

class CNoWindows : public IThrottleWindows {
public:
    void TrayShowPercentages(int, int) override {}
    void TrayShowTip(const CString&) override {}
    void TrayAddIcon() override {}
    bool MainWindowVisible() override { return false; }
    void FloaterShowPercentages(int, int) override {}
    // An empty IdleTargets leaves every idle target off.
    IdleTargets PreferenceIdleTargets() override { return IdleTargets(); }
    void PreferenceProgramsStatus(const CStringA&) override {}
    void PreferenceIdleProgramRunning(bool) override {}
};

CNoWindows g_noWindows;
IThrottleWindows* g_pWindows = nullptr;

}  // namespace

void (*g_pfnThrottleLog)(const CString& text, bool timeStamp) = &PageLog;
bool (*g_pfnGpuPresent)() = &SensingGpuPresent;

bool ThrottleDebugLogging() { return theApp.m_pDlgLogging && theApp.m_pDlgLogging->m_bDebug; }

void SetThrottleWindows(IThrottleWindows* windows) { g_pWindows = windows; }
// Falls back to the do-nothing windows, so callers never test for null.
IThrottleWindows& ThrottleWindows() { return g_pWindows ? *g_pWindows : g_noWindows; }
