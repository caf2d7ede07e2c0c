// The application object: the program's entry into the framework and the state that
// every subsystem shares. Fields another thread reads are atomics, so polling loops
// always re-read them; relaxed order is enough, each has one writing side.
#pragma once

#include "framework/afx.h"

#include <atomic>

class CSystemDriver;
class CMultiLanguage;
class CTranslation;
class CThreadRegulatorCPU;
class CThreadRegulatorGPU;
class CThreadProcess;
class CThreadRpc;
class CAboutDlg;
class CDlgGeneralFloat;
class CDlgMain;
class CDlgTemperature;
class CDlgPrograms;
class CDlgLogging;
class CDlgGraphic;
class CDlgExpert;
class CDlgBOINC;
class CDlgExtern;
class CDlgGeneral;
class CDlgPreference;
class CDlgUpdate;
class CDlgPCI;
class Cboinc;
class CGpu;
class Cnvidia;
class CAmdAdl;
class CDlgGraphicScalable;
class CDlgMail;
class CDlgColorFloater;
class CDlgColor;
class CTemperature;
class CXml;
class CcpuID;
class CProcessor;
class CProcessList;

// The two texts handed to the remote-manager server with UWM_REMOTE_STATUS; both point
// into the application object.
struct RemoteStatusParams {
    CStringA* m_pStatus;  // the current status text
    CStringA* m_pPort;    // the port text; empty = the server's default port
};

// The class library's standard Help command.
#ifndef ID_HELP
#define ID_HELP 57670
#endif

class CZandrelCpuApp : public CWinApp {
public:
    CZandrelCpuApp();
    ~CZandrelCpuApp() override;

    // The start-up and the exit step wire every subsystem together: they live above them
    // all, in app/Startup.cpp and app/Shutdown.cpp.
    BOOL InitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    // The message map: ID_HELP goes to OnHelp, every other command to the base class.
    bool OnCmdMsg(UINT id, int code) override;
    // A wrong-typed profile value: one log line naming it (core/ProfileTypeReport.h).
    void OnProfileTypeMismatch(const wchar_t* section, const wchar_t* entry, DWORD foundType,
                               bool wantNumber) const override;

    // Removes the files of <data folder><subfolder> older than maxAge seconds; returns
    // how many files are left there that are younger than 12 hours.
    int DeleteFiles(const wchar_t* subfolder, int maxAge);

    // Restart, administrator check and help (core/AppRestart.cpp).
    // A page asks for a new start: the main window's exit handshake ends the program and
    // the exit step starts it again, elevated when asked, reopening tab when it is 0 or more.
    void RequestRestart(int tab = -1, bool asAdmin = false);
    void RestartProgram(bool asAdmin);
    bool PromptAdminCredentials();
    void OnHelp();

    // The driver hand-over and the GPU law (throttle/).
    void SendDriverPercentages(bool active);
    int GpuRegulatorStep(int index, int temperature, int target);
    void SendPidList(bool gpu, CProcessList* list);
    void MakePidList(bool reset, int count, const int* slots, const DWORD* processIds);

