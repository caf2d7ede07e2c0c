// The update check against a real web server on loopback (Python's http.server, started
// through Wine as a Unix program), the update dialog's texts and link, its time-out.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <shlobj.h>

#include "app/StartupWindows.h"
#include "core/Translation.h"
#include "tests/common/TestSupport.h"
#include "tests/settings/SettingsTestSupport.h"
#include "ui/DlgUpdate.h"
#include "ui/ShellOpen.h"
#include "ui/UpdateCheck.h"

#include <memory>

using namespace kvsettings;

namespace {

// A connected socket to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET ConnectLoopback(int port) {
    // Uses a blocking connect to the loopback address. A socket that fails to connect is closed
    // here, so callers get either a connected socket they must close or INVALID_SOCKET.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return s;
    closesocket(s);
    return INVALID_SOCKET;
}

// Probes whether anything listens on the port by connecting and closing at once; Start polls it
// until update_server.py is up.
bool Accepts(int port) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
}

// Does nothing when nobody listens. Otherwise it sends the /quit request and waits for one read of
// the reply before closing, so the request reaches the server before the socket goes away.
void SendQuit(int port) {
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET) return;
    const char quit[] = "GET /quit HTTP/1.0\r\n\r\n";
    send(s, quit, int(sizeof(quit) - 1), 0);
    char buffer[256];
    recv(s, buffer, sizeof(buffer), 0);
    closesocket(s);
}

// Asks Wine, through the kernel32 export looked up at run time, for the Unix spelling of a Windows
// path. The result is empty when the export or the conversion is missing, which Start reports as a
// fault.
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

