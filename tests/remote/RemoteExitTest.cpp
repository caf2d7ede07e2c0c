// The program ends while a remote manager polls the server over loopback: through the
// update dialog's Update button, which ends the main window without the exit handshake,
// and through the handshake's forced end on the 62nd tick, which leaves a server that
// never answered. Either way the exit step must not delete a page the server reads (the
// Preference page's password, the Logging page) while the server thread still runs.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "app/Shutdown.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "tests/common/ScopedAppState.h"
#include "tests/common/TestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"
#include "ui/DlgUpdate.h"
#include "ui/ShellOpen.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace remotetest;

namespace {

const char kKey[] = "exit key";

int NoMessageBox(const wchar_t*, UINT) { return IDOK; }

// A remote manager that asks for the status on one connection every 20 ms until the
// server closes it. The page starts its server on its first status hand-over, so the
// manager tries to connect until the server listens.
class PollingManager {
public:
    explicit PollingManager(int port) : m_thread([this, port] { Run(port); }) {}
    ~PollingManager() {
        m_stop = true;
        m_thread.join();
    }
    int replies() const { return m_replies; }
    bool finished() const { return m_finished; }

private:
    void Run(int port) {
        std::unique_ptr<Client> connected;
        while (!m_stop && !connected) {
            auto client = std::make_unique<Client>(port);
            if (client->ok()) connected = std::move(client);
            else Sleep(50);
        }
        while (connected && !m_stop) {
            Client& client = *connected;
            std::string reply;
            if (!client.Send(Encrypt("?", kKey)) || !client.Receive(reply)) break;
            if (Decrypt(reply, kKey).find("Kelvane") != std::string::npos) ++m_replies;
            Sleep(20);
        }
        m_finished = true;
    }
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_replies{0};
    std::thread m_thread;
};

// A graph view that holds the server inside its request until released: a server that
// cannot see its quit.
class StuckPeers : public IRemotePeers {
public:
    StuckPeers()
        : m_entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~StuckPeers() {
        SetEvent(m_release);
        CloseHandle(m_entered);
        CloseHandle(m_release);
    }
    void GraphRequest(const char*, char* buffer) override {
        SetEvent(m_entered);
        // Stuck for longer than any of the test's waits, however slow the machine.
        WaitForSingleObject(m_release, 10 * kvtest::kWaitMs);
        buffer[0] = 0;
    }
    void ApplySettings(const CStringA&) override {}
    HANDLE m_entered, m_release;
};

// What the server thread reads: the Preference page's password, the Logging page, and
// the Graph and Programs pages that remote requests go on to.
bool ServerReads(ExitObject which) {
    return which == EXIT_DLG_PREFERENCE || which == EXIT_DLG_LOGGING || which == EXIT_DLG_GRAPHIC ||
           which == EXIT_DLG_PROGRAMS;
}

// The real exit step over the test's own objects. Deleting what the server reads first
// notes whether the server thread still ran; if it did, the thread is ended before the
// deletion goes on, so the test itself never frees what the thread reads.
struct WatchedExit : IExitSurroundings {
    HANDLE server = nullptr;
    DWORD sleepCap = INFINITE;
    std::function<void()> unstick;  // lets a stuck server go on
    std::vector<ExitObject> deleted;
    std::vector<ExitObject> deletedWhileServing;

