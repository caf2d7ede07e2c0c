/*
 * Tests of the application object: its field values after a fresh start and an exit after a start
 * that created nothing, each checked in a child copy of this program, and `DeleteFiles`, which
 * removes old files of a data subfolder and counts recent ones. The child tests skip themselves
 * unless the environment variable set by `RunInFreshProcess` is present, and the parent test
 * passes only if both children exit with 0. The `DeleteFiles` fixture points the settings object's
 * log folder and the user data folder at temporary folders and starts a startup log, whose text
 * the tests then search for the lines `DeleteFiles` writes.
 */
#include <gtest/gtest.h>

#include "core/AppFiles.h"
#include "core/StartupLog.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "framework/App.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace {

using kvtest::TempDir;

// Its presence, whatever its value, marks a process started by RunInFreshProcess.
const wchar_t kChildVar[] = L"KV_APP_CHILD";

// Runs one test of this program in a fresh process, where theApp is still untouched by
// the other tests; returns its exit code.
DWORD RunInFreshProcess(const wchar_t* test) {
    // CreateProcessW with a null environment copies the parent's, so the variable is set just for
    // the start and removed at once, keeping it out of this process's later children.
    SetEnvironmentVariableW(kChildVar, L"1");
    std::wstring exe = AfxGetModulePath().str();
    std::wstring cmd = L"\"" + exe + L"\" --gtest_filter=" + test;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The executable is quoted as the first token because its path may contain spaces.
    BOOL started = CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(kChildVar, nullptr);
    if (!started) return DWORD(-1);
    // A whole start and end of the test program.
    DWORD code = DWORD(-1);
    // A hung child is ended after 120 s and reported as DWORD(-1), which fails the comparison with
    // 0.
    if (WaitForSingleObject(pi.hProcess, 2 * kvtest::kWaitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, kvtest::kWaitMs);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// With a zero-size buffer the call returns the needed size when the variable exists (2 for "1")
// and 0 when it does not.
bool InChild() { return GetEnvironmentVariableW(kChildVar, nullptr, 0) > 0; }

TEST(AppObjectChild, FreshStartValues) {
    if (!InChild()) GTEST_SKIP() << "runs in its own process";
    const CZandrelCpuApp& a = theApp;
    EXPECT_FALSE(a.m_bExitThreads);
    EXPECT_FALSE(a.m_bRestart);
    EXPECT_FALSE(a.m_bRestartAsAdmin);
    EXPECT_FALSE(a.m_bDriverRegulates);
    EXPECT_FALSE(a.m_bDriverW7);
    EXPECT_FALSE(a.m_bRpcThreadBusy);
    EXPECT_EQ(a.m_iRestartTab, 0);
    EXPECT_EQ(a.m_iCpuPercentage, 0);
    for (const auto& p : a.m_iGpuPercentage) EXPECT_EQ(p, 100);
    EXPECT_EQ(a.m_iGpuPercentageSpare, 100);
    EXPECT_EQ(a.m_iGpuPercentageAverage, 100);
    EXPECT_EQ(a.m_iGpuPercentageLowest, 100);
    EXPECT_EQ(a.m_iGpuLimitMin, 1);
    EXPECT_EQ(a.m_iGpuLimitMax, 100);
    EXPECT_DOUBLE_EQ(a.m_dGpuRegulatorGain, 0.05);
    for (double d : a.m_dGpuRegulator) EXPECT_DOUBLE_EQ(d, 50.0);
    for (const auto& s : a.m_iBoincBusSlots) EXPECT_EQ(s, -1);
    for (const auto& r : a.m_bCpuThreadRunning) EXPECT_FALSE(r);
    EXPECT_EQ(a.m_iRebuildInterval, 60);
    EXPECT_TRUE(a.m_bHistoryLoading);
    EXPECT_TRUE(a.m_bDriverListReset);
    EXPECT_EQ(a.m_iCpuThreads, 0);
    EXPECT_EQ(a.m_iGpuThreads, 0);
    EXPECT_EQ(a.m_hInstanceMutex, nullptr);
    // Gathered as void pointers so one loop checks pointers of different types.
    const void* pointers[] = {a.m_pSystemDriver, a.m_pMultiLanguage, a.m_pTranslation, a.m_pThreadProcess,
                              a.m_pThreadRpc, a.m_pAboutDlg, a.m_pSettings, a.m_pCpuId, a.m_pProcessor,
                              a.m_pDlgGeneralFloat, a.m_pDlgMain, a.m_pDlgTemperature, a.m_pDlgPrograms,
                              a.m_pDlgLogging, a.m_pDlgGraphic, a.m_pDlgExpert, a.m_pDlgBoinc, a.m_pDlgExtern,
                              a.m_pDlgGeneral, a.m_pDlgPreference, a.m_pDlgUpdate, a.m_pDlgPci, a.m_pBoinc,
                              a.m_pGpu, a.m_pNvidia, a.m_pAmdAdl, a.m_pDlgGraphicScalable[0],
                              a.m_pDlgGraphicScalable[1], a.m_pDlgMail, a.m_pDlgColorFloater, a.m_pDlgColor,
                              a.m_pTemperature, a.m_RemoteStatus.m_pStatus, a.m_RemoteStatus.m_pPort};
    for (const void* p : pointers) EXPECT_EQ(p, nullptr);
    for (const auto* t : a.m_pThreadRegulatorCpu) EXPECT_EQ(t, nullptr);
    for (const auto* t : a.m_pThreadRegulatorGpu) EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(a.m_strRemoteStatus.IsEmpty() && a.m_strRemotePort.IsEmpty());
    EXPECT_TRUE(g_strDriverLog.IsEmpty() && g_strDriverMessage.IsEmpty());
    // Both names of the driver's dump switch are the one field.
    EXPECT_EQ(&theApp.m_bDriverRecording, &theApp.m_bDriverDumpOn);
}

TEST(AppObjectChild, ExitAfterAStartThatCreatedNothing) {
    if (!InChild()) GTEST_SKIP() << "runs in its own process";
    // Set before ExitInstance, which then runs with profile calls directed at the registry key.
    theApp.SetRegistryKey(L"Zandrel");
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_TRUE(theApp.m_bExitThreads);
    // No restart was asked, so none ran (a restart stores the tab to reopen).
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"rebootTab", 12345), 12345);
}

