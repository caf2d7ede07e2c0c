// The Logging page: the daily log's bytes, the kinds of lines, the hidden words, and
// lines sent from another thread to a real page window.
#include <gtest/gtest.h>

#include "core/AppFiles.h"
#include "core/DlgLogging.h"
#include "core/ProfileTypeReport.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"

#include <array>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

// A "\n" written to the log file is preceded by "\r", so lines passed as "\r\n" end in "\r\r\n".
// The header is a blank line, the start line and another blank line.
const char kHeader[] = "\r\r\nStart logging\r\r\n\r\r\n";

// The data folder in a temp folder (through the expert settings' log folder).
class LoggingPage : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        theApp.m_pSettings = new CXml;
        // The log folder is the temp folder, so the daily log lands under
        // m_dir\Zandrel\Kelvane\log, the path DailyLog builds.
        theApp.m_pSettings->m_strLogFolder = m_dir.path().c_str();
        // Driver diagnostics force file logging, and the hidden-word test switches them, so each
        // test starts with them off.
        theApp.m_bDriverDebug = false;
    }
    void TearDown() override {
        delete m_pPage;
        m_pPage = nullptr;
        delete theApp.m_pSettings;
        theApp.m_pSettings = nullptr;
        theApp.m_bDriverDebug = false;
        // Destroying a page window sets m_bExitThreads, which would stay set in the global app
        // unless cleared here.
        theApp.m_bExitThreads = false;
        // The data folder became the current directory; leave it so it can be removed.
        SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
    }
    CDlgLogging& Page() {
        // The page is built on first use. Each construction writes the start header to the daily
        // log, so a test that deletes m_pPage gets a new header on its next call.
        if (!m_pPage) m_pPage = new CDlgLogging;
        return *m_pPage;
    }
    std::wstring DailyLog() const {
        SYSTEMTIME utc;
        GetSystemTime(&utc);
        wchar_t name[32];
        // The name comes from the UTC date: a two-digit day, a two-digit month and a four-digit
        // year.
        swprintf(name, 32, L"%02d-%02d-%04d.log", utc.wDay, utc.wMonth, utc.wYear);
        return m_dir.path() + L"\\Zandrel\\Kelvane\\log\\" + name;
    }
    std::string Filed() const { return kvtest::ReadFileBytes(DailyLog()); }
    // What was filed after the header that construction wrote.
    std::string FiledAfterHeader() const {
        std::string all = Filed();
        // sizeof counts the terminating zero, hence the minus one. A file shorter than the header
        // fails the check above and is returned whole.
        EXPECT_EQ(all.compare(0, sizeof(kHeader) - 1, kHeader), 0);
        return all.size() >= sizeof(kHeader) - 1 ? all.substr(sizeof(kHeader) - 1) : all;
    }

    kvtest::TempDir m_dir;
    CDlgLogging* m_pPage = nullptr;
};

// Runs work on a worker thread while this thread serves its queue (and so the worker's
// sends to this thread's windows) until the work is done. True when it was done within
// the bound; the worker is then joined. Otherwise the worker, which may still wait for
// an answer, is left to itself (the work must not use this frame) and the test fails.
bool RunServed(std::function<void()> work, const std::function<void()>& serve) {
    // A manual-reset event stays signalled once set, so a wait that starts after SetEvent still
    // sees it.
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // work and the event handle are copied into the thread, so the worker keeps no reference into
    // this frame.
    std::thread worker([work, done] {
        work();
        SetEvent(done);
    });
    // The whole wait, serving included, is bounded by twice kvtest::kWaitMs.
    const ULONGLONG until = GetTickCount64() + 2 * kvtest::kWaitMs;
    bool finished = false;
    for (ULONGLONG now = GetTickCount64(); !finished && now < until; now = GetTickCount64()) {
        // Wakes when the event is set, when input or a message sent from another thread arrives,
        // or at the bound. Anything but the event runs serve, and the loop then checks the time
        // again.
        if (MsgWaitForMultipleObjects(1, &done, FALSE, DWORD(until - now), QS_ALLINPUT) == WAIT_OBJECT_0)
            finished = true;
        else
            serve();
    }
    if (!finished) {
        ADD_FAILURE() << "the worker did not finish";
        // The handle is left open because the detached worker still sets it when its work ends.
        worker.detach();
        return false;
    }
    worker.join();
    CloseHandle(done);
    return true;
}

