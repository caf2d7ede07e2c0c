// The real program's start, run as a child process from a temp copy of its folder:
// the order of the start-up steps in the start-up log, the single instance, and the
// ends of a start without a usable language file. KV_NO_MESSAGEBOX=1 turns the start's
// message boxes into start-up log lines, so nothing waits for a click.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "framework/KvString.h"
#include "tests/common/BoincTestSupport.h"
#include "tests/common/TestSupport.h"
#include "throttle/resource_throttle.h"

#include <winsock2.h>
#include <dbghelp.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

std::wstring EnvPath(const wchar_t* name) {
    wchar_t buf[MAX_PATH] = {};
    if (GetEnvironmentVariableW(name, buf, MAX_PATH) == 0) return L"";
    std::wstring s = buf;
    if (!s.empty() && s[0] == L'/') {  // a Unix path from ctest, seen through drive Z
        for (auto& c : s) if (c == L'/') c = L'\\';
        s = L"Z:" + s;
    }
    return s;
}

std::wstring StartupLogPath() {
    wchar_t appData[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    return std::wstring(appData) + L"\\Zandrel\\Kelvane\\log\\Kelvane Startup.log";
}

// The start-up log as text, without its mark and without carriage returns.
std::wstring StartupLogText() {
    std::string bytes = kvtest::ReadFileBytes(StartupLogPath());
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(&text[0], bytes.data(), text.size() * 2);
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r' && c != 0xFEFF) out += c;
    return out;
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = towlower(c);
    return s;
}

bool HasVisibleWindow(DWORD pid) {
    struct Find {
        DWORD pid;
        bool found;
    } find = {pid, false};
    EnumWindows(
        [](HWND hwnd, LPARAM l) -> BOOL {
            auto* f = reinterpret_cast<Find*>(l);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == f->pid && IsWindowVisible(hwnd)) f->found = true;
            return !f->found;
        },
        LPARAM(&find));
    return find.found;
}

HWND VisibleWindowOf(DWORD pid) {
    struct Find {
        DWORD pid;
        HWND hwnd;
    } find = {pid, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM l) -> BOOL {
            auto* f = reinterpret_cast<Find*>(l);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            // The floating window and other tool windows are not the program's window.
            const bool tool = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
            if (owner == f->pid && IsWindowVisible(hwnd) && !tool) f->hwnd = hwnd;
            return f->hwnd == nullptr;
        },
        LPARAM(&find));
    return find.hwnd;
}

// The bound of a wait for a whole start or exit of the program: under Wine on a busy
// machine a start alone can take most of a minute.
constexpr DWORD kProgramMs = 2 * kvtest::kWaitMs;

