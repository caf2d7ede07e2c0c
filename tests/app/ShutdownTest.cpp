// The exit step with recording surroundings: its order, its waits for the workers,
// what a worker that outlives its wait keeps alive, and the restart after the mutex.
#include <gtest/gtest.h>

#include "core/MultiLanguage.h"
#include "app/Shutdown.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"
#include "throttle/Boinc.h"

#include <atomic>
#include <thread>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records every effect; sleeps cost nothing and may run a script.
struct Recorder : IExitSurroundings {
    std::vector<std::string> events;
    std::function<void(DWORD)> onSleep;
    bool reallyDelete = false;
    int sleeps100 = 0, sleeps200 = 0;

    void Sleep(DWORD ms) override {
        if (ms == 100) ++sleeps100;
        else if (ms == 200) ++sleeps200;
        else events.push_back("sleep " + std::to_string(ms));
        if (onSleep) onSleep(ms);
    }
    void StopDriver(CZandrelCpuApp&) override { events.push_back("stop driver"); }
    void PostThreadQuit(CWinThread*) override { events.push_back("quit thread"); }
    bool RemoteServerRunning(const CZandrelCpuApp&) override { return serverRunning; }
    void StopRemoteServer(CZandrelCpuApp&) override { events.push_back("stop server"); }
    bool serverRunning = false;
    bool ScanInProgress(const CZandrelCpuApp&) override { return scanning; }
    bool scanning = false;
    void ReleaseSuspendedThreads() override { events.push_back("release suspended"); }
    void SaveGraphWindowPosition(CDlgGraphicScalable* w) override {
        events.push_back(w == theApp.m_pDlgGraphicScalable[0] ? "save graph 1" : "save graph 2");
    }
    void Delete(CZandrelCpuApp& app, ExitObject which) override {
        events.push_back("delete " + std::to_string(int(which)));
        if (reallyDelete) IExitSurroundings::Delete(app, which);
    }
    void CloseMutex(HANDLE) override { events.push_back("close mutex"); }
    void Restart(CZandrelCpuApp&, bool asAdmin) override { events.push_back(asAdmin ? "restart admin" : "restart"); }

    bool Has(const std::string& e) const {
        for (const auto& x : events)
            if (x == e) return true;
        return false;
    }
};

template <class T>
T* Fake(uintptr_t n) {
    return reinterpret_cast<T*>(0x10000 + n * 0x100);
}

// Every object pointer of the application object set to a stand-in address.
void SetAllObjects(CZandrelCpuApp& a) {
    uintptr_t n = 0;
    a.m_pSystemDriver = Fake<CSystemDriver>(++n);
    a.m_pSettings = Fake<CXml>(++n);
    a.m_pDlgTemperature = Fake<CDlgTemperature>(++n);
    a.m_pDlgMain = Fake<CDlgMain>(++n);
    a.m_pAboutDlg = Fake<CAboutDlg>(++n);
    a.m_pCpuId = Fake<CcpuID>(++n);
    a.m_pProcessor = Fake<CProcessor>(++n);
    a.m_pDlgGeneralFloat = Fake<CDlgGeneralFloat>(++n);
    a.m_pDlgPrograms = Fake<CDlgPrograms>(++n);
    a.m_pTemperature = Fake<CTemperature>(++n);
    a.m_pDlgExpert = Fake<CDlgExpert>(++n);
    a.m_pDlgLogging = Fake<CDlgLogging>(++n);
    a.m_pDlgGraphic = Fake<CDlgGraphic>(++n);
    a.m_pDlgPreference = Fake<CDlgPreference>(++n);
    a.m_pDlgGeneral = Fake<CDlgGeneral>(++n);
    a.m_pDlgBoinc = Fake<CDlgBOINC>(++n);
    a.m_pDlgExtern = Fake<CDlgExtern>(++n);
    a.m_pDlgGraphicScalable[0] = Fake<CDlgGraphicScalable>(++n);
    a.m_pDlgGraphicScalable[1] = Fake<CDlgGraphicScalable>(++n);
    a.m_pDlgMail = Fake<CDlgMail>(++n);
    a.m_pDlgColorFloater = Fake<CDlgColorFloater>(++n);
    a.m_pDlgUpdate = Fake<CDlgUpdate>(++n);
    a.m_pDlgColor = Fake<CDlgColor>(++n);
    a.m_pDlgPci = Fake<CDlgPCI>(++n);
    a.m_pBoinc = Fake<Cboinc>(++n);
    a.m_pGpu = Fake<CGpu>(++n);
    a.m_pNvidia = Fake<Cnvidia>(++n);
    a.m_pAmdAdl = Fake<CAmdAdl>(++n);
    a.m_pMultiLanguage = Fake<CMultiLanguage>(++n);
    a.m_pTranslation = Fake<CTranslation>(++n);
}