// Serves a temporary folder on 127.0.0.1 for the whole suite. Python 3 is part of every
// test machine (scripts/install-deps.sh), so a server that does not start fails the tests.
class LoopbackServer {
public:
    // Empty once the server listens, else why it does not.
    std::string Start() {
        char source[MAX_PATH] = {};
        // The script path is built from KV_SOURCE_DIR, so the variable must be set before the
        // server can start.
        if (!GetEnvironmentVariableA("KV_SOURCE_DIR", source, MAX_PATH)) return "KV_SOURCE_DIR is not set: run the area through ctest";
        // Python runs as a Unix program and cannot read Windows paths, so the temporary folder is
        // handed over by its Unix path.
        const std::string folder = UnixPath(m_dir.path());
        if (folder.empty()) return "the served folder has no Unix path";
        m_port = kvtest::FreeLoopbackPort();
        if (m_port == 0) return "no free loopback port";
        // Builds "python3 <source>/tests/update/update_server.py <folder> <port> <seconds>". Both
        // narrow paths are widened through CString before joining; e.g. port 8123 is followed on
        // the line by kHelperSeconds.
        std::wstring cmd = L"python3 " + std::wstring(CString(CStringA(source)).GetString()) +
                           L"/tests/update/update_server.py " + std::wstring(CString(CStringA(folder.c_str())).GetString()) +
                           L" " + std::to_wstring(m_port) + L" " + std::to_wstring(kvtest::kHelperSeconds);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        // Z: is Wine's mapping of the Unix root, so this starts /usr/bin/python3 directly. The
        // command line is passed as a writable buffer because CreateProcessW may modify it.
        if (!CreateProcessW(L"Z:\\usr\\bin\\python3", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            return "/usr/bin/python3 did not start (error " + std::to_string(GetLastError()) +
                   "): scripts/install-deps.sh installs it";
        // A started process is not enough: the tests need the port to accept connections, so
        // Accepts is polled until WaitFor gives up.
        if (!kvtest::WaitFor([&] { return Accepts(m_port); }))
            return "tests/update/update_server.py did not listen on 127.0.0.1:" + std::to_string(m_port) + " within " +
                   std::to_string(kvtest::kWaitMs / 1000) + " s";
        return "";
    }
    void Stop() {
        // Quit is sent only once a port was chosen. The handles are then closed without waiting
        // for the process, and m_pi is cleared so a second Stop closes nothing twice.
        if (m_port) SendQuit(m_port);
        if (m_pi.hProcess) {
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
        m_pi = {};
    }
    void Serve(const std::string& page) {
        // Writes the page at the path the update check requests below the served root.
        // SHCreateDirectoryExW creates every missing level, and its result is ignored, so folders
        // that already exist are fine.
        const std::wstring folder = m_dir.path() + L"\\download\\boinc\\kelvane\\unified";
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        kvtest::WriteFileBytes(folder + L"\\update_info_kelvane_32_64.html", page);
    }
    void ServeNothing() {
        // Removing the file makes the server answer the next request with 404, as in the "missing
        // page" cases.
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

// One server serves the whole suite. It is null when Start failed, and then g_serverFault holds
// the reason that every test's SetUp reports.
LoopbackServer* g_server = nullptr;
std::string g_serverFault;

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        g_server = new LoopbackServer;
        g_serverFault = g_server->Start();
        // A failed server is deleted here rather than kept half-started, so TearDownTestSuite only
        // stops a server that listened.
        if (!g_serverFault.empty()) {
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
        ASSERT_NE(g_server, nullptr) << "no web server on loopback: " << g_serverFault;
    }
    // Clicking Update sets m_bExitThreads on the shared app object; it is reset so later tests
    // start without it.
    void TearDown() override { theApp.m_bExitThreads = false; }
    RecordingShell m_shell;
};

std::string Padded(std::string page, size_t size) {
    // resize pads with spaces up to size or cuts the page down to it; e.g. a 12-byte page padded
    // to 1999 gets 1987 trailing spaces.
    page.resize(size, ' ');
    return page;
}

}  // namespace

TEST(UpdatePage, AnyPageSaysSomethingButOnlyAPlainInstallerNameIsKept) {
    struct Case {
        std::string page;
        const wchar_t* version;
        const wchar_t* file;
    };
    // A worked cut at 1999 bytes: 1985 spaces plus the 8 bytes of "7.90:W!:" end the marker at
    // 1993. That leaves room for only "kelvan", so the version survives but no installer name
    // does. With 1999 leading spaces, the marker itself lies past the cut.
    const Case cases[] = {
        {"7.90:W!:kelvane_7_90_setup.exe<br>more", L"7.90", L"kelvane_7_90_setup.exe"},
        {"8:W!:k8.exe", L"8", L"k8.exe"},
        {" 7.80\r\n:W!: kelvane.exe", L"7.80", L"kelvane.exe"},
        {"abc:W!:kelvane.exe", L"abc", L"kelvane.exe"},  // counts as 0
        {":W!:kelvane.exe", L"", L"kelvane.exe"},
        // No marker: no version, and the name is looked for from the fourth byte on.
        {"abckelvane.exe", L"", L"kelvane.exe"},
        {"7.90 kelvane_setup.exe", L"", L""},
        {"You have reached a plain text page.", L"", L""},
        {std::string("\x00\x01\x02\xff\xfe binary\x00 bytes", 18), L"", L""},
        // Names that are not a plain installer file are never offered.
        {"7.90:W!:kelvane_setup.zip", L"7.90", L""},
        {"7.90:W!:../../evil.exe", L"7.90", L""},
        {"7.90:W!:http://evil.example/x.exe", L"7.90", L""},
        {"7.90:W!:a b.exe", L"7.90", L""},
        {"7.90:W!:.exe", L"7.90", L""},
        // Only the first 1999 bytes are read.
        {Padded("7.9:W!:k.exe", 1999), L"7.9", L"k.exe"},
        {Padded("7.9:W!:k.exe", 1999) + "\x01 <tail>", L"7.9", L"k.exe"},
        {std::string(1985, ' ') + "7.90:W!:kelvane.exe", L"7.90", L""},  // the name runs past the cut
        {std::string(1999, ' ') + "7.90:W!:k.exe", L"", L""},            // so does the marker
    };
    for (const Case& c : cases) {
        UpdatePage page;
        // The explicit length keeps the embedded NUL bytes of the binary case, where a plain
        // C-string conversion would stop.
        EXPECT_TRUE(kvupdate::ParseUpdatePage(CStringA(c.page.data(), int(c.page.size())), page)) << c.page;
        EXPECT_EQ(page.m_strVersion, c.version) << c.page;
        EXPECT_EQ(page.m_strFileName, c.file) << c.page;
    }
    UpdatePage page;
    // Only an empty page makes ParseUpdatePage fail; every case above returns true.
    EXPECT_FALSE(kvupdate::ParseUpdatePage(CStringA(), page));
    EXPECT_EQ(kvupdate::VersionNumber(L""), 0.0f);
    EXPECT_EQ(kvupdate::VersionNumber(L"abc"), 0.0f);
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
        const wchar_t* version;
        const char* file;  // the link's file name; empty: no link
    };
    const Case cases[] = {
        {"newer", "7.90:W!:kelvane_7_90_setup.exe<br>", true, L"7.90", "kelvane_7_90_setup.exe"},
        {"same", "7.78:W!:kelvane_7_78_setup.exe", true, L"7.78", "kelvane_7_78_setup.exe"},
        {"longest page", Padded("7.90:W!:kelvane_7_90_setup.exe", 1999), true, L"7.90", "kelvane_7_90_setup.exe"},
        {"over-long page", Padded("7.90:W!:kelvane_7_90_setup.exe", 5000), true, L"7.90", "kelvane_7_90_setup.exe"},
        {"name past the cut", std::string(1985, ' ') + "7.90:W!:kelvane.exe", true, L"7.90", ""},
        {"marker past the cut", std::string(2500, ' ') + "7.90:W!:kelvane.exe", true, L"", ""},
        {"plain text", "<html>Service unavailable</html>", true, L"", ""},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00\xff", 11), true, L"", ""},
        {"missing page", "", false, L"", ""},
    };
    // Each case replaces the served page, or removes it when empty, before a fresh CUpdateCheck
    // asks for it, so no result carries over between cases.
    for (const Case& c : cases) {
        if (c.page.empty()) g_server->ServeNothing();
        else g_server->Serve(c.page);
        CUpdateCheck check(g_server->Base());
        EXPECT_EQ(check.Check(), c.ok) << c.name;
        EXPECT_EQ(check.m_strVersion, c.version) << c.name;
        const CString link = *c.file ? g_server->Base() + L"/download/boinc/kelvane/unified/" + CString(c.file) : CString();
        EXPECT_EQ(check.m_strLink, link) << c.name;
    }
    // Nobody listening.
    CString closed;
    // A port that FreeLoopbackPort reports free has no listener, so the connection fails and Check
    // returns false.
    closed.Format(L"http://127.0.0.1:%d", kvtest::FreeLoopbackPort());
    CUpdateCheck none(closed);
    EXPECT_FALSE(none.Check());
}

TEST_F(UpdateCheck, DialogOffersTheNewerVersionAndOpensItsLink) {
    // The dialog is pointed at the loopback server through the profile before it is created.
    theApp.WriteProfileString(L"general", L"update_server", g_server->Base());
    g_server->Serve("7.90:W!:kelvane_7_90_setup.exe");
    CDlgUpdate dialog;
    ASSERT_TRUE(dialog.Create(CDlgUpdate::IDD));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT),
              CString(TranslatedText(TEXT_DLG_UPDATE_TEXT_CHECK)) + L"\r\n\r\n" + TranslatedText(TEXT_DLG_UPDATE_TEXT_HTTP));
    EXPECT_FALSE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));
    ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_CHECK), BM_CLICK, 0, 0);
    const CString shown = dialog.GetDlgItemText(IDC_UPDATE_OUTPUT);
    // 7.78 is the current version the dialog reports; the page offers 7.90, which is newer.
    EXPECT_GE(shown.Find(L"Current version: 7.78"), 0) << CStringA(shown).GetString();
    EXPECT_GE(shown.Find(L"New version: 7.90"), 0);
    EXPECT_GE(shown.Find(TranslatedText(TEXT_DLG_UPDATE_TEXT_UPDATE)), 0);
    ASSERT_TRUE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));
    ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_UPDATE), BM_CLICK, 0, 0);
    // Clicking Update opens exactly one link, recorded in Records().opened, and sets
    // m_bExitThreads, which TearDown resets.
    ASSERT_EQ(Records().opened.size(), 1u);
    EXPECT_EQ(Records().opened[0],
              L"open " + std::wstring(g_server->Base().GetString()) + L"/download/boinc/kelvane/unified/kelvane_7_90_setup.exe");
    EXPECT_TRUE(theApp.m_bExitThreads);
}

