#include "app/Shutdown.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/MultiLanguage.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "sensing/AmdAdl.h"
#include "sensing/CpuId.h"
#include "sensing/DlgExtern.h"
#include "sensing/DlgPci.h"
#include "sensing/DlgTemperature.h"
#include "sensing/Gpu.h"
#include "sensing/Nvidia.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "throttle/Boinc.h"
#include "throttle/DlgBOINC.h"
#include "throttle/DlgGeneral.h"
#include "throttle/DlgMail.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadProcess.h"
#include "throttle/ThreadRpc.h"
#include "ui/AboutDlg.h"
#include "ui/DlgColor.h"
#include "ui/DlgColorFloater.h"
#include "ui/DlgExpert.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"
#include "ui/DlgUpdate.h"

#include <atomic>

namespace {

// A BOINC worker that hangs in the companion library cannot hold the exit for ever.
const int kRpcWaitSleeps = 5001;
// The server sees its quit after its current socket wait (15 s) or the pause after a
// failed one (3 s); 20 s of 100 ms sleeps cover both.
const int kServerWaitSleeps = 200;

template <class T>
void DeleteObject(T*& p) {
    delete p;
    // Cleared, so that a later reader (a test's next start, a late message) finds no object
    // instead of freed memory.
    p = nullptr;
}

void WaitForRegulatorGroup(IExitSurroundings& s, const int& count, const std::atomic<bool>* running) {
    for (int pass = 0; pass < 20; ++pass) {
        s.Sleep(200);
        const int n = count;
        if (n <= 0) return;
        int cleared = 0;
        for (int i = 0; i < n; ++i)
            if (!running[i].load(std::memory_order_relaxed)) ++cleared;
        if (cleared == n) return;
    }
}

bool AnyRunning(int count, const std::atomic<bool>* running, int limit) {
    for (int i = 0; i < count && i < limit; ++i)
        if (running[i].load(std::memory_order_relaxed)) return true;
    return false;
}

}  // namespace

void IExitSurroundings::Sleep(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(until - now), QS_SENDMESSAGE) == WAIT_OBJECT_0) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent messages
        }
    }
}

bool IExitSurroundings::ScanInProgress(const CZandrelCpuApp& app) {
    return app.m_pDlgGeneral && app.m_pDlgGeneral->m_bScanPending;
}

void IExitSurroundings::PostThreadQuit(CWinThread* thread) { thread->PostThreadMessage(UWM_THREAD_QUIT, 0, 0); }

void IExitSurroundings::CancelRpcRequests() { CThreadRpc::CancelRequests(); }

bool IExitSurroundings::RemoteServerRunning(const CZandrelCpuApp& app) {
    return app.m_pDlgPreference && app.m_pDlgPreference->ServerThreadRunning();
}

void IExitSurroundings::StopRemoteServer(CZandrelCpuApp& app) {
    if (app.m_pDlgPreference) app.m_pDlgPreference->StopServerThread();
}

void IExitSurroundings::ReleaseSuspendedThreads() { ResumeAllSuspendedThreads(); }

void IExitSurroundings::SaveGraphWindowPosition(CDlgGraphicScalable* window) { window->SavePosition(); }

bool ExitObjectPresent(const CZandrelCpuApp& a, ExitObject which) {
    switch (which) {
    case EXIT_SYSTEM_DRIVER: return a.m_pSystemDriver;
    case EXIT_SETTINGS: return a.m_pSettings;
    case EXIT_DLG_TEMPERATURE: return a.m_pDlgTemperature;
    case EXIT_DLG_MAIN: return a.m_pDlgMain;
    case EXIT_ABOUT_DLG: return a.m_pAboutDlg;
    case EXIT_CPU_ID: return a.m_pCpuId;
    case EXIT_PROCESSOR: return a.m_pProcessor;
    case EXIT_DLG_GENERAL_FLOAT: return a.m_pDlgGeneralFloat;
    case EXIT_DLG_PROGRAMS: return a.m_pDlgPrograms;
    case EXIT_TEMPERATURE: return a.m_pTemperature;
    case EXIT_DLG_EXPERT: return a.m_pDlgExpert;
    case EXIT_DLG_LOGGING: return a.m_pDlgLogging;
    case EXIT_DLG_GRAPHIC: return a.m_pDlgGraphic;
    case EXIT_DLG_PREFERENCE: return a.m_pDlgPreference;
    case EXIT_DLG_GENERAL: return a.m_pDlgGeneral;
    case EXIT_DLG_BOINC: return a.m_pDlgBoinc;
    case EXIT_DLG_EXTERN: return a.m_pDlgExtern;
    case EXIT_GRAPH_WINDOW_1: return a.m_pDlgGraphicScalable[0];
    case EXIT_GRAPH_WINDOW_2: return a.m_pDlgGraphicScalable[1];
    case EXIT_DLG_MAIL: return a.m_pDlgMail;
    case EXIT_DLG_COLOR_FLOATER: return a.m_pDlgColorFloater;
    case EXIT_DLG_UPDATE: return a.m_pDlgUpdate;
    case EXIT_DLG_COLOR: return a.m_pDlgColor;
    case EXIT_DLG_PCI: return a.m_pDlgPci;
    case EXIT_BOINC: return a.m_pBoinc;
    case EXIT_GPU: return a.m_pGpu;
    case EXIT_NVIDIA: return a.m_pNvidia;
    case EXIT_AMD_ADL: return a.m_pAmdAdl;
    case EXIT_MULTI_LANGUAGE: return a.m_pMultiLanguage;
    case EXIT_TRANSLATION: return a.m_pTranslation;
    case EXIT_OBJECT_COUNT: break;
    }
    return false;
}

