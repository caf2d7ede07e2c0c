/*
 * Tests of the crash handler by crashing a child copy of this program. `RunCrashingChild` starts
 * the program with only `CrashChild.Run` selected, passing the crash mode and a temporary data
 * folder in environment variables. The child installs the handler and crashes. The handler writes
 * a dump and restarts the program, and the restarted copy, seeing the mode "restarted", only
 * records whether it was started hidden. The parent then collects the child's exit code, the dumps
 * in the crash folder and that marker, and checks them for each crash mode.
 */
#include <gtest/gtest.h>

#include "core/AppFiles.h"
#include "core/CrashHandler.h"
#include "framework/App.h"
#include "tests/common/TestSupport.h"

#include <regex>
#include <stdexcept>
#include <string>

namespace {

using kvtest::TempDir;

const wchar_t kModeVar[] = L"KV_CRASH_CHILD";
const wchar_t kDirVar[] = L"KV_CRASH_DIR";
const wchar_t kChildFilter[] = L"--gtest_filter=CrashChild.Run";

// An empty result covers both a missing variable and a value of 1024 characters or more, for which
// the call returns the needed size instead.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

// The child side: installs the handler with no wait and crashes the way the parent asks;
// restarted by the handler, it writes a marker and ends.
TEST(CrashChild, Run) {
    std::wstring mode = Env(kModeVar), dir = Env(kDirVar);
    if (mode.empty()) GTEST_SKIP() << "runs only as a child of the crash tests";
    SetUserAppDataFolderOverride(dir.c_str());
    if (mode == L"restarted") {
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        GetStartupInfoW(&si);
        // Hidden only when the starter both set STARTF_USESHOWWINDOW and asked for SW_HIDE.
        bool hidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE;
        kvtest::WriteFileBytes(dir + L"\\restarted.txt", hidden ? "hidden" : "shown");
        return;
    }
    // No waiting, a small dump, and restart arguments that run only this test again.
    SetCrashDumpWait(0);
    SetCrashDumpFullMemory(false);
    SetCrashRestartArguments(kChildFilter);
    // The restarted process inherits this and only writes its marker.
    SetEnvironmentVariableW(kModeVar, L"restarted");
    ASSERT_TRUE(InstallCrashHandler());
    if (mode == L"null") {
        // A library installs its own filter later; the periodic re-assert takes ours back.
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { ExitProcess(77); });
        // Exit code 78 tells the parent the re-assert did not report taking the filter back.
        if (!ReassertCrashHandler()) ExitProcess(78);
        // Through volatile, the store to address 0 stays in the code and faults.
        volatile uintptr_t address = 0;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (mode == L"throw") {
        // Nothing catches this, because the parent passes --gtest_catch_exceptions=0.
        throw std::runtime_error("nobody catches this");
    }
    // Reached only when the mode caused no crash.
    ADD_FAILURE() << "still running after the crash";
}

// What the parent sees of one child: its exit code, the name and first four bytes of the last dump
// found, the number of dumps, and the restarted copy's marker.
struct ChildResult {
    DWORD exitCode = 0;
    std::wstring dumpName;
    std::string dumpHead;
    int dumpCount = 0;
    std::string marker;
};

ChildResult RunCrashingChild(const wchar_t* mode) {
    // The temporary folder, the child's data folder, lives until the results have been read and is
    // removed on return.
    TempDir dir;
    ChildResult result;
    SetEnvironmentVariableW(kModeVar, mode);
    SetEnvironmentVariableW(kDirVar, dir.path().c_str());
    std::wstring exe = AfxGetModulePath().str();
    std::wstring cmd = L"\"" + exe + L"\" " + kChildFilter + L" --gtest_catch_exceptions=0";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // Removed right after the start so this process and its later children do not see them.
    SetEnvironmentVariableW(kModeVar, nullptr);
    SetEnvironmentVariableW(kDirVar, nullptr);
    EXPECT_TRUE(started);
    if (!started) return result;
    // The child writes a small dump, but a crash under Wine on a loaded machine still
    // takes minutes: a generous bound.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 300000), WAIT_OBJECT_0);
    // This is the crashed child's code, not the restarted copy's.
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    std::wstring marker = dir.file(L"restarted.txt");
    // The restarted child writes its word in one go; wait for the word itself, which
    // comes after a whole start of the test program.
    kvtest::WaitFor([&] {
        result.marker = kvtest::ReadFileBytes(marker);
        return !result.marker.empty();
    }, 2 * kvtest::kWaitMs);

    // The crash folder lies below the data folder that the child was given.
    std::wstring crash = dir.path() + L"\\Zandrel\\Kelvane\\crash\\";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((crash + L"*.dmp").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            ++result.dumpCount;
            result.dumpName = fd.cFileName;
            // The first four bytes only; a shorter file gives a shorter string.
            result.dumpHead = kvtest::ReadFileBytes(crash + fd.cFileName).substr(0, 4);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    return result;
}

TEST(CrashHandler, DumpNameCarriesVersionAndUtcTime) {
    TempDir dir;
    SetUserAppDataFolderOverride(dir.path().c_str());
    SYSTEMTIME before;
    GetSystemTime(&before);
    // Getting the path also creates the crash folder, which is checked below.
    std::wstring path = GetCrashDumpPath().str();
    // The override is dropped at once so no later test writes into this folder.
    SetUserAppDataFolderOverride(nullptr);
    std::wstring folder = dir.path() + L"\\Zandrel\\Kelvane\\crash\\";
    EXPECT_TRUE(kvtest::FileExists(folder)) << "the crash folder is created";
    // ASSERT because the substr below only makes sense when the path starts with the folder.
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0);
    std::wstring name = path.substr(folder.size());
    EXPECT_TRUE(std::regex_match(name, std::wregex(L"Kelvane_778_\\d\\d-\\d\\d-\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.dmp")))
        << CStringA(name.c_str()).GetString();
    wchar_t year[8];
    // The year is taken from UTC system time, matching the dddd group of the pattern.
    swprintf(year, 8, L"-%04d_", before.wYear);
    EXPECT_NE(name.find(year), std::wstring::npos);
}

TEST(CrashHandler, CrashesWriteOneDumpAndRestartTheProgramHidden) {
    struct Row {
        const wchar_t* mode;
        const char* what;
    };
    // Each row crashes one child; its text names the case in any failure message.
    const Row rows[] = {
        {L"null", "access violation after another filter was installed and ours re-asserted"},
        {L"throw", "uncaught C++ exception"},
    };
    for (const Row& r : rows) {
        ChildResult c = RunCrashingChild(r.mode);
        EXPECT_NE(c.exitCode, 0u) << r.what;
        EXPECT_NE(c.exitCode, 77u) << r.what << ": the other filter handled the crash";
        EXPECT_NE(c.exitCode, 78u) << r.what << ": the replacement went unnoticed";
        EXPECT_EQ(c.dumpCount, 1) << r.what;
        EXPECT_EQ(c.dumpHead, "MDMP") << r.what;
        EXPECT_EQ(c.dumpName.rfind(L"Kelvane_778_", 0), 0u) << r.what;
        EXPECT_EQ(c.marker, "hidden") << r.what << ": the restarted program did not report";
    }
}

}  // namespace
