/*
 * Routes the throttle logic's tray, floater and Preference updates to the windows on the global
 * application object. The helpers return a page only when its window exists, so an update that
 * arrives before the window is created, or after it is destroyed, is skipped.
 */
#include "app/ThrottleWindows.h"

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"

namespace {

CDlgMain* MainWindow() { return theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd ? theApp.m_pDlgMain : nullptr; }

CDlgPreference* PreferencePage() {
    return theApp.m_pDlgPreference && theApp.m_pDlgPreference->m_hWnd ? theApp.m_pDlgPreference : nullptr;
}

}  // namespace

void CAppThrottleWindows::TrayShowPercentages(int cpuPercentage, int gpuPercentage) {
    if (CDlgMain* main = MainWindow()) main->RefreshTrayIcon(cpuPercentage, gpuPercentage);
}

void CAppThrottleWindows::TrayShowTip(const CString& tip) {
    if (CDlgMain* main = MainWindow()) main->SetTrayTip(tip);
}

void CAppThrottleWindows::TrayAddIcon() {
    if (CDlgMain* main = MainWindow()) main->AddTrayIcon();
}

// This check needs only the object, not a created window.
bool CAppThrottleWindows::MainWindowVisible() { return theApp.m_pDlgMain && theApp.m_pDlgMain->IsWindowVisible(); }

void CAppThrottleWindows::FloaterShowPercentages(int cpuPercentage, int gpuPercentage) {
    CDlgFloaterSmall* floater = theApp.m_pDlgMain ? theApp.m_pDlgMain->m_pDlgFloaterSmall : nullptr;
    // The percentages travel in the message's two parameters; the floater must have a window to
    // receive them.
    if (floater && floater->m_hWnd)
        floater->SendMessage(UWM_FLOATER_VALUES, WPARAM(cpuPercentage), LPARAM(gpuPercentage));
}

IdleTargets CAppThrottleWindows::PreferenceIdleTargets() {
    IdleTargets t;
    const CDlgPreference* p = theApp.m_pDlgPreference;
    // Without the page object, the defaults are returned. The values come from the object's
    // members, so a window is not needed.
    if (!p) return t;
    // The alternative targets are in force when the page's normal-targets flag is off.
    t.alternativeInForce = p->m_bUseNormalTargets == 0;
    t.ifComputerNotUsed = p->m_iIfComputerNotUsed;
    t.notIdleCore = p->m_iNotIdleCore;
    // The count is clamped to 0-8 before the copy, so at most eight GPU targets are read. For
    // example, 12 gives 8 and -1 gives 0.
    t.notIdleGpuCount = p->m_iNotIdleGpuCount < 0 ? 0 : (p->m_iNotIdleGpuCount > 8 ? 8 : p->m_iNotIdleGpuCount);
    for (int i = 0; i < t.notIdleGpuCount; ++i) t.notIdleGpu[i] = p->m_iNotIdleGpu[i];
    return t;
}

void CAppThrottleWindows::PreferenceProgramsStatus(const CStringA& status) {
    // SendMessage waits until the page has handled the message, so the address of the caller's
    // string stays valid for the whole call.
    if (CDlgPreference* p = PreferencePage()) ::SendMessageW(p->m_hWnd, UWM_PROGRAMS_STATUS, WPARAM(&status), 0);
}

void CAppThrottleWindows::PreferenceIdleProgramRunning(bool running) {
    // Posting is enough here because the flag travels by value as 1 or 0.
    if (CDlgPreference* p = PreferencePage()) p->PostMessage(UWM_IDLE_PROGRAM_FLAG, running ? 1 : 0, 0);
}