class Child {
public:
    bool Start(const std::wstring& folder, const std::wstring& args = L"") {
        std::wstring exe = folder + L"\\Kelvane.exe";
        std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        return CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &m_pi) != 0;
    }
    // Waits for the end, noting whether a visible window ever appeared.
    bool WaitForEnd(DWORD ms, bool& sawWindow) {
        sawWindow = false;
        const ULONGLONG until = GetTickCount64() + ms;
        while (GetTickCount64() < until) {
            if (HasVisibleWindow(m_pi.dwProcessId)) sawWindow = true;
            if (WaitForSingleObject(m_pi.hProcess, 50) == WAIT_OBJECT_0) return true;
        }
        return false;
    }
    HWND WaitForWindow(DWORD ms) {
        const ULONGLONG until = GetTickCount64() + ms;
        while (GetTickCount64() < until) {
            if (HWND h = VisibleWindowOf(m_pi.dwProcessId)) return h;
            if (WaitForSingleObject(m_pi.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }
    ~Child() {
        if (m_pi.hProcess) {
            if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 1);
            // The next start must not find this one still ending (it would be a second instance).
            EXPECT_EQ(WaitForSingleObject(m_pi.hProcess, kvtest::kWaitMs), WAIT_OBJECT_0) << "the program did not end";
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
    }
    PROCESS_INFORMATION m_pi = {};
};

const wchar_t kProfileKey[] = L"Software\\Zandrel\\Kelvane";

class ProgramStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HKEY key;
        s_profileExisted = RegOpenKeyExW(HKEY_CURRENT_USER, kProfileKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (s_profileExisted) RegCloseKey(key);
    }
    static void TearDownTestSuite() {
        if (!s_profileExisted) RegDeleteTreeW(HKEY_CURRENT_USER, kProfileKey);
    }
    void SetUp() override {
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        // A second instance cannot open the exclusive driver device: no 10 s retries.
        SetEnvironmentVariableW(L"KV_DRIVER_RETRY_MS", L"0");
        // A hidden main window from an earlier start would hide every later one.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Zandrel\\Kelvane\\settings", L"showdlg");
        // The update reminder would hold the first start in its dialog.
        const DWORD updateCount = 0;
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Zandrel\\Kelvane\\general", L"updatecount", REG_DWORD,
                        &updateCount, sizeof(updateCount));
        m_bin = EnvPath(L"KV_BIN_DIR");
        if (m_bin.empty() || !kvtest::FileExists(m_bin + L"\\Kelvane.exe")) FAIL() << "no Kelvane.exe in KV_BIN_DIR: build the Kelvane target";
        ASSERT_TRUE(CopyFileW((m_bin + L"\\Kelvane.exe").c_str(), m_dir.file(L"Kelvane.exe").c_str(), FALSE));
        // The program imports Gridwire.dll from its own folder.
        ASSERT_TRUE(CopyFileW((m_bin + L"\\Gridwire.dll").c_str(), m_dir.file(L"Gridwire.dll").c_str(), FALSE));
        // The daily logs go to the temp folder (expert settings); the start-up log stays per user.
        std::string xml = "<kelvane><logging><folder>" + std::string(CStringA(m_dir.path().c_str()).GetString()) +
                          "</folder></logging></kelvane>";
        ASSERT_TRUE(kvtest::WriteFileBytes(m_dir.file(L"kelvane.xml"), xml));
    }
    void WithLanguageFile(const std::string& bytes) {
        CreateDirectoryW(m_dir.file(L"lang").c_str(), nullptr);
        ASSERT_TRUE(kvtest::WriteFileBytes(m_dir.file(L"lang\\Kelvane_ENU.kvlang"), bytes));
    }
    std::string ShippedLanguageFile() { return kvtest::ReadFileBytes(m_bin + L"\\lang\\Kelvane_ENU.kvlang"); }
    // Each expected piece must follow the one before it.
    static void ExpectInOrder(const std::wstring& log, const std::vector<std::wstring>& pieces) {
        std::wstring lower = Lower(log);
        size_t at = 0;
        for (const auto& p : pieces) {
            size_t found = lower.find(Lower(p), at);
            ASSERT_NE(found, std::wstring::npos) << "missing or out of order: " << CStringA(p.c_str()).GetString()
                                                 << "\nin:\n" << CStringA(log.c_str()).GetString();
            at = found + p.size();
        }
    }

    kvtest::TempDir m_dir;
    std::wstring m_bin;
    static bool s_profileExisted;
};
bool ProgramStart::s_profileExisted = false;