    void Sleep(DWORD ms) override { IExitSurroundings::Sleep(std::min(ms, sleepCap)); }
    void CloseMutex(HANDLE) override {}
    void Restart(CZandrelCpuApp&, bool) override {}
    void Delete(CZandrelCpuApp& app, ExitObject which) override {
        if (ServerReads(which) && WaitForSingleObject(server, 0) == WAIT_TIMEOUT) {
            deletedWhileServing.push_back(which);
            if (unstick) unstick();
            if (app.m_pDlgPreference) app.m_pDlgPreference->StopServerThread();
            WaitFor([&] { return WaitForSingleObject(server, 0) == WAIT_OBJECT_0; });
        }
        deleted.push_back(which);
        IExitSurroundings::Delete(app, which);
    }
    bool Deleted(ExitObject which) const { return std::find(deleted.begin(), deleted.end(), which) != deleted.end(); }
};

std::vector<std::wstring> g_opened;
bool RecordOpen(const wchar_t* verb, const wchar_t* target) {
    g_opened.push_back(std::wstring(verb) + L" " + target);
    return true;
}

// Stands in for the user once the modal update dialog is up: a check found a newer
// version, then Update is clicked.
void CALLBACK ClickUpdate(HWND, UINT, UINT_PTR timer, DWORD) {
    CDlgUpdate* dialog = theApp.m_pDlgUpdate;
    if (!dialog || !dialog->m_hWnd) return;
    KillTimer(nullptr, timer);
    dialog->m_strLink = L"http://127.0.0.1/download/boinc/kelvane/unified/kelvane_7_90_setup.exe";
    HWND update = dialog->GetDlgItem(IDC_UPDATE_UPDATE);
    ::EnableWindow(update, TRUE);
    ::SendMessageW(update, BM_CLICK, 0, 0);
}

void DrainQuit() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

class RemoteExit : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = FreshProfileWithServerPort();
        ASSERT_NE(m_port, 0);
        theApp.WriteProfileInt(L"general", L"oval_mere", 1);
        ASSERT_TRUE(SaveRemotePassword(kKey));
        m_savedUpdate = theApp.m_pDlgUpdate;
        m_savedShell = g_pfnShellExecute;
        g_pfnShellExecute = &RecordOpen;
        g_opened.clear();
        theApp.m_pDlgPrograms = nullptr;
        theApp.m_pDlgGraphic = nullptr;
        theApp.m_iCpuThreads = theApp.m_iGpuThreads = 0;
        theApp.m_pThreadRpc = nullptr;
        theApp.m_pThreadProcess = nullptr;
    }
    void TearDown() override {
        if (m_server) CloseHandle(m_server);
        theApp.m_pDlgUpdate = m_savedUpdate;
        g_pfnShellExecute = m_savedShell;
        DrainQuit();
        kvtest::RemoveTestProfile();
    }

    // The main window with the Preference page (its server on, keyed, logging every
    // step to the Logging page) and the Logging page, as start-up builds them.
    void Open(IRemotePeers* peers = nullptr) {
        theApp.m_pSettings = new CXml;
        theApp.m_pSettings->m_bLogDebugRemote = true;
        theApp.m_pDlgLogging = new CDlgLogging;
        theApp.m_pDlgUpdate = new CDlgUpdate;
        PreferenceSurroundings env;
        env.languageFile = m_languages.c_str();
        env.messageBox = &NoMessageBox;
        env.remoteServer.peers = peers;
        theApp.m_pDlgPreference = new CDlgPreference(env);
        theApp.m_pDlgMain = new CDlgMain(CDlgMain::MainCaption());
        CDlgMain& main = *theApp.m_pDlgMain;
        main.InitMembers();
        main.AddPage(theApp.m_pDlgPreference);
        main.AddPage(theApp.m_pDlgLogging);
        theApp.m_pMainWnd = &main;
        ASSERT_TRUE(main.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0));
        main.SetActivePage(theApp.m_pDlgLogging);
        main.SetActivePage(theApp.m_pDlgPreference);
        main.KillTimer(CDlgMain::kTimerId);  // the test gives the main window its seconds
        const DWORD id = theApp.m_pDlgPreference->m_iServerThreadId;
        ASSERT_NE(id, 0u);
        m_server = OpenThread(SYNCHRONIZE, FALSE, id);
        ASSERT_TRUE(m_server);
    }
    bool ServerEnded() { return WaitForSingleObject(m_server, 0) == WAIT_OBJECT_0; }

    kvtest::ScopedAppState m_app;
    kvtest::TempDir m_dir;
    std::wstring m_languages = m_dir.file(L"languages.xml");
    int m_port = 0;
    HANDLE m_server = nullptr;
    CDlgUpdate* m_savedUpdate = nullptr;
    bool (*m_savedShell)(const wchar_t*, const wchar_t*) = nullptr;
};

}  // namespace