TEST_F(UpdateCheck, DialogTextsForEqualOlderAndFailedChecks) {
    theApp.WriteProfileString(L"general", L"update_server", g_server->Base());
    auto format = [](int position, const wchar_t* v) {
        CString t;
        t.Format(TranslatedText(position), v);
        return t;
    };
    const CString current = format(TEXT_DLG_UPDATE_TEXT_C_VERSION, L"7.78");
    const CString already = TranslatedText(TEXT_DLG_UPDATE_TEXT_ALREADY);
    struct Case {
        const char* name;
        std::string page;  // empty: no page (404)
        CString shown;
        bool update;  // Update enabled afterwards
    };
    // Update ends enabled after an equal or older version, and disabled when the page has no
    // marker or is missing. The equal case's text begins with a bare line break, where the other
    // answered cases begin with the current version.
    const Case cases[] = {
        {"same", "7.78:W!:kelvane.exe", L"\r\n" + format(TEXT_DLG_UPDATE_TEXT_LATEST, L"7.78") + L"\r\n" + already, true},
        {"older", "6.50:W!:kelvane.exe",
         current + L"\r\n\r\n" + format(TEXT_DLG_UPDATE_TEXT_LATEST, L"6.50") + L"\r\n" + already, true},
        // The server answered: no marker means no version, which is never newer.
        {"no marker", "Welcome to our web site.",
         current + L"\r\n\r\n" + format(TEXT_DLG_UPDATE_TEXT_LATEST, L"") + L"\r\n" + already, false},
        {"missing page", "",
         CString(TranslatedText(TEXT_DLG_UPDATE_TEXT_INTERNET)) + L"\r\n" + TranslatedText(TEXT_DLG_UPDATE_TEXT_MANUALLY),
         false},
    };
    for (const Case& c : cases) {
        if (c.page.empty()) g_server->ServeNothing();
        else g_server->Serve(c.page);
        CDlgUpdate dialog;
        ASSERT_TRUE(dialog.Create(CDlgUpdate::IDD));
        ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_CHECK), BM_CLICK, 0, 0);
        EXPECT_EQ(std::wstring(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT).GetString()), c.shown.GetString()) << c.name;
        EXPECT_EQ(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)) != 0, c.update) << c.name;
    }

    // A newer version whose installer name is a path: the versions, but nothing to open.
    g_server->Serve("9.99:W!:../evil.exe");
    CDlgUpdate dialog;
    ASSERT_TRUE(dialog.Create(CDlgUpdate::IDD));
    ::SendMessageW(dialog.GetDlgItem(IDC_UPDATE_CHECK), BM_CLICK, 0, 0);
    // The new version is still reported. Without an acceptable installer name, Update stays
    // disabled, and calling OnUpdate directly opens nothing and leaves m_bExitThreads unset.
    EXPECT_GE(dialog.GetDlgItemText(IDC_UPDATE_OUTPUT).Find(format(TEXT_DLG_UPDATE_TEXT_N_VERSION, L"9.99")), 0);
    EXPECT_FALSE(::IsWindowEnabled(dialog.GetDlgItem(IDC_UPDATE_UPDATE)));
    dialog.OnUpdate();
    EXPECT_TRUE(Records().opened.empty());
    EXPECT_FALSE(theApp.m_bExitThreads);
}