TEST_F(ProgramStart, StartsInOrderShowsTheLogAndKeepsASecondInstanceWindowless) {
    WithLanguageFile(ShippedLanguageFile());
    // Two daily logs past 30 days; one is held open so that its removal fails.
    const std::wstring logFolder = m_dir.path() + L"\\Zandrel\\Kelvane\\log\\";
    CreateDirectoryW((m_dir.path() + L"\\Zandrel").c_str(), nullptr);
    CreateDirectoryW((m_dir.path() + L"\\Zandrel\\Kelvane").c_str(), nullptr);
    CreateDirectoryW(logFolder.c_str(), nullptr);
    const std::wstring gone = logFolder + L"01-01-2000.log", held = logFolder + L"02-01-2000.log";
    ASSERT_TRUE(kvtest::WriteFileBytes(gone, "old") && kvtest::WriteFileBytes(held, "old"));
    ASSERT_TRUE(kvtest::SetFileAgeSeconds(gone, 31 * 86400) && kvtest::SetFileAgeSeconds(held, 31 * 86400));
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    kvtest::AtExit release([&] { if (holder) CloseHandle(holder); });
    Child first;
    ASSERT_TRUE(first.Start(m_dir.path()));
    HWND window = first.WaitForWindow(kProgramMs);
    ASSERT_NE(window, nullptr) << "no window";

    std::wstring perUser = StartupLogPath().substr(0, StartupLogPath().size() - wcslen(L"log\\Kelvane Startup.log"));
    // Every line ends before the next one's date: "Delete:" names the file alone, also
    // the one whose removal failed.
    ExpectInOrder(StartupLogText(), {
        L" -- Startup: Kelvane Version: 7.78\n",
        L" -- Language detection\n",
        L" -- Language registry: ",
        L" -- Language selected: ",
        L" -- Read translation\n",
        L" -- Suspend journal: ",
        L" thread(s) left suspended by an earlier run resumed\n",
        L" -- DeleteFiles in folders:" + perUser + L"crash\\*.*\n",
        L" -- DeleteFiles in folders:" + logFolder + L"*.*\n",
        L" -- DeleteFiles in folders:" + logFolder + L"temperature\\*.*\n",
    });
    for (const std::wstring& file : {gone, held})
        EXPECT_NE(StartupLogText().find(L" -- Delete:" + file + L"\n"), std::wstring::npos)
            << CStringA(StartupLogText().c_str()).GetString();
    EXPECT_FALSE(kvtest::FileExists(gone));
    CloseHandle(holder);
    holder = nullptr;
    EXPECT_TRUE(kvtest::FileExists(held));

    // The Logging page opened the day's file in the data folder with its header.
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    wchar_t name[32];
    swprintf(name, 32, L"%02d-%02d-%04d.log", utc.wDay, utc.wMonth, utc.wYear);
    std::string daily = kvtest::ReadFileBytes(m_dir.path() + L"\\Zandrel\\Kelvane\\log\\" + name);
    EXPECT_EQ(daily.find("\r\r\nStart logging\r\r\n\r\r\n"), 0u) << daily;

    // A second instance runs its guards and ends without a window.
    Child second;
    ASSERT_TRUE(second.Start(m_dir.path()));
    bool sawWindow = true;
    EXPECT_TRUE(second.WaitForEnd(kProgramMs, sawWindow));
    EXPECT_FALSE(sawWindow);
    ExpectInOrder(StartupLogText(), {L" -- Read translation\n", L" -- DeleteFiles in folders:", L"crash\\*.*\n",
                                     L" -- DeleteFiles in folders:", L" -- DeleteFiles in folders:"});

    // Exit from the tray menu ends the first.
    PostMessageW(window, UWM_TRAY_EXIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(first.m_pi.hProcess, kProgramMs), WAIT_OBJECT_0);
}

TEST_F(ProgramStart, MissingLanguageFileEndsTheStartWithoutAWindow) {
    Child child;
    ASSERT_TRUE(child.Start(m_dir.path()));
    bool sawWindow = true;
    ASSERT_TRUE(child.WaitForEnd(kProgramMs, sawWindow));
    EXPECT_FALSE(sawWindow);
    std::wstring log = StartupLogText();
    ExpectInOrder(log, {
        L" -- Language detection\n",
        L" -- Message box: Fatal error, missing file: Kelvane_ENU.kvlang\nTry installing Kelvane again.\n"
        L"GetLanguageFile, unable to open: " + m_dir.path() + L"\\lang\\Kelvane_ENU.kvlang\n",
        L"Unable to open: \n",
        L" -- Fatal error, missing file: Kelvane_ENU.kvlang\n",
    });
    EXPECT_EQ(log.find(L"Read translation"), std::wstring::npos);
}