    CSystemDriver* m_pSystemDriver = nullptr;
    HANDLE m_hInstanceMutex = nullptr;
    CMultiLanguage* m_pMultiLanguage = nullptr;
    CTranslation* m_pTranslation = nullptr;
    CThreadRegulatorCPU* m_pThreadRegulatorCpu[32] = {};
    CThreadRegulatorGPU* m_pThreadRegulatorGpu[10] = {};
    CThreadProcess* m_pThreadProcess = nullptr;
    CThreadRpc* m_pThreadRpc = nullptr;
    std::atomic<bool> m_bRpcConnected{false};
    std::atomic<bool> m_bRpcThreadBusy{false};
    std::atomic<bool> m_bCpuThreadRunning[32] = {};
    int m_iCpuThreads = 0;
    std::atomic<bool> m_bGpuThreadRunning[10] = {};
    int m_iGpuThreads = 0;
    RemoteStatusParams m_RemoteStatus = {nullptr, nullptr};
    CStringA m_strRemoteStatus;
    CStringA m_strRemotePort;
    CAboutDlg* m_pAboutDlg = nullptr;
    std::atomic<bool> m_bExitThreads{false};
    bool m_bRestart = false;
    bool m_bRestartAsAdmin = false;
    int m_iRestartTab = 0;
    std::atomic<int> m_iCpuPercentage{0};
    int m_iCpuPercentageMin = 0;
    int m_iCpuPercentageMax = 0;
    std::atomic<int> m_iGpuPercentage[8];
    std::atomic<int> m_iGpuPercentageSpare{100};  // follows the eight; nothing writes it
    std::atomic<int> m_iGpuPercentageAverage{100};
    int m_iGpuPercentageLowest = 100;
    int m_iGpuLimitMin = 1;
    int m_iGpuLimitMax = 100;
    double m_dGpuRegulatorGain = 0.05;
    bool m_bGpuPerDevice = false;
    std::atomic<int> m_iBoincBusSlots[8];
    bool m_bGpuPositions = false;
    bool m_bDriverRegulates = false;
    CXml* m_pSettings = nullptr;
    CcpuID* m_pCpuId = nullptr;
    CProcessor* m_pProcessor = nullptr;
    int m_iRebuildCounter = 0;
    bool m_bAboutCreated = false;
    CStringA m_strRecalibrateReason;
    CStringA m_strCalibrationError;
    CDlgGeneralFloat* m_pDlgGeneralFloat = nullptr;
    CDlgMain* m_pDlgMain = nullptr;
    // Asks the main window to end the program at its next second; the main window sets
    // it when it is built, so a restart request reaches it from any page.
    void (*m_pfnRequestMainWindowExit)(CDlgMain& main) = nullptr;
    CDlgTemperature* m_pDlgTemperature = nullptr;
    CDlgPrograms* m_pDlgPrograms = nullptr;
    CDlgLogging* m_pDlgLogging = nullptr;
    CDlgGraphic* m_pDlgGraphic = nullptr;
    CDlgExpert* m_pDlgExpert = nullptr;
    CDlgBOINC* m_pDlgBoinc = nullptr;
    CDlgExtern* m_pDlgExtern = nullptr;
    CDlgGeneral* m_pDlgGeneral = nullptr;
    CDlgPreference* m_pDlgPreference = nullptr;
    CDlgUpdate* m_pDlgUpdate = nullptr;
    CDlgPCI* m_pDlgPci = nullptr;
    Cboinc* m_pBoinc = nullptr;
    CGpu* m_pGpu = nullptr;
    Cnvidia* m_pNvidia = nullptr;
    CAmdAdl* m_pAmdAdl = nullptr;
    CDlgGraphicScalable* m_pDlgGraphicScalable[2] = {};
    CDlgMail* m_pDlgMail = nullptr;
    CDlgColorFloater* m_pDlgColorFloater = nullptr;
    CDlgColor* m_pDlgColor = nullptr;
    CTemperature* m_pTemperature = nullptr;
    int m_iGraphicDayBuffer = 0;
    int m_bGraphicDayBufferDisk = 0;
    int m_iRebuildInterval = 60;
    bool m_bNoAutoRebuild = false;
    bool m_bBoincFound = false;
    bool m_bDriverW7 = false;
    bool m_bDriverDebug = false;
    bool m_bDriverDumpOn = false;
    std::atomic<bool> m_bHistoryLoading{true};  // cleared by the history side
    bool m_bAdminPromptBusy = false;
    double m_dCpuRegulator = 0.0;
    double m_dGpuRegulator[8];
    bool m_bDriverListReset = true;

    // The throttle side calls the dump switch its recording flag; one field, two names.
    bool& m_bDriverRecording = m_bDriverDumpOn;
};

// 1 when the Administrators group is enabled in the calling thread's token, else 0.
int IsUserAdministrator();

extern CZandrelCpuApp theApp;
// The driver client's latest message and the ones before it.
extern CStringA g_strDriverLog;
extern CStringA g_strDriverMessage;