// A stamp is a two-digit day, a month name, a four-digit year, " - ", the time as hh:mm:ss and a
// trailing blank.
const std::regex kStamp("[0-9]{2} [A-Za-z]+ [0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} ");

TEST_F(LoggingPage, DailyLogBytesAre8BitWithCrCrLf) {
    theApp.m_pSettings->m_iLogFile = 1;
    // AddLine files its text as given, so "%s %d" is not expanded.
    Page().AddLine(L"caf\u00e9 \u0436 100%s %d\r\n", false);
    Page().AddLine(L"stamped\r\n", true);
    std::string filed = FiledAfterHeader();
    // In the 8-bit file, the accented e stays the single byte 0xE9, the Cyrillic letter becomes
    // "?", and "\r\n" becomes "\r\r\n".
    const std::string plain = "caf\xE9 ? 100%s %d\r\r\n";
    ASSERT_EQ(filed.compare(0, plain.size(), plain), 0) << filed;
    std::string stamped = filed.substr(plain.size());
    EXPECT_TRUE(std::regex_match(stamped, std::regex("[0-9]{2} [A-Za-z]+ [0-9]{4} - [0-9:]{8} stamped\r\r\n")))
        << stamped;
    // The view keeps the characters the file cannot hold.
    EXPECT_NE(std::wstring(Page().GetViewText().GetString()).find(L"caf\u00e9 \u0436"), std::wstring::npos);
}

TEST_F(LoggingPage, HeaderIsWrittenOnEveryStartEvenWithFileLoggingOff) {
    // Build, delete and build again: two starts give two headers. File logging stays off, so the
    // added line never reaches the file.
    Page();
    delete m_pPage;
    m_pPage = nullptr;
    Page().AddLine(L"shown only\r\n", true);
    EXPECT_EQ(Filed(), std::string(kHeader) + kHeader);
    EXPECT_NE(std::wstring(Page().GetViewText().GetString()).find(L"shown only"), std::wstring::npos);
}