TEST_F(ProgramStart, FaultyLanguageFileWritesItsReportAndEndsTheStart) {
    std::string shipped = ShippedLanguageFile();
    ASSERT_FALSE(shipped.empty());
    WithLanguageFile(shipped.substr(0, shipped.size() / 2 & ~size_t(1)));
    Child child;
    ASSERT_TRUE(child.Start(m_dir.path()));
    bool sawWindow = true;
    ASSERT_TRUE(child.WaitForEnd(kProgramMs, sawWindow));
    EXPECT_FALSE(sawWindow);
    std::wstring report = m_dir.file(L"lang\\Kelvane_ENU_error.txt");
    EXPECT_TRUE(kvtest::FileExists(report));
    ExpectInOrder(StartupLogText(), {
        L" -- Read translation\n",
        L" -- Message box: Fatal error in language file: " + m_dir.file(L"lang\\Kelvane_ENU.kvlang") + L"\nLook in " +
            report + L" for more details\n",
        L" -- Close translation, return FALSE\n",
    });
}

// Starts the program and reports whether it came up with a window (closing it again).
bool CameUpWithWindow(const std::wstring& folder, const std::wstring& args) {
    Child child;
    if (!child.Start(folder, args)) return false;
    HWND window = child.WaitForWindow(kProgramMs);
    if (!window) return false;
    PostMessageW(window, UWM_TRAY_EXIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(child.m_pi.hProcess, kProgramMs), WAIT_OBJECT_0) << "the exit did not finish";
    return true;
}

// Values of the wrong type fall back to their defaults; each is named once, in the log
// that exists when it is read: the start-up log before the Logging page, the page (here
// its daily file) after.
TEST_F(ProgramStart, WrongTypedProfileValuesAreNamedOnceWhereTheLogStands) {
    WithLanguageFile(ShippedLanguageFile());
    std::string xml = "<kelvane><logging><folder>" + std::string(CStringA(m_dir.path().c_str()).GetString()) +
                      "</folder><file>1</file></logging></kelvane>";
    ASSERT_TRUE(kvtest::WriteFileBytes(m_dir.file(L"kelvane.xml"), xml));
    const std::wstring settings = std::wstring(kProfileKey) + L"\\settings", mail = std::wstring(kProfileKey) + L"\\mail";
    const wchar_t language[] = L"1043";  // text where the number belongs; read twice at start-up
    const DWORD server = 25;             // a number where the mail server's name belongs
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settings.c_str(), L"language", REG_SZ, language, sizeof(language)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, mail.c_str(), L"server", REG_DWORD, &server, sizeof(server)),
              ERROR_SUCCESS);
    kvtest::AtExit restore([&] {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, settings.c_str(), L"language");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, mail.c_str(), L"server");
    });
    EXPECT_TRUE(CameUpWithWindow(m_dir.path(), L""));

    auto count = [](const std::wstring& text, const std::wstring& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::wstring startup = StartupLogText();
    EXPECT_EQ(count(startup, L" -- Profile, settings/language holds text where a number belongs; the default is "
                             L"used\n"), 1)
        << CStringA(startup.c_str()).GetString();
    EXPECT_NE(startup.find(L" -- Language registry: 0\n"), std::wstring::npos) << "the default";
    EXPECT_EQ(startup.find(L"mail/server"), std::wstring::npos);

    SYSTEMTIME utc;
    GetSystemTime(&utc);
    wchar_t name[32];
    swprintf(name, 32, L"%02d-%02d-%04d.log", utc.wDay, utc.wMonth, utc.wYear);
    const std::string daily = kvtest::ReadFileBytes(m_dir.path() + L"\\Zandrel\\Kelvane\\log\\" + name);
    const std::wstring filed(daily.begin(), daily.end());
    EXPECT_EQ(count(filed, L"Profile, mail/server holds a number where text belongs; the default is used\r\r\n"), 1)
        << daily;
    EXPECT_EQ(filed.find(L"settings/language"), std::wstring::npos);
}