struct ExitStep : testing::Test {
    Recorder rec;
    void TearDown() override { Reset(theApp); }
    static void Reset(CZandrelCpuApp& a) {
        a.m_pSystemDriver = nullptr;
        a.m_pSettings = nullptr;
        a.m_pDlgTemperature = nullptr;
        a.m_pDlgMain = nullptr;
        a.m_pAboutDlg = nullptr;
        a.m_pCpuId = nullptr;
        a.m_pProcessor = nullptr;
        a.m_pDlgGeneralFloat = nullptr;
        a.m_pDlgPrograms = nullptr;
        a.m_pTemperature = nullptr;
        a.m_pDlgExpert = nullptr;
        a.m_pDlgLogging = nullptr;
        a.m_pDlgGraphic = nullptr;
        a.m_pDlgPreference = nullptr;
        a.m_pDlgGeneral = nullptr;
        a.m_pDlgBoinc = nullptr;
        a.m_pDlgExtern = nullptr;
        a.m_pDlgGraphicScalable[0] = a.m_pDlgGraphicScalable[1] = nullptr;
        a.m_pDlgMail = nullptr;
        a.m_pDlgColorFloater = nullptr;
        a.m_pDlgUpdate = nullptr;
        a.m_pDlgColor = nullptr;
        a.m_pDlgPci = nullptr;
        a.m_pBoinc = nullptr;
        a.m_pGpu = nullptr;
        a.m_pNvidia = nullptr;
        a.m_pAmdAdl = nullptr;
        a.m_pMultiLanguage = nullptr;
        a.m_pTranslation = nullptr;
        a.m_pThreadRpc = nullptr;
        a.m_pThreadProcess = nullptr;
        a.m_hInstanceMutex = nullptr;
        a.m_bDriverRegulates = false;
        a.m_bRpcThreadBusy = false;
        a.m_bRestart = a.m_bRestartAsAdmin = false;
        a.m_iCpuThreads = a.m_iGpuThreads = 0;
        for (auto& r : a.m_bCpuThreadRunning) r = false;
        for (auto& r : a.m_bGpuThreadRunning) r = false;
        a.m_bExitThreads = false;
    }
};

// A complete run in driver mode: the stop command before anything else, the scanner
// told, the fixed waits, every object in its order with the graph windows' positions
// saved before them, the mutex released, then the restart.
TEST_F(ExitStep, FullRunInItsOrder) {
    SetAllObjects(theApp);
    theApp.m_bDriverRegulates = true;
    theApp.m_pThreadProcess = Fake<CThreadProcess>(99);
    theApp.m_hInstanceMutex = reinterpret_cast<HANDLE>(0x1234);
    theApp.m_bRestart = true;
    theApp.m_bRestartAsAdmin = true;

    const ExitStepReport report = RunExitStep(theApp, rec);

    std::vector<std::string> expected = {"stop driver", "quit thread", "sleep 1000", "sleep 500"};
    for (int i = 0; i < EXIT_OBJECT_COUNT; ++i) {
        if (i == EXIT_GRAPH_WINDOW_1) {
            expected.push_back("save graph 1");
            expected.push_back("save graph 2");
        }
        expected.push_back("delete " + std::to_string(i));
    }
    expected.push_back("close mutex");
    expected.push_back("restart admin");
    EXPECT_EQ(rec.events, expected);
    EXPECT_EQ(rec.sleeps200, 2) << "one pass per regulator group without regulators";
    EXPECT_EQ(rec.sleeps100, 0);
    EXPECT_TRUE(theApp.m_bExitThreads);
    EXPECT_EQ(report.deleted, EXIT_OBJECT_COUNT);
    EXPECT_EQ(report.kept, 0);
}

