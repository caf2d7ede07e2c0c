#include "throttle/Neighbours.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Gpu.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgMain.h"

namespace {

void PageLog(const CString& text, bool timeStamp) {
    if (theApp.m_pDlgLogging && theApp.m_pDlgLogging->GetSafeHwnd()) theApp.m_pDlgLogging->AddLine(text, timeStamp);
    else OutputDebugStringW(text);
}

bool SensingGpuPresent() { return GpuPresent(); }

}  // namespace

void (*g_pfnThrottleLog)(const CString& text, bool timeStamp) = &PageLog;
bool (*g_pfnGpuPresent)() = &SensingGpuPresent;

bool ThrottleDebugLogging() { return theApp.m_pDlgLogging && theApp.m_pDlgLogging->m_bDebug; }

void StandInRuleCheck(int, int, int, BYTE* ruleThrottle) {
    if (ruleThrottle) *ruleThrottle = 0;
}
void StandInRefreshTrayIcon(int cpuPercentage, int gpuPercentage) {
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->RefreshTrayIcon(cpuPercentage, gpuPercentage);
}
void StandInSetTrayTip(const CString& tip) {
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->SetTrayTip(tip);
}
void StandInFloaterValues(int cpuPercentage, int gpuPercentage) {
    CDlgFloaterSmall* floater = theApp.m_pDlgMain ? theApp.m_pDlgMain->m_pDlgFloaterSmall : nullptr;
    if (floater && floater->m_hWnd)
        floater->SendMessage(UWM_FLOATER_VALUES, WPARAM(cpuPercentage), LPARAM(gpuPercentage));
}
IdleTargets StandInIdleTargets() { return IdleTargets(); }
void StandInProgramsStatus(const CStringA&) {}
bool StandInBoincClientMode() { return false; }
CProcessList* StandInLastScan() { return nullptr; }
int StandInScanCpuTotal() { return 0; }