// The BOINC worker reads the settings' exclude list and the BOINC page's ports, and
// reports to the Programs and Logging pages.
bool ExitObjectUsedByRpcWorker(ExitObject which) {
    return which == EXIT_SETTINGS || which == EXIT_DLG_BOINC || which == EXIT_DLG_PROGRAMS ||
           which == EXIT_DLG_LOGGING;
}

// The server copies the Preference page's password, logs to the Logging page and sends
// remote requests on to the Graph and Programs pages.
bool ExitObjectUsedByRemoteServer(ExitObject which) {
    return which == EXIT_DLG_PREFERENCE || which == EXIT_DLG_LOGGING || which == EXIT_DLG_GRAPHIC ||
           which == EXIT_DLG_PROGRAMS;
}

// A regulator releasing its threads in driver mode goes through the driver client, and
// it reports to the log.
bool ExitObjectUsedByRegulators(ExitObject which) {
    return which == EXIT_SYSTEM_DRIVER || which == EXIT_DLG_LOGGING;
}

// A scan under way writes into the lists that the Rules page owns until its answer.
bool ExitObjectUsedByScanner(ExitObject which) { return which == EXIT_DLG_GENERAL; }

void IExitSurroundings::Delete(CZandrelCpuApp& a, ExitObject which) {
    switch (which) {
    case EXIT_SYSTEM_DRIVER: DeleteObject(a.m_pSystemDriver); break;
    case EXIT_SETTINGS: DeleteObject(a.m_pSettings); break;
    case EXIT_DLG_TEMPERATURE: DeleteObject(a.m_pDlgTemperature); break;
    case EXIT_DLG_MAIN: DeleteObject(a.m_pDlgMain); break;
    case EXIT_CPU_ID: DeleteObject(a.m_pCpuId); break;
    case EXIT_PROCESSOR: DeleteObject(a.m_pProcessor); break;
    case EXIT_DLG_PROGRAMS: DeleteObject(a.m_pDlgPrograms); break;
    case EXIT_TEMPERATURE: DeleteObject(a.m_pTemperature); break;
    case EXIT_DLG_EXPERT: DeleteObject(a.m_pDlgExpert); break;
    case EXIT_DLG_LOGGING: DeleteObject(a.m_pDlgLogging); break;
    case EXIT_DLG_GRAPHIC: DeleteObject(a.m_pDlgGraphic); break;
    case EXIT_DLG_PREFERENCE: DeleteObject(a.m_pDlgPreference); break;
    case EXIT_DLG_GENERAL: DeleteObject(a.m_pDlgGeneral); break;
    case EXIT_DLG_BOINC: DeleteObject(a.m_pDlgBoinc); break;
    case EXIT_DLG_EXTERN: DeleteObject(a.m_pDlgExtern); break;
    case EXIT_DLG_PCI: DeleteObject(a.m_pDlgPci); break;
    case EXIT_GRAPH_WINDOW_1: DeleteObject(a.m_pDlgGraphicScalable[0]); break;
    case EXIT_GRAPH_WINDOW_2: DeleteObject(a.m_pDlgGraphicScalable[1]); break;
    case EXIT_DLG_MAIL: DeleteObject(a.m_pDlgMail); break;
    case EXIT_DLG_COLOR: DeleteObject(a.m_pDlgColor); break;
    case EXIT_DLG_COLOR_FLOATER: DeleteObject(a.m_pDlgColorFloater); break;
    case EXIT_BOINC: DeleteObject(a.m_pBoinc); break;
    case EXIT_GPU: DeleteObject(a.m_pGpu); break;
    case EXIT_NVIDIA: DeleteObject(a.m_pNvidia); break;
    case EXIT_AMD_ADL: DeleteObject(a.m_pAmdAdl); break;
    case EXIT_MULTI_LANGUAGE: DeleteObject(a.m_pMultiLanguage); break;
    case EXIT_TRANSLATION: DeleteObject(a.m_pTranslation); break;
    case EXIT_ABOUT_DLG: DeleteObject(a.m_pAboutDlg); break;
    case EXIT_DLG_UPDATE: DeleteObject(a.m_pDlgUpdate); break;
    case EXIT_DLG_GENERAL_FLOAT: DeleteObject(a.m_pDlgGeneralFloat); break;
    case EXIT_OBJECT_COUNT:
        break;
    }
}

