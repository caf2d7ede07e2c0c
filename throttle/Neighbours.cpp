#include "throttle/Neighbours.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Gpu.h"
#include "ui/DlgPreference.h"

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

void StandInRefreshTrayIcon(int, int) {}
void StandInSetTrayTip(const CString&) {}
void StandInFloaterValues(int, int) {}
IdleTargets StandInIdleTargets() { return IdleTargets(); }
void StandInProgramsStatus(const CStringA& status) {
    CDlgPreference* preference = theApp.m_pDlgPreference;
    if (preference && preference->m_hWnd) ::SendMessageW(preference->m_hWnd, UWM_PROGRAMS_STATUS, WPARAM(&status), 0);
}
