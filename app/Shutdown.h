// The exit step of the application object: the throttling handed back to normal (the
// driver's stop command, the worker threads ended), every long-lived object deleted in
// a fixed order, the single-instance mutex released and, when a page asked for it,
// the program started again.
#pragma once

#include "core/ZandrelCpuApp.h"

class CDlgGraphicScalable;

// The objects of the application object, in the order in which the exit step deletes them.
enum ExitObject {
    EXIT_SYSTEM_DRIVER,
    EXIT_SETTINGS,
    EXIT_DLG_TEMPERATURE,
    EXIT_DLG_MAIN,
    EXIT_ABOUT_DLG,
    EXIT_CPU_ID,
    EXIT_PROCESSOR,
    EXIT_DLG_GENERAL_FLOAT,
    EXIT_DLG_PROGRAMS,
    EXIT_TEMPERATURE,
    EXIT_DLG_EXPERT,
    EXIT_DLG_LOGGING,
    EXIT_DLG_GRAPHIC,
    EXIT_DLG_PREFERENCE,
    EXIT_DLG_GENERAL,
    EXIT_DLG_BOINC,
    EXIT_DLG_EXTERN,
    EXIT_GRAPH_WINDOW_1,
    EXIT_GRAPH_WINDOW_2,
    EXIT_DLG_MAIL,
    EXIT_DLG_COLOR_FLOATER,
    EXIT_DLG_UPDATE,
    EXIT_DLG_COLOR,
    EXIT_DLG_PCI,
    EXIT_BOINC,
    EXIT_GPU,
    EXIT_NVIDIA,
    EXIT_AMD_ADL,
    EXIT_MULTI_LANGUAGE,
    EXIT_TRANSLATION,
    EXIT_OBJECT_COUNT
};

// What the exit step does to the world; tests record it instead.
class IExitSurroundings {
public:
    virtual ~IExitSurroundings() = default;
    // Waits, serving what other threads send to this thread's windows meanwhile: a worker
    // the exit waits for may itself be waiting in such a send.
    virtual void Sleep(DWORD ms);
    // The driver's stop command with the sixteen slot percentages.
    virtual void StopDriver(CZandrelCpuApp& app) { app.SendDriverPercentages(false); }
    virtual void PostThreadQuit(CWinThread* thread);
    // Ends the BOINC worker's request under way, so that its end is not held by a slow client.
    virtual void CancelRpcRequests();
    // The remote-manager server's thread, which the Preference page started: whether it
    // still runs, and the request to end it.
    virtual bool RemoteServerRunning(const CZandrelCpuApp& app);
    virtual void StopRemoteServer(CZandrelCpuApp& app);
    // Whether the process scanner is filling the Rules page's list right now.
    virtual bool ScanInProgress(const CZandrelCpuApp& app);
    // Regulators that outlived their wait: release every thread they hold suspended.
    virtual void ReleaseSuspendedThreads();
    virtual void SaveGraphWindowPosition(CDlgGraphicScalable* window);
    // Deletes the object; called only when its pointer is set.
    virtual void Delete(CZandrelCpuApp& app, ExitObject which);
    virtual void CloseMutex(HANDLE mutex) { CloseHandle(mutex); }
    virtual void Restart(CZandrelCpuApp& app, bool asAdmin) { app.RestartProgram(asAdmin); }
};

// Which workers were still running when their wait ran out.
struct ExitStepReport {
    bool rpcWorkerLeft = false;
    bool serverLeft = false;  // the remote-manager server
    bool regulatorsLeft = false;
    bool scanLeft = false;  // a scan was under way: it may still write into the Rules page's list
    int deleted = 0;  // objects deleted
    int kept = 0;     // objects left alive for a worker that still runs
};

// The exit step; CZandrelCpuApp::ExitInstance runs it before the base exit step.
void RunExitStep(CZandrelCpuApp& app);
ExitStepReport RunExitStep(CZandrelCpuApp& app, IExitSurroundings& surroundings);

// Whether the application object holds the object.
bool ExitObjectPresent(const CZandrelCpuApp& app, ExitObject which);
// A worker still running may use the object: the exit step leaves it alive.
bool ExitObjectUsedByRpcWorker(ExitObject which);
bool ExitObjectUsedByRemoteServer(ExitObject which);
bool ExitObjectUsedByRegulators(ExitObject which);
bool ExitObjectUsedByScanner(ExitObject which);