// Threads ended, objects deleted in their fixed order, mutex closed, restart when
// asked; then the base class's exit step.
int CZandrelCpuApp::ExitInstance() {
    RunExitStep(*this);
    return CWinApp::ExitInstance();
}

void RunExitStep(CZandrelCpuApp& app) {
    IExitSurroundings real;
    RunExitStep(app, real);
}

ExitStepReport RunExitStep(CZandrelCpuApp& app, IExitSurroundings& s) {
    ExitStepReport report;

    // Driver mode: the driver resumes and stops throttling every process.
    if (app.m_bDriverRegulates) s.StopDriver(app);

    // Remote-manager server. The exit handshake has usually ended it already, but the
    // Update button and the handshake's forced end come here with it still running; told
    // now, it notices during the waits below.
    const bool server = s.RemoteServerRunning(app);
    if (server) s.StopRemoteServer(app);

    // BOINC worker.
    if (app.m_pThreadRpc) {
        // Cancelled first: the library lifts the cancel only when the worker ends.
        s.CancelRpcRequests();
        s.PostThreadQuit(app.m_pThreadRpc);
        for (int i = 0; i < kRpcWaitSleeps && app.m_bRpcThreadBusy.load(std::memory_order_relaxed); ++i) s.Sleep(100);
    }
    report.rpcWorkerLeft = app.m_bRpcThreadBusy.load(std::memory_order_relaxed);

    // Process scanner: told, not waited for; a scan under way keeps its list alive.
    if (app.m_pThreadProcess) {
        report.scanLeft = s.ScanInProgress(app);
        s.PostThreadQuit(app.m_pThreadProcess);
    }

    // Regulators.
    app.m_bExitThreads = true;
    s.Sleep(1000);
    WaitForRegulatorGroup(s, app.m_iCpuThreads, app.m_bCpuThreadRunning);
    WaitForRegulatorGroup(s, app.m_iGpuThreads, app.m_bGpuThreadRunning);
    report.regulatorsLeft = AnyRunning(app.m_iCpuThreads, app.m_bCpuThreadRunning, 32) ||
                            AnyRunning(app.m_iGpuThreads, app.m_bGpuThreadRunning, 10);
    // No science task may stay suspended when this process is gone.
    if (report.regulatorsLeft) s.ReleaseSuspendedThreads();
    s.Sleep(500);

    if (server)
        for (int i = 0; i < kServerWaitSleeps && s.RemoteServerRunning(app); ++i) s.Sleep(100);
    report.serverLeft = server && s.RemoteServerRunning(app);

    // The objects, in this order. A worker that outlived its wait keeps what it uses.
    for (int i = 0; i < EXIT_OBJECT_COUNT; ++i) {
        const ExitObject which = ExitObject(i);
        if (which == EXIT_GRAPH_WINDOW_1) {
            if (app.m_pDlgGraphicScalable[0]) s.SaveGraphWindowPosition(app.m_pDlgGraphicScalable[0]);
            if (app.m_pDlgGraphicScalable[1]) s.SaveGraphWindowPosition(app.m_pDlgGraphicScalable[1]);
        }
        if (!ExitObjectPresent(app, which)) continue;
        if ((report.rpcWorkerLeft && ExitObjectUsedByRpcWorker(which)) ||
            (report.serverLeft && ExitObjectUsedByRemoteServer(which)) ||
            (report.regulatorsLeft && ExitObjectUsedByRegulators(which)) ||
            (report.scanLeft && ExitObjectUsedByScanner(which))) {
            ++report.kept;
            continue;
        }
        s.Delete(app, which);
        ++report.deleted;
    }

    // Mutex; then the restart, so the new process starts as the first instance.
    if (app.m_hInstanceMutex) s.CloseMutex(app.m_hInstanceMutex);
    if (app.m_bRestart) s.Restart(app, app.m_bRestartAsAdmin);
    return report;
}
