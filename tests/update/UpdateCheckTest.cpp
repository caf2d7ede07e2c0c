// The update check against a real web server on loopback (Python's http.server, started
// through Wine as a Unix program), the update dialog's texts and link, its time-out.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <shlobj.h>

#include "app/StartupWindows.h"
#include "core/Translation.h"
#include "tests/settings/SettingsTestSupport.h"
#include "ui/DlgUpdate.h"
#include "ui/ShellOpen.h"
#include "ui/UpdateCheck.h"

#include <memory>

using namespace kvsettings;

namespace {

int FreeLoopbackPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    closesocket(s);
    return port;
}

// A connected socket to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET ConnectLoopback(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return s;
    closesocket(s);
    return INVALID_SOCKET;
}

bool Accepts(int port) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
}

void SendQuit(int port) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return;
    const char quit[] = "GET /quit HTTP/1.0\r\n\r\n";
    send(s, quit, int(sizeof(quit) - 1), 0);
    char buffer[256];
    recv(s, buffer, sizeof(buffer), 0);
    closesocket(s);
}

std::string UnixPath(const std::wstring& path) {
    using Fn = char* (*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!fn) return std::string();
    char* unix = fn(path.c_str());
    if (!unix) return std::string();
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Serves a temporary folder on 127.0.0.1 for the whole suite.
class LoopbackServer {
public:
    bool Start() {
        char source[MAX_PATH] = {};
        if (!GetEnvironmentVariableA("KV_SOURCE_DIR", source, MAX_PATH)) return false;
        const std::string folder = UnixPath(m_dir.path());
        m_port = FreeLoopbackPort();
        if (folder.empty() || m_port == 0) return false;
        std::wstring cmd = L"python3 " + std::wstring(CString(CStringA(source)).GetString()) +
                           L"/tests/update/update_server.py " + std::wstring(CString(CStringA(folder.c_str())).GetString()) +
                           L" " + std::to_wstring(m_port) + L" 300";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (!CreateProcessW(L"Z:\\usr\\bin\\python3", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            return false;
        for (int i = 0; i < 300; ++i) {  // up to 30 s for Python to listen
            if (Accepts(m_port)) return true;
            Sleep(100);
        }
        return false;
    }
    void Stop() {
        if (m_port) SendQuit(m_port);
        if (m_pi.hProcess) {
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
        m_pi = {};
    }
    void Serve(const std::string& page) {
        const std::wstring folder = m_dir.path() + L"\\download\\boinc\\kelvane\\unified";
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        kvtest::WriteFileBytes(folder + L"\\update_info_kelvane_32_64.html", page);
    }
    void ServeNothing() {
        DeleteFileW((m_dir.path() + L"\\download\\boinc\\kelvane\\unified\\update_info_kelvane_32_64.html").c_str());
    }
    CString Base() const {
        CString base;
        base.Format(L"http://127.0.0.1:%d", m_port);
        return base;
    }

private:
    kvtest::TempDir m_dir;
    int m_port = 0;
    PROCESS_INFORMATION m_pi = {};
};

LoopbackServer* g_server = nullptr;

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        g_server = new LoopbackServer;
        if (!g_server->Start()) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (g_server) g_server->Stop();
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override {
        if (!g_server) GTEST_SKIP() << "no Python web server on loopback";
    }
    void TearDown() override { theApp.m_bExitThreads = false; }
    RecordingShell m_shell;
};

std::string Padded(std::string page, size_t size) {
    page.resize(size, ' ');
    return page;
}

}  // namespace

TEST(UpdatePage, AcceptsOnlyADecimalVersionAndAPlainInstallerName) {
    struct Case {
        const char* page;
        bool ok;
        const wchar_t* version;
        const wchar_t* file;
    };
    const Case cases[] = {
        {"7.90:W!:kelvane_7_90_setup.exe<br>more", true, L"7.90", L"kelvane_7_90_setup.exe"},
        {"8:W!:k8.exe", true, L"8", L"k8.exe"},
        {" 7.80\r\n:W!: kelvane.exe", true, L"7.80", L"kelvane.exe"},
        {"7.90 kelvane_setup.exe", false, L"", L""},          // no marker
        {"abc:W!:kelvane.exe", false, L"", L""},              // version not a number
        {"7.9.1:W!:kelvane.exe", false, L"", L""},
        {":W!:kelvane.exe", false, L"", L""},
        {"7.90:W!:kelvane_setup.zip", false, L"", L""},       // no ".exe"
        {"7.90:W!:../../evil.exe", false, L"", L""},          // a path, not a name
        {"7.90:W!:http://evil.example/x.exe", false, L"", L""},
        {"7.90:W!:a b.exe", false, L"", L""},
        {"7.90:W!:.exe", false, L"", L""},
    };
    for (const Case& c : cases) {
        UpdatePage page;
        EXPECT_EQ(kvupdate::ParseUpdatePage(CStringA(c.page), page), c.ok) << c.page;
        EXPECT_EQ(page.m_strVersion, c.version) << c.page;
        EXPECT_EQ(page.m_strFileName, c.file) << c.page;
    }
    UpdatePage page;
    EXPECT_TRUE(kvupdate::ParseUpdatePage(CStringA(Padded("7.9:W!:k.exe", 1999).c_str()), page));
    // A longer page is cut after 1999 bytes: what follows does not matter, but a name
    // that runs past the cut is lost with it.
    EXPECT_TRUE(kvupdate::ParseUpdatePage(CStringA((Padded("7.9:W!:k.exe", 1999) + "\x01 <tail>").c_str()), page));
    EXPECT_EQ(page.m_strFileName, L"k.exe");
    const std::string cutName = std::string(1985, ' ') + "7.90:W!:kelvane.exe";
    EXPECT_FALSE(kvupdate::ParseUpdatePage(CStringA(cutName.c_str()), page));
}

TEST(UpdatePage, ServerSettingDefaultsToTheMaker) {
    UseFreshProfile();
    EXPECT_EQ(kvupdate::UpdateServer(), kvupdate::kDefaultServer);
    theApp.WriteProfileString(L"general", L"update_server", L"http://127.0.0.1:8000/");
    EXPECT_EQ(kvupdate::UpdateServer(), L"http://127.0.0.1:8000");
    kvtest::RemoveTestProfile();
    // Only plain web addresses are asked.
    CUpdateCheck check(L"file:///C:/windows/notepad.exe");
    EXPECT_FALSE(check.Check());
}

TEST_F(UpdateCheck, AgainstALoopbackServer) {
    struct Case {
        const char* name;
        std::string page;  // empty: no page (404)
        bool ok;
    };
    const Case cases[] = {
        {"newer", "7.90:W!:kelvane_7_90_setup.exe<br>", true},
        {"same", "7.78:W!:kelvane_7_78_setup.exe", true},
        {"older", "7.10:W!:kelvane_7_10_setup.exe", true},
        {"longest page", Padded("7.90:W!:kelvane_7_90_setup.exe", 1999), true},
        {"over-long page", Padded("7.90:W!:kelvane_7_90_setup.exe", 5000), true},  // cut after 1999 bytes
        {"name past the cut", std::string(1985, ' ') + "7.90:W!:kelvane.exe", false},
        {"bad page", "<html>Service unavailable</html>", false},
        {"missing page", "", false},
    };
    for (const Case& c : cases) {
        if (c.page.empty()) g_server->ServeNothing();
        else g_server->Serve(c.page);
        CUpdateCheck check(g_server->Base());
        EXPECT_EQ(check.Check(), c.ok) << c.name;
        if (!c.ok) continue;
        const std::string file = c.page.substr(8, c.page.find(".exe") - 8 + 4);
        EXPECT_EQ(check.m_strLink, g_server->Base() + L"/download/boinc/kelvane/unified/" + CString(CStringA(file.c_str())))
            << c.name;
    }
    // Nobody listening.
    CString closed;
    closed.Format(L"http://127.0.0.1:%d", FreeLoopbackPort());
    CUpdateCheck none(closed);
    EXPECT_FALSE(none.Check());
}

TEST_F(UpdateCheck, DialogOffersTheNewerVersionAndOpensItsLink) {
    theApp.WriteProfileString(L"general", L"update_server", g_server->Base());
    g_server->Serve("7.90:W!:kelvane_7_90_setup.exe");
    CDlgUpdate dialog;
    ASSERT_TRUE(dialog.Create(CDlgUpdate::IDD));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT),
              CString(TranslatedText(TEXT_DLG_UPDATE_TEXT_CHECK)) + L"\r\n\r\n" + TranslatedText(TEXT_DLG_UPDATE_TEXT_HTTP));
    EXPECT_FALSE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));
    ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_CHECK), BM_CLICK, 0, 0);
    const CString shown = dialog.GetDlgItemText(IDC_UPDATE_OUTPUT);
    EXPECT_GE(shown.Find(L"Current version: 7.78"), 0) << CStringA(shown).GetString();
    EXPECT_GE(shown.Find(L"New version: 7.90"), 0);
    EXPECT_GE(shown.Find(TranslatedText(TEXT_DLG_UPDATE_TEXT_UPDATE)), 0);
    ASSERT_TRUE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));
    ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_UPDATE), BM_CLICK, 0, 0);
    ASSERT_EQ(Records().opened.size(), 1u);
    EXPECT_EQ(Records().opened[0],
              L"open " + std::wstring(g_server->Base().GetString()) + L"/download/boinc/kelvane/unified/kelvane_7_90_setup.exe");
    EXPECT_TRUE(theApp.m_bExitThreads);
}