TEST_F(RemoteExit, TheUpdateButtonEndsTheServerBeforeThePagesItReadsAreDeleted) {
    Open();
    if (HasFatalFailure()) return;
    // The server logs every request to the Logging page, so this thread keeps pumping.
    PollingManager manager(m_port);
    ASSERT_TRUE(WaitFor([&] { return manager.replies() >= 3; })) << "no server on " << m_port;

    // Tray, Update, then the dialog's Update button: the main window ends at once.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &ClickUpdate);
    theApp.m_pDlgMain->SendMessage(UWM_TRAY_UPDATE);
    KillTimer(nullptr, timer);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], L"open http://127.0.0.1/download/boinc/kelvane/unified/kelvane_7_90_setup.exe");
    ASSERT_TRUE(WaitFor([] { return theApp.m_pDlgMain->m_hWnd == nullptr; }));
    DrainQuit();
    EXPECT_TRUE(theApp.m_bExitThreads);
    EXPECT_FALSE(ServerEnded()) << "nothing has asked the server to end yet";

    WatchedExit exit;
    exit.server = m_server;
    const ExitStepReport report = RunExitStep(theApp, exit);
    EXPECT_FALSE(report.serverLeft);
    EXPECT_TRUE(exit.deletedWhileServing.empty()) << "the exit step deleted a page the server still read";
    EXPECT_TRUE(exit.Deleted(EXIT_DLG_PREFERENCE));
    EXPECT_TRUE(exit.Deleted(EXIT_DLG_LOGGING));
    // The server closed the manager's connection when it ended.
    EXPECT_TRUE(WaitFor([&] { return manager.finished(); }));
}

TEST_F(RemoteExit, AServerThatOutlivesTheForcedEndKeepsThePagesItReads) {
    StuckPeers stuck;
    Open(&stuck);
    if (HasFatalFailure()) return;
    PollingManager manager(m_port);
    ASSERT_TRUE(WaitFor([&] { return manager.replies() >= 1; })) << "no server on " << m_port;
    // A graph request holds the server: it never sees the quit of the handshake.
    Client graph(m_port);
    ASSERT_TRUE(graph.Send(Encrypt("OM_From_To1700000000", kKey)));
    ASSERT_TRUE(WaitFor([&] { return WaitForSingleObject(stuck.m_entered, 0) == WAIT_OBJECT_0; }));

    CDlgMain& main = *theApp.m_pDlgMain;
    main.SendMessage(UWM_HISTORY_DONE);  // the full menu, so the handshake runs
    main.SendMessage(UWM_TRAY_EXIT);
    ASSERT_TRUE(main.m_bExitPending);
    for (int tick = 1; tick <= 61; ++tick) main.SendMessage(WM_TIMER, CDlgMain::kTimerId);
    ASSERT_NE(main.m_hWnd, nullptr) << "ended before the 62nd tick";
    main.SendMessage(WM_TIMER, CDlgMain::kTimerId);
    ASSERT_TRUE(WaitFor([&] { return main.m_hWnd == nullptr; }));
    DrainQuit();

    WatchedExit exit;
    exit.server = m_server;
    exit.sleepCap = 1;  // the exit step's waits pass quickly; the server stays stuck
    exit.unstick = [&] { SetEvent(stuck.m_release); };
    CDlgPreference* preference = theApp.m_pDlgPreference;
    CDlgLogging* logging = theApp.m_pDlgLogging;
    const ExitStepReport report = RunExitStep(theApp, exit);
    EXPECT_TRUE(report.serverLeft);
    EXPECT_TRUE(exit.deletedWhileServing.empty()) << "the exit step deleted a page the stuck server still read";
    EXPECT_FALSE(exit.Deleted(EXIT_DLG_PREFERENCE));
    EXPECT_FALSE(exit.Deleted(EXIT_DLG_LOGGING));
    EXPECT_TRUE(exit.Deleted(EXIT_DLG_MAIN));

    // Let go, the server answers, sees the quit it was sent, and ends.
    SetEvent(stuck.m_release);
    EXPECT_TRUE(WaitFor([&] { return ServerEnded(); }));
    EXPECT_TRUE(WaitFor([&] { return manager.finished(); }));
    if (!exit.Deleted(EXIT_DLG_PREFERENCE)) delete preference;
    if (!exit.Deleted(EXIT_DLG_LOGGING)) delete logging;
}
