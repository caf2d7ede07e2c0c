// The real program throttles a real busy helper in user mode and is ended in the ways a
// machine ends it: a forced kill, the end of the session, a crash. Afterwards, no
// thread of the helper may stay suspended (after a kill: once the next start has run).
#include <gtest/gtest.h>

#include "core/AppFiles.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

const wchar_t kProfile[] = L"Software\\Zandrel\\Kelvane";

std::wstring BinFolder() {
    wchar_t buf[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KV_BIN_DIR", buf, MAX_PATH) == 0) return kvtest::ProgramFolder();
    std::wstring s = buf;
    if (!s.empty() && s[0] == L'/') {  // a Unix path from ctest, seen through drive Z
        for (auto& c : s)
            if (c == L'/') c = L'\\';
        s = L"Z:" + s;
    }
    return s;
}

void SetProfileString(const wchar_t* name, const std::wstring& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kProfile) + L"\\settings").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void SetProfileInt(const wchar_t* name, DWORD value, const wchar_t* section = L"settings") {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kProfile) + L"\\" + section).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// The helper's threads whose suspend count others hold above zero.
int SuspendedThreads(DWORD pid) {
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != pid) continue;
        HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID);
        if (!h) continue;
        const DWORD before = SuspendThread(h);
        if (before != DWORD(-1)) {
            ResumeThread(h);
            if (before > 0) ++n;
        }
        CloseHandle(h);
    }
    CloseHandle(snap);
    return n;
}

// Waits up to seconds for the condition.
bool WaitSeconds(const std::function<bool()>& cond, int seconds) { return kvtest::WaitFor(cond, DWORD(seconds) * 1000); }

// True when every top window of the process answered (none, when it has none).
bool SendToTopWindows(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam) {
    struct Target {
        DWORD pid;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int sent, answered;
    } t = {pid, message, wParam, lParam, 0, 0};
    EnumWindows(
        [](HWND hwnd, LPARAM l) -> BOOL {
            auto* t = reinterpret_cast<Target*>(l);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            DWORD_PTR result = 0;
            if (owner != t->pid) return TRUE;
            ++t->sent;
            if (SendMessageTimeoutW(hwnd, t->message, t->wParam, t->lParam, SMTO_BLOCK, kvtest::kWaitMs, &result))
                ++t->answered;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&t));
    return t.sent > 0 && t.answered == t.sent;
}

// The crash dumps in the per-user folder, where the crash handler writes them.
int CrashDumps() {
    const std::wstring folder = GetUserProgramFolder(L"\\crash\\").GetString();
    int n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*.dmp").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileW(find, &fd));
    FindClose(find);
    return n;
}

void EndEveryKelvane() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        if (lstrcmpiW(pe.szExeFile, L"Kelvane.exe") != 0) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID)) {
            TerminateProcess(p, 9);
            WaitForSingleObject(p, kvtest::kWaitMs);
            CloseHandle(p);
        }
    }
    CloseHandle(snap);
}

