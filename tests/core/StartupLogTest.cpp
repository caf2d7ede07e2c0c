/*
 * Checks the startup log kept under the per-user application-data folder. RotateStartupLog must
 * run first: it sets g_szStartupLogName, shifts the older files along (current to 1, 1 to 2, with
 * the oldest dropped) and opens a fresh current file. WriteStartupLog then appends time-stamped
 * lines as UTF-16 with a byte-order mark. The fixture redirects the application-data folder to a
 * temporary folder and clears the log name after each test, so every test starts before any
 * rotation.
 */
#include <gtest/gtest.h>

#include "core/AppFiles.h"
#include "core/StartupLog.h"
#include "tests/common/TestSupport.h"

#include <regex>
#include <string>

namespace {

using kvtest::TempDir;

// Points the per-user folders at a temporary application-data folder for one test.
class StartupLogTest : public ::testing::Test {
protected:
    void SetUp() override { SetUserAppDataFolderOverride(m_appData.path().c_str()); }
    void TearDown() override {
        // Clearing the name puts the log back into its state before rotation, so later tests start
        // from there.
        g_szStartupLogName[0] = 0;
        SetUserAppDataFolderOverride(nullptr);
    }
    // The suffix ".log" names the current file, and "1.log" or "2.log" name the older ones.
    std::wstring LogFile(const wchar_t* suffix) const {
        return m_appData.path() + L"\\Zandrel\\Kelvane\\log\\Kelvane Startup" + suffix;
    }
    // The file's text after its byte-order mark; fails the test when the mark is missing.
    std::wstring Text(const wchar_t* suffix) const {
        // Checks for the FF FE mark of little-endian UTF-16 and reads the rest as 2-byte wchar_t
        // units. A trailing odd byte is dropped by the division.
        std::string bytes = kvtest::ReadFileBytes(LogFile(suffix));
        EXPECT_GE(bytes.size(), 2u);
        if (bytes.size() < 2) return std::wstring();
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "byte-order mark";
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    TempDir m_appData;
};

// Every entry gets a "dd/dd/dddd, dd:dd:dd -- " stamp, and rotation writes the version line first.
// Each line feed is turned into CR LF even when a CR is already in front of it, so "1033\r\n" ends
// up as "\r\r\n".
TEST_F(StartupLogTest, FirstLineFormatAndLineFeedsBecomeCrLf) {
    RotateStartupLog();
    EXPECT_EQ(std::wstring(g_szStartupLogName), LogFile(L".log"));
    WriteStartupLog(L"Language: 1033\r\n", false);
    WriteStartupLog(L"two\nlines", false);
    std::wstring text = Text(L".log");
    std::wregex pattern(
        L"\\d\\d/\\d\\d/\\d{4}, \\d\\d:\\d\\d:\\d\\d -- Startup: Kelvane Version: 7\\.78\r\r\n"
        L"\\d\\d/\\d\\d/\\d{4}, \\d\\d:\\d\\d:\\d\\d -- Language: 1033\r\r\n"
        L"\\d\\d/\\d\\d/\\d{4}, \\d\\d:\\d\\d:\\d\\d -- two\r\nlines");
    EXPECT_TRUE(std::regex_match(text, pattern)) << CStringA(text.c_str()).GetString();
}

// After four starts only three files exist, newest first: .log holds start 4, 1.log holds start 3
// and 2.log holds start 2. No 3.log is ever made.
TEST_F(StartupLogTest, ThreeGenerationsNewestFirstAndTheFourthStartDropsTheOldest) {
    for (int start = 1; start <= 4; ++start) {
        RotateStartupLog();
        WriteStartupLog((L"start " + std::to_wstring(start) + L"\r\n").c_str(), false);
    }
    EXPECT_NE(Text(L".log").find(L"start 4"), std::wstring::npos);
    EXPECT_NE(Text(L"1.log").find(L"start 3"), std::wstring::npos);
    EXPECT_NE(Text(L"2.log").find(L"start 2"), std::wstring::npos);
    EXPECT_EQ(Text(L".log").find(L"start 3"), std::wstring::npos) << "each start recreates its file";
    EXPECT_FALSE(kvtest::FileExists(LogFile(L"3.log")));
}

// The handle shares reading and writing but not deletion, so renaming the current file fails.
// Rotation still moves 1.log to 2.log, then truncates and rewrites the current file in place.
TEST_F(StartupLogTest, ARenameThatFailsIsSkippedAndTheCurrentFileIsRecreatedInPlace) {
    RotateStartupLog();
    WriteStartupLog(L"first start\r\n", false);
    RotateStartupLog();
    WriteStartupLog(L"second start\r\n", false);
    // Another program holds the current log open (reading and writing allowed, no delete).
    HANDLE held = CreateFileW(LogFile(L".log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RotateStartupLog();
    WriteStartupLog(L"third start\r\n", false);
    CloseHandle(held);
    std::wstring current = Text(L".log");
    EXPECT_NE(current.find(L"third start"), std::wstring::npos);
    EXPECT_EQ(current.find(L"second start"), std::wstring::npos);
    // The 1 file moved on to 2 all the same.
    EXPECT_NE(Text(L"2.log").find(L"first start"), std::wstring::npos);
}

TEST_F(StartupLogTest, ProfilePathOutsideTheAnsiCodePageStillWorks) {
    TempDir other;
    // Greek, Cyrillic and CJK characters in the folder name check that paths go through the wide
    // API and not the ANSI code page.
    std::wstring base = other.path() + L"\\\u03A9\u043C\u4E2D";
    CreateDirectoryW(base.c_str(), nullptr);
    SetUserAppDataFolderOverride(base.c_str());
    RotateStartupLog();
    WriteStartupLog(L"\u4E2D\u6587\r\n", false);
    std::string bytes = kvtest::ReadFileBytes(base + L"\\Zandrel\\Kelvane\\log\\Kelvane Startup.log");
    ASSERT_GT(bytes.size(), 2u);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(L"\u4E2D\u6587\r\r\n"), std::wstring::npos);
    // This test swapped the override by itself, so it clears the log name here as well.
    g_szStartupLogName[0] = 0;
}

TEST_F(StartupLogTest, NothingIsWrittenBeforeTheRotation) {
    // With no rotation yet, the log name is empty, so the write creates no file.
    WriteStartupLog(L"too early\r\n", true);
    EXPECT_FALSE(kvtest::FileExists(LogFile(L".log")));
}

}  // namespace

namespace {
// Without an override, the shell's folder must exist. Find is case-sensitive and checks for the
// lower-case fallback path.
TEST(UserFolders, TheShellsApplicationDataFolderIsUsedWithoutOverride) {
    SetUserAppDataFolderOverride(nullptr);
    CString folder = GetUserAppDataFolder();
    EXPECT_NE(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES) << CStringA(folder).GetString();
    EXPECT_EQ(folder.Find(L"documents and settings"), -1) << "the fallback answered";
}
}  // namespace