TEST_F(ProgramStart, CommandLineAndProfileChooseTheLanguageFile) {
    // Only a Dutch file: the start succeeds only when 1043 is a candidate.
    std::string shipped = ShippedLanguageFile();
    CreateDirectoryW(m_dir.file(L"lang").c_str(), nullptr);
    wchar_t nld[8] = {};
    ASSERT_GT(GetLocaleInfoW(1043, LOCALE_SABBREVLANGNAME, nld, 8), 0);
    ASSERT_TRUE(kvtest::WriteFileBytes(m_dir.file(L"lang\\Kelvane_" + std::wstring(nld) + L".kvlang"), shipped));
    struct Row {
        const wchar_t* args;
        int profileLanguage;  // -1: no value
        bool starts;
    } rows[] = {
        {L"/l: 1043", -1, true},      // lower case, a blank after the colon
        {L"", 1043, true},            // the profile's choice
        {L"", 20, false},             // 20 and below is no candidate
        {L"/L:", -1, false},          // no digits: 0, the user's default locale
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(CStringA(r.args).GetString() + std::string(" profile ") + std::to_string(r.profileLanguage));
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Zandrel\\Kelvane\\settings", 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
        if (r.profileLanguage >= 0) {
            DWORD v = DWORD(r.profileLanguage);
            RegSetValueExW(key, L"language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
        } else {
            RegDeleteValueW(key, L"language");
        }
        RegCloseKey(key);
        EXPECT_EQ(CameUpWithWindow(m_dir.path(), r.args), r.starts);
        if (r.profileLanguage >= 0) {
            wchar_t line[64];
            swprintf(line, 64, L" -- Language registry: %d\n", r.profileLanguage);
            ExpectInOrder(StartupLogText(), {line, r.profileLanguage > 20 ? L" -- Language selected: 1043\n"
                                                                          : L" -- Language selected: 0\n"});
        }
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Zandrel\\Kelvane\\settings", 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"language");
        RegCloseKey(key);
    }
}

TEST_F(ProgramStart, CrashLoopGuardStopsAtTwentyRecentDumps) {
    WithLanguageFile(ShippedLanguageFile());
    std::wstring crash = StartupLogPath().substr(0, StartupLogPath().size() - wcslen(L"log\\Kelvane Startup.log")) +
                         L"crash";
    CreateDirectoryW(crash.c_str(), nullptr);
    std::vector<std::wstring> made;
    auto addDumps = [&](int n) {
        for (int i = 0; i < n; ++i) {
            made.push_back(crash + L"\\kvtest_" + std::to_wstring(made.size()) + L".dmp");
            kvtest::WriteFileBytes(made.back(), "MDMP");
        }
    };
    addDumps(19);
    EXPECT_TRUE(CameUpWithWindow(m_dir.path(), L""));
    addDumps(1);
    EXPECT_FALSE(CameUpWithWindow(m_dir.path(), L""));
    ExpectInOrder(StartupLogText(), {L" -- Message box: More than 20 crashes in the last 12 hours, aborting",
                                     L" -- More than 20 crashes in the last 12 hours, aborting"});
    for (const auto& f : made) DeleteFileW(f.c_str());
}

// A profile text far longer than its field (600,000 characters hung the page in
// SetDlgItemText) is cut for the field: the program comes up, ends cleanly, and the
// stored value stays as it was.
TEST_F(ProgramStart, OversizedProfileTextsStartAndEndNormally) {
    WithLanguageFile(ShippedLanguageFile());
    struct Row {
        const wchar_t* key;
        wchar_t fill;
        size_t length;
    } rows[] = {
        {L"dutymax", L'5', 600000},
        {L"dutymin", L'-', 300000},
        {L"temperature", L'7', 300000},
        {L"temperature_gpu", L';', 300000},
        {L"process-a", L'x', 300000},
    };
    const std::wstring settings = std::wstring(kProfileKey) + L"\\settings";
    for (const Row& r : rows) {
        SCOPED_TRACE(CStringA(r.key).GetString());
        const std::wstring value(r.length, r.fill);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, r.key, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        Child child;
        ASSERT_TRUE(child.Start(m_dir.path()));
        HWND window = child.WaitForWindow(kProgramMs);
        EXPECT_NE(window, nullptr) << "no main window";
        if (window) {
            PostMessageW(window, UWM_TRAY_EXIT, 0, 0);
            EXPECT_EQ(WaitForSingleObject(child.m_pi.hProcess, kProgramMs), WAIT_OBJECT_0) << "the exit did not finish";
            DWORD code = 1;
            GetExitCodeProcess(child.m_pi.hProcess, &code);
            EXPECT_EQ(code, 0u);
        }
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, r.key, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, DWORD((value.size() + 1) * sizeof(wchar_t))) << "the stored value was rewritten";
        RegDeleteValueW(key, r.key);
        RegCloseKey(key);
    }
}