TEST_F(LoggingPage, ExistingFileKeepsItsUnicodeEncoding) {
    // The folders are made by hand because the log must already exist when the page's constructor
    // writes its header.
    CreateDirectoryW((m_dir.path() + L"\\Zandrel").c_str(), nullptr);
    CreateDirectoryW((m_dir.path() + L"\\Zandrel\\Kelvane").c_str(), nullptr);
    CreateDirectoryW((m_dir.path() + L"\\Zandrel\\Kelvane\\log").c_str(), nullptr);
    // A daily log that already begins with the UTF-16LE mark is appended to as UTF-16 text, header
    // included, and "\n" is still written as "\r\n".
    ASSERT_TRUE(kvtest::WriteFileBytes(DailyLog(), "\xFF\xFE"));
    theApp.m_pSettings->m_iLogFile = 1;
    Page().AddLine(L"\u0436\n", false);
    const std::wstring expected = L"\uFEFF\r\r\nStart logging\r\r\n\r\r\n\u0436\r\n";
    EXPECT_EQ(Filed(), std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
}

TEST_F(LoggingPage, KindsDecideWhatIsShownAndFiled) {
    struct Row {
        const char* what;
        int logFile;
        bool driverDebug;
        bool debugBox;
        LPARAM kind;
        bool shown;
        bool filed;
        bool stamped;
    } rows[] = {
        {"ordinary, file logging off", 0, false, false, 0, true, false, true},
        {"ordinary, file logging on", 1, false, false, 0, true, true, true},
        {"ordinary, driver diagnostics force the file", 0, true, false, 0, true, true, true},
        {"unknown kind acts as ordinary", 1, false, false, 7, true, true, true},
        {"debug line, box clear", 1, false, false, 1, false, false, false},
        {"debug line, box ticked", 1, false, true, 1, true, true, true},
        {"file only, file logging off", 0, false, false, 2, false, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts a new page on a deleted file, so the file holds that row's header and at
        // most its one line.
        delete m_pPage;
        m_pPage = nullptr;
        DeleteFileW(DailyLog().c_str());
        theApp.m_pSettings->m_iLogFile = r.logFile;
        theApp.m_bDriverDebug = r.driverDebug;
        Page().m_bDebug = r.debugBox;

        LogLine line = {"Calibration", "Start 50%s"};
        // OnLogLine returns the kind it was given. Kind 0 is ordinary, 1 debug and 2 file only,
        // and 7 acts as ordinary. The line reads source, comma, blank, text, with "%s" kept as
        // written.
        EXPECT_EQ(Page().OnLogLine(WPARAM(&line), r.kind), r.kind);

        std::wstring view = Page().GetViewText().GetString();
        EXPECT_EQ(view.find(L"Calibration, Start 50%s\r\n") != std::wstring::npos, r.shown) << CStringA(view.c_str()).GetString();
        std::string filed = FiledAfterHeader();
        if (!r.filed) {
            EXPECT_EQ(filed, "");
            continue;
        }
        const std::string body = "Calibration, Start 50%s\r\r\n";
        ASSERT_GE(filed.size(), body.size());
        EXPECT_EQ(filed.substr(filed.size() - body.size()), body);
        std::string prefix = filed.substr(0, filed.size() - body.size());
        // Stamped lines carry a kStamp prefix; a file-only line has nothing before its text.
        EXPECT_EQ(std::regex_match(prefix, kStamp), r.stamped) << prefix;
        if (!r.stamped) {
            EXPECT_EQ(prefix, "");
        }
    }
}

TEST_F(LoggingPage, ViewIsEmptiedWholeWhenItPasses80000Characters) {
    Page().AddLine(CString(L'x', 80000), false);
    Page().AddLine(L"a\r\n", false);
    EXPECT_EQ(Page().GetViewText().GetLength(), 80003);  // 80000 is not more than 80000
    // The view held 80003 characters, more than 80000, so it is emptied whole before "b\r\n" is
    // added; nothing is trimmed.
    Page().AddLine(L"b\r\n", false);
    EXPECT_EQ(Page().GetViewText(), L"b\r\n");
}

TEST_F(LoggingPage, HiddenWordsSwitchDiagnosticsAndFileLogging) {
    // Letter keys arrive as WM_KEYDOWN with the upper-case letter as the key code, which is why
    // the words are typed in capitals.
    auto type = [this](const char* keys) {
        for (const char* k = keys; *k; ++k) {
            MSG msg = {};
            msg.message = WM_KEYDOWN;
            msg.wParam = WPARAM(*k);
            Page().PreTranslateMessage(&msg);
        }
    };
    type("KAZOOM");
    EXPECT_TRUE(theApp.m_bDriverDebug);
    type("KAZOOM");
    EXPECT_FALSE(theApp.m_bDriverDebug);
    // A doubled first letter breaks the match; the breaking key is not kept.
    type("KKAZOOM");
    EXPECT_FALSE(theApp.m_bDriverDebug);
    // A Shift press in the middle counts as a key.
    type("KAZ\x10OOM");
    EXPECT_FALSE(theApp.m_bDriverDebug);

    theApp.m_pSettings->m_iLogFile = 2;
    type("FROBNIK");
    // Typing the word steps file logging from 2 to 1, then from 1 to 0; the later word takes it
    // from 0 to 1.
    EXPECT_EQ(theApp.m_pSettings->m_iLogFile, 1);
    type("FROBNIK");
    EXPECT_EQ(theApp.m_pSettings->m_iLogFile, 0);
    // Both words are followed at once: the debug word's buffer does not break the other.
    type("KAFROBNIK");
    EXPECT_EQ(theApp.m_pSettings->m_iLogFile, 1);
}

TEST_F(LoggingPage, LineSentFromAWorkerThreadReachesTheWindow) {
    theApp.m_pSettings->m_iLogFile = 1;
    Page().AddLine(L"before the window\r\n", false);
    // The page gets a window inside a sheet, and the text added before the window existed must
    // carry over into its edit box.
    CPropertySheet sheet(L"Kelvane test");
    sheet.AddPage(&Page());
    ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE));
    ASSERT_NE(Page().m_hWnd, nullptr);
    HWND page = Page().m_hWnd;

    // The results live in a shared block, so a worker still running after a timeout writes to
    // memory that stays valid.
    auto results = std::make_shared<std::array<LRESULT, 2>>();
    results->fill(-1);
    // The user-interface thread keeps its queue running while the worker sends.
    ASSERT_TRUE(RunServed(
        [page, results] {
            // The LogLine lives on the worker's stack; SendMessage waits until the page has
            // handled it, so the pointer stays valid.
            LogLine shown = {"Calibration", "Start"};
            (*results)[0] = ::SendMessageW(page, UWM_LOG_LINE, WPARAM(&shown), 0);
            LogLine fileOnly = {"BOINC RPC", "raw"};
            (*results)[1] = ::SendMessageW(page, UWM_LOG_LINE, WPARAM(&fileOnly), 2);
        },
        [] {
            // PeekMessage also runs messages sent from other threads, so this loop serves the
            // worker's sends.
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }));
    // Each send returns the kind it carried: 0 for the ordinary line, 2 for the file-only line.
    EXPECT_EQ((*results)[0], 0);
    EXPECT_EQ((*results)[1], 2);

    wchar_t text[512] = {};
    GetDlgItemTextW(page, IDC_LOGGING_EDIT, text, 512);
    std::wstring shown = text;
    EXPECT_EQ(shown.find(L"before the window\r\n"), 0u) << CStringA(text).GetString();
    EXPECT_NE(shown.find(L"Calibration, Start\r\n"), std::wstring::npos) << CStringA(text).GetString();
    // The file-only line reaches the log file but not the edit box.
    EXPECT_EQ(shown.find(L"raw"), std::wstring::npos);
    std::string filed = Filed();
    EXPECT_NE(filed.find("Calibration, Start\r\r\n"), std::string::npos);
    EXPECT_NE(filed.find("BOINC RPC, raw\r\r\n"), std::string::npos);

    sheet.DestroyWindow();
    EXPECT_TRUE(theApp.m_bExitThreads);  // destroying the page ends the worker threads
}

