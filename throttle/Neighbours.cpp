#include "throttle/Neighbours.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Gpu.h"
#include "ui/DlgPreference.h"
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

void TrayShowPercentages(int cpuPercentage, int gpuPercentage) {
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->RefreshTrayIcon(cpuPercentage, gpuPercentage);
}
void TrayShowTip(const CString& tip) {
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->SetTrayTip(tip);
}
void FloaterShowPercentages(int cpuPercentage, int gpuPercentage) {
    CDlgFloaterSmall* floater = theApp.m_pDlgMain ? theApp.m_pDlgMain->m_pDlgFloaterSmall : nullptr;
    if (floater && floater->m_hWnd)
        floater->SendMessage(UWM_FLOATER_VALUES, WPARAM(cpuPercentage), LPARAM(gpuPercentage));
}
IdleTargets PreferenceIdleTargets() {
    IdleTargets t;
    const CDlgPreference* p = theApp.m_pDlgPreference;
    if (!p) return t;
    t.alternativeInForce = p->m_bUseNormalTargets == 0;
    t.ifComputerNotUsed = p->m_iIfComputerNotUsed;
    t.notIdleCore = p->m_iNotIdleCore;
    t.notIdleGpuCount = p->m_iNotIdleGpuCount < 0 ? 0 : (p->m_iNotIdleGpuCount > 8 ? 8 : p->m_iNotIdleGpuCount);
    for (int i = 0; i < t.notIdleGpuCount; ++i) t.notIdleGpu[i] = p->m_iNotIdleGpu[i];
    return t;
}
void PreferenceProgramsStatus(const CStringA& status) {
    CDlgPreference* preference = theApp.m_pDlgPreference;
    if (preference && preference->m_hWnd) ::SendMessageW(preference->m_hWnd, UWM_PROGRAMS_STATUS, WPARAM(&status), 0);
}