// The names a program imports from a library, from its import table.
std::vector<std::string> ImportsFrom(const std::wstring& program, const char* library) {
    std::vector<std::string> names;
    HMODULE mapped = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (!mapped) return names;
    auto* base = reinterpret_cast<BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR(3));
    ULONG size = 0;
    auto* d = static_cast<IMAGE_IMPORT_DESCRIPTOR*>(
        ImageDirectoryEntryToData(base, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &size));
    for (; d && d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk); t->u1.AddressOfData; ++t)
            if (!IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal))
                names.push_back(reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name));
    }
    FreeLibrary(mapped);
    return names;
}

// An older Gridwire.dll, with the six calls alone and no BoincCancel, beside the program.
// Windows starts a program only when its library exports every name it imports (Wine
// stubs a missing one, which fails when called), so both show: the import table, and a
// start whose exit, with the BOINC worker running, ends cleanly.
TEST_F(ProgramStart, AnOlderGridwireWithoutTheCancelStillStarts) {
    WithLanguageFile(ShippedLanguageFile());
    const std::wstring older = m_bin + L"\\gridwire-six\\Gridwire.dll";
    ASSERT_TRUE(kvtest::FileExists(older)) << "no older Gridwire.dll: build the gridwire_six target";
    const std::wstring beside = m_dir.file(L"Gridwire.dll");
    ASSERT_TRUE(CopyFileW(older.c_str(), beside.c_str(), FALSE));
    {
        HMODULE copy = LoadLibraryExW(beside.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(copy, nullptr);
        kvtest::AtExit release([&] { FreeLibrary(copy); });
        ASSERT_NE(copy, GetModuleHandleW(L"Gridwire.dll")) << "the test's own Gridwire.dll came back";
        ASSERT_EQ(GetProcAddress(copy, "BoincCancel"), nullptr) << "the older library has the cancel";
        const std::vector<std::string> imports = ImportsFrom(m_dir.file(L"Kelvane.exe"), "Gridwire.dll");
        EXPECT_EQ(imports.size(), 6u);
        for (const std::string& name : imports)
            EXPECT_NE(GetProcAddress(copy, name.c_str()), nullptr) << "the program imports " << name;
    }
    // BOINC's data folder is known, so the worker runs and the exit ends it.
    boinctest::DataDirKey dataDir(m_dir.path());
    Child child;
    ASSERT_TRUE(child.Start(m_dir.path()));
    HWND window = child.WaitForWindow(kProgramMs);
    ASSERT_NE(window, nullptr) << "no main window: the program did not start beside the older Gridwire.dll";
    PostMessageW(window, UWM_TRAY_EXIT, 0, 0);
    ASSERT_EQ(WaitForSingleObject(child.m_pi.hProcess, kProgramMs), WAIT_OBJECT_0) << "the exit did not finish";
    DWORD code = 1;
    GetExitCodeProcess(child.m_pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

// A control's text as the control itself answers it (GetWindowText of another
// process's edit control reads only its caption).
std::wstring WindowText(HWND hwnd) {
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    if (hwnd) SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, LPARAM(text), SMTO_BLOCK, kvtest::kWaitMs, &copied);
    return text;
}

// The Programs page among the main window's descendants.
HWND ProgramsPageOf(HWND main) {
    HWND found = nullptr;
    EnumChildWindows(
        main,
        [](HWND hwnd, LPARAM l) -> BOOL {
            if (GetDlgItem(hwnd, IDC_PROGRAMS_CORE) && GetDlgItem(hwnd, IDC_PROGRAMS_ACTIVE) &&
                GetDlgItem(hwnd, IDC_PROGRAMS_RUNNING_CPU)) {
                *reinterpret_cast<HWND*>(l) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        LPARAM(&found));
    return found;
}

// One status poll on the remote-manager port: the reply up to its NUL, empty when none came.
std::string RemoteStatus(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(u_short(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    DWORD bound = kvtest::kWaitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(s, "?", 1, 0) == 1) {
        char buf[4096];
        int n;
        while (reply.find('\0') == std::string::npos && (n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, size_t(n));
    }
    closesocket(s);
    const size_t end = reply.find('\0');
    return end == std::string::npos ? std::string() : reply.substr(0, end);
}

// No core is read here (Wine's register reads give 0): the Programs page shows no hottest
// core and the remote manager is told -1, never 0 degrees.
TEST_F(ProgramStart, WithoutACoreReadingNoHottestCoreIsShownOrReported) {
    WithLanguageFile(ShippedLanguageFile());
    const int port = kvtest::FreeLoopbackPort();
    const std::wstring general = std::wstring(kProfileKey) + L"\\general";
    const DWORD on = 1, portValue = DWORD(port);
    RegSetKeyValueW(HKEY_CURRENT_USER, general.c_str(), L"oval_mere", REG_DWORD, &on, sizeof on);
    RegSetKeyValueW(HKEY_CURRENT_USER, general.c_str(), L"oval_mere_port", REG_DWORD, &portValue, sizeof portValue);
    kvtest::AtExit restore([&] {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, general.c_str(), L"oval_mere");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, general.c_str(), L"oval_mere_port");
    });
    Child child;
    ASSERT_TRUE(child.Start(m_dir.path()));
    HWND window = child.WaitForWindow(kProgramMs);
    ASSERT_NE(window, nullptr) << "no window";
    HWND page = ProgramsPageOf(window);
    ASSERT_NE(page, nullptr) << "no Programs page";

    // The control loop has ticked once the run percentage shows.
    EXPECT_TRUE(kvtest::WaitFor([&] { return !WindowText(GetDlgItem(page, IDC_PROGRAMS_RUNNING_CPU)).empty(); }));
    EXPECT_EQ(WindowText(GetDlgItem(page, IDC_PROGRAMS_CORE)), L"");

    // The status text carries the programs part once the loop has sent it.
    std::string status;
    EXPECT_TRUE(kvtest::WaitFor([&] {
        status = RemoteStatus(port);
        return status.find("<TC ") != std::string::npos;
    }, kProgramMs)) << status;
    EXPECT_NE(status.find("<TC -1>"), std::string::npos) << status;

    // The child ends with the test: with the server running, its exit handshake waits
    // for the 61st second, and the exit is the other tests' subject.
}

}  // namespace