class ProgramEnding : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // User mode: without the driver service the program's own regulators throttle.
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (scm) {
            if (SC_HANDLE s = OpenServiceW(scm, L"heatprobe", SERVICE_STOP | DELETE)) {
                SERVICE_STATUS status;
                ControlService(s, SERVICE_CONTROL_STOP, &status);
                DeleteService(s);
                CloseServiceHandle(s);
            }
            CloseServiceHandle(scm);
        }
    }
    void SetUp() override {
        kvtest::RemoveTestProfile();
        RegDeleteTreeW(HKEY_CURRENT_USER, kProfile);
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        // Without the service the program would wait out its two 10 s tries to start it.
        SetEnvironmentVariableW(L"KV_DRIVER_RETRY_MS", L"0");
        ASSERT_TRUE(m_helper.ok());
        // The helper is the one program in the list, held at the lowest run percentage.
        SetProfileString(L"process-a", m_helper.name());
        SetProfileString(L"dutymin", L"1");
        SetProfileString(L"dutymax", L"1");
        SetProfileInt(L"autoactive", 1);
        // The update reminder would hold each start in its dialog for 60 s before the
        // control loop runs.
        SetProfileInt(L"updatecount", 0, L"general");
    }
    void TearDown() override {
        EndEveryKelvane();
        RegDeleteTreeW(HKEY_CURRENT_USER, kProfile);
    }

    bool StartKelvane(PROCESS_INFORMATION& pi) {
        std::wstring exe = BinFolder() + L"\\Kelvane.exe";
        std::wstring cmd = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, BinFolder().c_str(), &si,
                              &pi) != 0;
    }
    static void Kill(PROCESS_INFORMATION& pi) {
        TerminateProcess(pi.hProcess, 9);
        // Until it has ended it may still suspend, and a next start would be a second instance.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kvtest::kWaitMs), WAIT_OBJECT_0) << "the killed program did not end";
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Started, and seen holding the helper.
    void StartThrottling(PROCESS_INFORMATION& pi) {
        ASSERT_TRUE(StartKelvane(pi));
        ASSERT_TRUE(WaitSeconds([&] { return SuspendedThreads(m_helper.pid()) > 0; }, 180))
            << "the program never throttled the helper";
    }
    // No thread of the helper seen suspended in 25 samples in a row that span 5 s: more
    // than a regulator's whole duty cycle (about 1.5 s), in which one that went on would
    // suspend again.
    bool StaysReleased(int seconds) {
        int quiet = 0;
        ULONGLONG since = 0;
        return WaitSeconds(
            [&] {
                if (SuspendedThreads(m_helper.pid()) != 0) {
                    quiet = 0;
                    return false;
                }
                if (quiet++ == 0) since = GetTickCount64();
                return quiet >= 25 && GetTickCount64() - since >= 5000;
            },
            seconds);
    }

    BusyProcess m_helper{2};
};

TEST_F(ProgramEnding, AfterAForcedKillTheNextStartResumesTheHelper) {
    // A kill lands while the helper is suspended (it is, 99 % of the time; try again when not).
    PROCESS_INFORMATION pi{};
    bool leftSuspended = false;
    for (int attempt = 0; attempt < 5 && !leftSuspended; ++attempt) {
        StartThrottling(pi);
        if (HasFatalFailure()) return;
        WaitSeconds([&] { return SuspendedThreads(m_helper.pid()) > 0; }, 60);
        Kill(pi);
        leftSuspended = SuspendedThreads(m_helper.pid()) > 0;
    }
    ASSERT_TRUE(leftSuspended) << "no kill landed while the helper was held";
    // The next start, with throttling off, resumes what the killed one held.
    SetProfileInt(L"autoactive", 0);
    SetProfileString(L"dutymax", L"100");
    ASSERT_TRUE(StartKelvane(pi));
    EXPECT_TRUE(WaitSeconds([&] { return SuspendedThreads(m_helper.pid()) == 0; }, 180))
        << "the next start did not resume the threads the killed program held";
    Kill(pi);
}

TEST_F(ProgramEnding, TheEndOfTheSessionReleasesEveryThread) {
    PROCESS_INFORMATION pi{};
    StartThrottling(pi);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(SendToTopWindows(pi.dwProcessId, WM_QUERYENDSESSION, 0, 0)) << "a window did not answer";
    EXPECT_TRUE(SendToTopWindows(pi.dwProcessId, WM_ENDSESSION, TRUE, 0)) << "a window did not answer";
    // The system ends the process right after WM_ENDSESSION.
    Kill(pi);
    EXPECT_EQ(SuspendedThreads(m_helper.pid()), 0);
}

TEST_F(ProgramEnding, ACrashReleasesEveryThreadBeforeTheHandlerWaits) {
    PROCESS_INFORMATION pi{};
    StartThrottling(pi);
    if (HasFatalFailure()) return;
    // A thread that starts at address 0 faults at once: the program's crash handler runs
    // on it. It releases the holds, then creates its dump file.
    const int dumps = CrashDumps();
    HANDLE crash = CreateRemoteThread(pi.hProcess, nullptr, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(crash, nullptr);
    kvtest::AtExit close([&] { CloseHandle(crash); });
    ASSERT_TRUE(WaitSeconds([&] { return CrashDumps() > dumps; }, 120)) << "the crash handler wrote no dump";
    // Held in its dump or its wait, the handler neither ends the program nor starts the
    // next one (which would throttle again), however long the samples below take.
    ASSERT_NE(SuspendThread(crash), DWORD(-1));
    // The regulators run on beside the handler: the helper stays free.
    EXPECT_TRUE(StaysReleased(120)) << "the regulators went on suspending after the crash";
    Kill(pi);
    EXPECT_EQ(SuspendedThreads(m_helper.pid()), 0);
}

}  // namespace