namespace {
// State shared with PostTimeout, which runs from a thread timer and has no test context of its
// own.
CDlgUpdate* g_timedDialog = nullptr;
ULONGLONG g_timedSince = 0;
bool g_tickDelivered = false;
const INT_PTR kNeverEnded = -2;
// Stands in for the 60-second timer: once the modal dialog has set its own, that one is
// taken away and its tick delivered at once, so neither a slow start nor the real minute
// decides the end. A dialog that does not end by itself is ended after the bound with a
// code of its own: the test fails instead of hanging.
void CALLBACK PostTimeout(HWND, UINT, UINT_PTR, DWORD) {
    CDlgUpdate* d = g_timedDialog;
    if (!d || !d->m_hWnd) return;
    // KillTimer succeeds only while the dialog's own timer exists, so the tick is posted once.
    // After that, each call only checks whether kWaitMs has passed since g_timedSince, and if so
    // ends the dialog with kNeverEnded, which differs from the expected -1.
    if (KillTimer(d->m_hWnd, CDlgUpdate::kTimerId)) g_tickDelivered = d->PostMessage(WM_TIMER, CDlgUpdate::kTimerId);
    else if (GetTickCount64() - g_timedSince > kvtest::kWaitMs) ::EndDialog(d->m_hWnd, kNeverEnded);
}
}  // namespace

// At start-up nobody answers the dialog: it ends by itself with -1 and the counter goes on.
TEST(UpdateReminder, UnansweredDialogKeepsCounting) {
    UseFreshProfile();
    CDlgUpdate dialog;
    g_timedDialog = &dialog;
    g_timedSince = GetTickCount64();
    g_tickDelivered = false;
    // A thread timer with no window: DoModal's message loop dispatches it every 50 ms, which is
    // what lets PostTimeout watch the dialog.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PostTimeout);
    INT_PTR result = 0;
    // RunUpdateReminder is handed the dialog call as a function and returns the count it wrote;
    // result captures what DoModal returned.
    const int written = RunUpdateReminder(theApp, [&] { return result = dialog.DoModal(); });
    // The timer is killed and the pointer cleared before the dialog goes out of scope, so the
    // callback never reaches a destroyed object.
    KillTimer(nullptr, timer);
    g_timedDialog = nullptr;
    EXPECT_TRUE(g_tickDelivered) << "the dialog set no timer of its own";
    EXPECT_EQ(result, -1);
    // Starting from a fresh profile, an unanswered dialog leaves the stored counter at 201, the
    // same value RunUpdateReminder returns.
    EXPECT_EQ(written, 201);
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"updatecount", 0), 201);
    kvtest::RemoveTestProfile();
}