TEST_F(UpdateCheck, DialogTextsForEqualOlderAndFailedChecks) {
    theApp.WriteProfileString(L"general", L"update_server", g_server->Base());
    CDlgUpdate dialog;
    ASSERT_TRUE(dialog.Create(CDlgUpdate::IDD));
    auto latest = [](const wchar_t* v) {
        CString t;
        t.Format(TranslatedText(TEXT_DLG_UPDATE_TEXT_LATEST), v);
        return t;
    };
    g_server->Serve("7.78:W!:kelvane.exe");
    dialog.OnCheckForUpdate();
    EXPECT_EQ(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT),
              L"\r\n" + latest(L"7.78") + L"\r\n" + TranslatedText(TEXT_DLG_UPDATE_TEXT_ALREADY));
    EXPECT_TRUE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));

    g_server->Serve("6.50:W!:kelvane.exe");
    dialog.OnCheckForUpdate();
    CString current;
    current.Format(TranslatedText(TEXT_DLG_UPDATE_TEXT_C_VERSION), L"7.78");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT),
              current + L"\r\n\r\n" + latest(L"6.50") + L"\r\n" + TranslatedText(TEXT_DLG_UPDATE_TEXT_ALREADY));

    // A page that is no update info: the manual-check texts, nothing to open.
    g_server->Serve("9.99:W!:../evil.exe");
    CDlgUpdate fresh;
    ASSERT_TRUE(fresh.Create(CDlgUpdate::IDD));
    fresh.OnCheckForUpdate();
    EXPECT_EQ(fresh.GetDlgItemText(IDC_UPDATE_OUTPUT), CString(TranslatedText(TEXT_DLG_UPDATE_TEXT_INTERNET)) + L"\r\n" +
                                                           TranslatedText(TEXT_DLG_UPDATE_TEXT_MANUALLY));
    EXPECT_FALSE(::IsWindowEnabled(fresh.GetDlgItem(IDC_UPDATE_UPDATE)));
    fresh.OnUpdate();
    EXPECT_TRUE(Records().opened.empty());
}

namespace {
CDlgUpdate* g_timedDialog = nullptr;
void CALLBACK PostTimeout(HWND, UINT, UINT_PTR, DWORD) {
    // Stands in for the 60-second timer once the modal dialog is up.
    if (g_timedDialog && g_timedDialog->m_hWnd) g_timedDialog->PostMessage(WM_TIMER, CDlgUpdate::kTimerId);
}
}  // namespace

// At start-up nobody answers the dialog: it ends by itself with -1 and the counter goes on.
TEST(UpdateReminder, UnansweredDialogKeepsCounting) {
    UseFreshProfile();
    CDlgUpdate dialog;
    g_timedDialog = &dialog;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PostTimeout);
    INT_PTR result = 0;
    const int written = RunUpdateReminder(theApp, [&] { return result = dialog.DoModal(); });
    KillTimer(nullptr, timer);
    g_timedDialog = nullptr;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(written, 201);
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"updatecount", 0), 201);
    kvtest::RemoveTestProfile();
}