// After a missing language file only the language objects exist: those two go, and
// nothing is stopped, closed or restarted. Real objects, really deleted.
TEST_F(ExitStep, NearlyEmptyStateDeletesOnlyWhatExists) {
    theApp.m_pMultiLanguage = new CMultiLanguage;
    theApp.m_pBoinc = new Cboinc;
    rec.reallyDelete = true;
    RunExitStep(theApp, rec);
    const std::vector<std::string> expected = {"sleep 1000", "sleep 500", "delete " + std::to_string(EXIT_BOINC),
                                               "delete " + std::to_string(EXIT_MULTI_LANGUAGE)};
    EXPECT_EQ(rec.events, expected);
    EXPECT_EQ(rec.sleeps200, 2);
}

// Regulator groups: polled every 200 ms until every running flag is clear, at most 20
// passes each. Regulators that outlive the wait get their threads released, and the
// driver client and the log they may still use stay alive.
TEST_F(ExitStep, RegulatorWaits) {
    struct Case {
        int cpuThreads;
        int endAfterPasses;  // the regulators clear their flags after this many passes; -1 never
        int expectedPasses;  // of both groups together (the GPU group has none running)
    } cases[] = {{2, 0, 2}, {2, 3, 4}, {3, -1, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endAfterPasses);
        Reset(theApp);
        Recorder r;
        SetAllObjects(theApp);
        theApp.m_iCpuThreads = c.cpuThreads;
        theApp.m_iGpuThreads = 1;
        for (int i = 0; i < c.cpuThreads; ++i) theApp.m_bCpuThreadRunning[i] = c.endAfterPasses != 0;
        r.onSleep = [&](DWORD ms) {
            if (ms == 200 && r.sleeps200 == c.endAfterPasses)
                for (int i = 0; i < c.cpuThreads; ++i) theApp.m_bCpuThreadRunning[i] = false;
        };
        const ExitStepReport report = RunExitStep(theApp, r);
        EXPECT_EQ(r.sleeps200, c.expectedPasses);
        const bool left = c.endAfterPasses < 0;
        EXPECT_EQ(report.regulatorsLeft, left);
        EXPECT_EQ(r.Has("release suspended"), left);
        EXPECT_EQ(r.Has("delete " + std::to_string(EXIT_SYSTEM_DRIVER)), !left);
        EXPECT_EQ(r.Has("delete " + std::to_string(EXIT_DLG_LOGGING)), !left);
        EXPECT_TRUE(r.Has("delete " + std::to_string(EXIT_DLG_MAIN)));
        EXPECT_EQ(report.kept, left ? 2 : 0);
    }
}

// The BOINC worker: waited for in 100 ms steps while it is busy, at most 5001 of them;
// one that hangs keeps the settings, the BOINC page, the Programs page and the log.
TEST_F(ExitStep, BoincWorkerWait) {
    struct Case {
        int endAfterSleeps;  // -1: never
        int expectedSleeps;
    } cases[] = {{0, 0}, {5, 5}, {-1, 5001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endAfterSleeps);
        Reset(theApp);
        Recorder r;
        SetAllObjects(theApp);
        theApp.m_pThreadRpc = Fake<CThreadRpc>(77);
        theApp.m_bRpcThreadBusy = c.endAfterSleeps != 0;
        r.onSleep = [&](DWORD ms) {
            if (ms == 100 && r.sleeps100 == c.endAfterSleeps) theApp.m_bRpcThreadBusy = false;
        };
        const ExitStepReport report = RunExitStep(theApp, r);
        EXPECT_EQ(r.sleeps100, c.expectedSleeps);
        const bool left = c.endAfterSleeps < 0;
        EXPECT_EQ(report.rpcWorkerLeft, left);
        for (ExitObject kept : {EXIT_SETTINGS, EXIT_DLG_BOINC, EXIT_DLG_PROGRAMS, EXIT_DLG_LOGGING})
            EXPECT_EQ(r.Has("delete " + std::to_string(int(kept))), !left) << kept;
        EXPECT_TRUE(r.Has("delete " + std::to_string(EXIT_TRANSLATION)));
    }
}

