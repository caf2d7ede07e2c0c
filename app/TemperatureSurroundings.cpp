/*
 * Gives the Temperature page access to its neighbours through the global application object. Each
 * method looks up the page or window it needs at call time. When that object is absent, it returns
 * a null window, false or default values instead of failing. WindowOf turns a missing object into
 * a null handle.
 */
#include "app/TemperatureSurroundings.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Gpu.h"
#include "throttle/DlgPrograms.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"

namespace {

HWND WindowOf(const CWnd* wnd) { return wnd ? wnd->GetSafeHwnd() : nullptr; }

}  // namespace

HWND CAppTemperaturePageSurroundings::LogWindow() { return WindowOf(theApp.m_pDlgLogging); }

bool CAppTemperaturePageSurroundings::MainWindowVisible() {
    return theApp.m_pMainWnd && theApp.m_pMainWnd->IsWindowVisible();
}

bool CAppTemperaturePageSurroundings::ReadGpu(int k, int& degrees) {
    int maximum = 0;
    // A nonzero status from the GPU object means success. The reported maximum is read but
    // discarded.
    return theApp.m_pGpu && theApp.m_pGpu->ReadTemperature(k, degrees, maximum) != 0;
}

// The call goes to the free function of the same name, not back to this method.
bool CAppTemperaturePageSurroundings::GpuPresent() { return ::GpuPresent(); }

bool CAppTemperaturePageSurroundings::GraphEnabled() {
    return theApp.m_pDlgGraphic && theApp.m_pDlgGraphic->m_bEnableGraph;
}

HWND CAppTemperaturePageSurroundings::GraphPage() { return WindowOf(theApp.m_pDlgGraphic); }

HWND CAppTemperaturePageSurroundings::GraphWindow(int i) { return WindowOf(theApp.m_pDlgGraphicScalable[i]); }

HWND CAppTemperaturePageSurroundings::Floater() {
    return theApp.m_pDlgMain ? WindowOf(theApp.m_pDlgMain->m_pDlgFloaterSmall) : nullptr;
}

HWND CAppTemperaturePageSurroundings::PreferencePage() { return WindowOf(theApp.m_pDlgPreference); }

TemperatureTargets CAppTemperaturePageSurroundings::Targets() {
    TemperatureTargets targets;
    if (const CDlgPrograms* p = theApp.m_pDlgPrograms) {
        targets.m_iCpuTarget = p->m_iCpuTarget;
        // Only the first GPU's target is passed on. When a page is missing, the targets keep their
        // defaults.
        targets.m_iGpuTarget = p->m_iGpuTarget[0];
    }
    if (const CDlgPreference* p = theApp.m_pDlgPreference) {
        targets.m_bUseNormalTargets = p->m_bUseNormalTargets != 0;
        targets.m_iNotIdleCore = p->m_iNotIdleCore;
        targets.m_iNotIdleGpu = p->m_iNotIdleGpu[0];
        targets.m_iNotIdleGpuCount = p->m_iNotIdleGpuCount;
    }
    return targets;
}

void CAppTemperaturePageSurroundings::ConvertTargetsUnit(bool toFahrenheit) {
    if (theApp.m_pDlgPrograms) theApp.m_pDlgPrograms->ConvertTargetsUnit(toFahrenheit);
}

void CAppTemperaturePageSurroundings::RequestRestart() { theApp.RequestRestart(); }