// Exit code 0 means the child's one selected test passed; a failed start or a timeout gives
// DWORD(-1).
TEST(AppObject, FreshObjectAndEmptyExit) {
    EXPECT_EQ(RunInFreshProcess(L"AppObjectChild.FreshStartValues"), 0u);
    EXPECT_EQ(RunInFreshProcess(L"AppObjectChild.ExitAfterAStartThatCreatedNothing"), 0u);
}

// Files of set ages in <data folder>\crash\ with the data folder moved into a temporary
// folder through the settings object.
class DeleteFilesTest : public ::testing::Test {
protected:
    // The working directory is saved because SetUp or the code under test may change it; TearDown
    // restores it.
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, m_cwd);
        m_saved = theApp.m_pSettings;
        m_settings.m_strLogFolder = m_base.path().c_str();
        theApp.m_pSettings = &m_settings;
        m_folder = m_base.path() + L"\\Zandrel\\Kelvane\\crash\\";
        // Called before the crash folder is made, since CreateDirectoryW creates only the last
        // level of a path.
        m_settings.GetDataFolder();
        CreateDirectoryW(m_folder.c_str(), nullptr);
        SetUserAppDataFolderOverride(m_appData.path().c_str());
        // Starts the startup log in m_appData, which StartupLogText reads and which goes with the
        // fixture.
        RotateStartupLog();
    }
    void TearDown() override {
        theApp.m_pSettings = m_saved;
        // Empties the log name so later code does not write to the removed temporary folder.
        g_szStartupLogName[0] = 0;
        SetUserAppDataFolderOverride(nullptr);
        SetCurrentDirectoryW(m_cwd);
    }
    // A file whose last write lies ageSeconds in the past.
    std::wstring Make(const wchar_t* name, LONGLONG ageSeconds) {
        std::wstring path = m_folder + name;
        kvtest::WriteFileBytes(path, "dump");
        kvtest::SetFileAgeSeconds(path, ageSeconds);
        return path;
    }
    std::wstring StartupLogText() const {
        std::string bytes = kvtest::ReadFileBytes(g_szStartupLogName);
        // The first two bytes are skipped and the rest read as UTF-16 units; an odd trailing byte
        // is dropped, and a file of two bytes or fewer gives an empty text.
        return bytes.size() > 2 ? std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2)
                                : std::wstring();
    }

    wchar_t m_cwd[MAX_PATH] = {};
    TempDir m_base, m_appData;
    CXml m_settings;
    // The settings pointer that was in place before, put back by TearDown.
    CXml* m_saved = nullptr;
    std::wstring m_folder;
};