// A wrong-typed profile value read on any thread: its default, and one line on the page.
TEST_F(LoggingPage, WrongTypedProfileValueReadOnAWorkerThreadIsNamedOnceOnThePage) {
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
    // Earlier reports are cleared because a value is named only once.
    ProfileTypeReport().Clear();
    const CString general = theApp.GetProfileRootPath() + L"\\general";
    // Three bytes are stored as REG_BINARY where a number is read.
    const BYTE bytes[3] = {1, 2, 3};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, general, L"kvtest_number", REG_BINARY, bytes, sizeof(bytes)),
              ERROR_SUCCESS);
    // AtExit runs when the test leaves, including an early ASSERT return, and removes the test
    // profile; unset clears the page pointer the same way.
    kvtest::AtExit restore([] { kvtest::RemoveTestProfile(); });
    CPropertySheet sheet(L"Kelvane test");
    sheet.AddPage(&Page());
    ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE));
    theApp.m_pDlgLogging = &Page();
    kvtest::AtExit unset([] { theApp.m_pDlgLogging = nullptr; });

    auto read = std::make_shared<std::array<int, 2>>();
    read->fill(0);
    ASSERT_TRUE(RunServed(
        [read] {
            // Both reads run on the worker, and each gets the default 17.
            for (int& value : *read) value = theApp.GetProfileInt(L"general", L"kvtest_number", 17);
        },
        kvtest::Pump));
    EXPECT_EQ((*read)[0], 17);
    EXPECT_EQ((*read)[1], 17);

    wchar_t text[1024] = {};
    GetDlgItemTextW(Page().m_hWnd, IDC_LOGGING_EDIT, text, 1024);
    const std::wstring shown = text;
    const std::wstring line = L"Profile, general/kvtest_number holds binary data where a number belongs; the default is used\r\n";
    const size_t at = shown.find(line);
    EXPECT_NE(at, std::wstring::npos) << CStringA(text).GetString();
    // A second match after the first would mean the second read was reported too.
    EXPECT_EQ(shown.find(line, at + 1), std::wstring::npos) << "reported once";
    sheet.DestroyWindow();
}

TEST(UserDataFolder, GivenFolderLosesOneBackslashOtherwiseTheProgramFolderIsMade) {
    // Exactly one trailing backslash is removed; a path without one comes back unchanged.
    EXPECT_EQ(GetUserDataFolder(L"C:\\somewhere\\"), L"C:\\somewhere");
    EXPECT_EQ(GetUserDataFolder(L"C:\\somewhere"), L"C:\\somewhere");

    CString folder = GetUserDataFolder(L"");
    std::wstring f = folder.GetString();
    // 16 is the length of "\Zandrel\Kelvane": two backslashes and two seven-letter names.
    ASSERT_GE(f.size(), 16u);
    EXPECT_EQ(f.substr(f.size() - 16), L"\\Zandrel\\Kelvane");
    EXPECT_TRUE(kvtest::FileExists(f));
    // With an empty argument, the folder that is made also becomes the current directory, compared
    // here without regard to case.
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(_wcsicmp(cwd, f.c_str()), 0) << CStringA(cwd).GetString();
    // Leaves that folder so it can be removed later.
    SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
}

}  // namespace