// The remote-manager server, still running when the exit step begins (after the Update
// button or the handshake's forced end): told to end right after the driver's stop
// command, waited for in 100 ms steps before the first deletion, at most 200 of them;
// one that outlives the wait keeps the pages it reads.
TEST_F(ExitStep, RemoteServerWait) {
    struct Case {
        bool running;
        int endAfterSleeps;  // of 100 ms; 0: ended during the other waits; -1: never
        int expectedSleeps;
    } cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 7, 7}, {true, -1, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << " " << c.endAfterSleeps);
        Reset(theApp);
        Recorder r;
        SetAllObjects(theApp);
        theApp.m_bDriverRegulates = true;
        r.serverRunning = c.running;
        r.onSleep = [&](DWORD ms) {
            if ((c.endAfterSleeps == 0 && ms == 1000) || (ms == 100 && r.sleeps100 == c.endAfterSleeps))
                r.serverRunning = false;
        };
        const ExitStepReport report = RunExitStep(theApp, r);
        ASSERT_GE(r.events.size(), 2u);
        EXPECT_EQ(r.events[0], "stop driver");
        EXPECT_EQ(r.events[1] == "stop server", c.running);
        EXPECT_EQ(r.sleeps100, c.expectedSleeps);
        const bool left = c.endAfterSleeps < 0;
        EXPECT_EQ(report.serverLeft, left);
        for (ExitObject kept : {EXIT_DLG_PREFERENCE, EXIT_DLG_LOGGING, EXIT_DLG_GRAPHIC, EXIT_DLG_PROGRAMS})
            EXPECT_EQ(r.Has("delete " + std::to_string(int(kept))), !left) << kept;
        EXPECT_TRUE(r.Has("delete " + std::to_string(int(EXIT_DLG_MAIN))));
        EXPECT_EQ(report.kept, left ? 4 : 0);
    }
}

TEST_F(ExitStep, AScanUnderWayKeepsTheRulesPage) {
    for (bool scanning : {false, true}) {
        SCOPED_TRACE(scanning);
        Reset(theApp);
        Recorder r;
        SetAllObjects(theApp);
        theApp.m_pThreadProcess = Fake<CThreadProcess>(78);
        r.scanning = scanning;
        const ExitStepReport report = RunExitStep(theApp, r);
        EXPECT_EQ(report.scanLeft, scanning);
        EXPECT_EQ(r.Has("delete " + std::to_string(int(EXIT_DLG_GENERAL))), !scanning);
        EXPECT_TRUE(r.Has("delete " + std::to_string(int(EXIT_DLG_PROGRAMS))));
    }
}

TEST_F(ExitStep, RestartPlainAfterTheMutex) {
    theApp.m_hInstanceMutex = reinterpret_cast<HANDLE>(0x1234);
    theApp.m_bRestart = true;
    RunExitStep(theApp, rec);
    ASSERT_GE(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[rec.events.size() - 2], "close mutex");
    EXPECT_EQ(rec.events.back(), "restart");
}

// A worker the exit waits for may be inside a send to the program's windows (the BOINC
// worker's log line); the exit's waits serve that send, so the worker can end.
TEST(ExitWait, ServesWhatAnotherThreadSends) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER + 7 ? 42 : DefWindowProcW(h, m, w, l);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvExitWait";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"KvExitWait", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    std::atomic<LRESULT> answer{0};
    std::thread worker([&] { answer = SendMessageW(window, WM_USER + 7, 0, 0); });
    IExitSurroundings real;
    for (const ULONGLONG until = GetTickCount64() + kvtest::kWaitMs; answer == 0 && GetTickCount64() < until;)
        real.Sleep(100);
    EXPECT_EQ(answer, 42);
    if (answer == 0) {  // let the worker go before the test ends
        MSG msg;
        while (answer == 0) PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    }
    worker.join();
    DestroyWindow(window);
}

}  // namespace