TEST_F(DeleteFilesTest, RemovesOldFilesAndCountsThoseOfTheLast12Hours) {
    const LONGLONG hour = 3600, day = 24 * hour;
    std::wstring recent = Make(L"recent.dmp", 1 * hour);
    std::wstring nearly = Make(L"nearly12h.dmp", 12 * hour - 60);
    std::wstring exactly = Make(L"exactly12h.dmp", 12 * hour);
    std::wstring kept = Make(L"13days.dmp", 13 * day);
    std::wstring old = Make(L"15days.dmp", 15 * day);
    CreateDirectoryW((m_folder + L"sub").c_str(), nullptr);

    // 1209600 s is 14 days: the 15-day file goes and the 13-day one stays. Only files younger than
    // 12 hours count, here recent and nearly12h, so the one exactly 12 hours old stays uncounted;
    // the subfolder is left alone.
    EXPECT_EQ(theApp.DeleteFiles(L"\\crash\\", 1209600), 2);
    EXPECT_TRUE(kvtest::FileExists(recent) && kvtest::FileExists(nearly) && kvtest::FileExists(exactly));
    EXPECT_TRUE(kvtest::FileExists(kept));
    EXPECT_FALSE(kvtest::FileExists(old));
    EXPECT_TRUE(kvtest::FileExists(m_folder + L"sub"));
    std::wstring log = StartupLogText();
    // The folder line carries the search pattern built from the crash folder.
    EXPECT_NE(log.find(L"DeleteFiles in folders:" + m_folder + L"*.*\r\r\n"), std::wstring::npos);
    EXPECT_NE(log.find(L"Delete:" + old + L"\r\r\n"), std::wstring::npos) << CStringA(log.c_str()).GetString();
}

TEST_F(DeleteFilesTest, EveryOldFileIsLoggedAndOnlyThoseThatStayAreCounted) {
    std::wstring young = Make(L"young.dmp", 60);
    std::wstring stuck = Make(L"stuck.dmp", 60);
    // Held open without delete sharing: its removal fails, so it stays and still counts.
    HANDLE held = CreateFileW(stuck.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Held without any sharing: it cannot be opened at all, so it is neither removed nor counted.
    std::wstring locked = Make(L"locked.dmp", 60);
    HANDLE exclusive = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);

    // With a limit of 0 every file is old: young goes, stuck fails to go and is counted, locked is
    // skipped, so the count is 1.
    EXPECT_EQ(theApp.DeleteFiles(L"\\crash\\", 0), 1);
    CloseHandle(held);
    CloseHandle(exclusive);
    EXPECT_FALSE(kvtest::FileExists(young));
    EXPECT_TRUE(kvtest::FileExists(stuck));
    EXPECT_TRUE(kvtest::FileExists(locked));
    std::wstring log = StartupLogText();
    EXPECT_NE(log.find(L"Delete:" + young + L"\r\r\n"), std::wstring::npos);
    EXPECT_NE(log.find(L"Delete:" + stuck + L"\r\r\n"), std::wstring::npos) << "removed or not, the same line";
    // A file that cannot be opened does not even get its "Delete:" line.
    EXPECT_EQ(log.find(L"Delete:" + locked), std::wstring::npos);
}

// A subfolder that does not exist gives a count of 0 rather than an error.
TEST_F(DeleteFilesTest, AMissingFolderCountsNothing) {
    EXPECT_EQ(theApp.DeleteFiles(L"\\nothing-here\\", 0), 0);
}

}  // namespace
