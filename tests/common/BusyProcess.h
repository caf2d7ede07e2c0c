// The busy helper program started under a name of this test run's own, so that no
// other kv_busy.exe on the machine (a benchmark, another run) matches the names.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "throttle/ThreadControl.h"

#include "tests/common/TestSupport.h"

class BusyProcess {
public:
    // It spins until the test ends it (or kvtest::kHelperSeconds have passed).
    explicit BusyProcess(int threads)
        : BusyProcess(L"kvbusy" + std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(++Counter()),
                      threads) {}
    // Under a name of the caller's choice, without ".exe".
    BusyProcess(const std::wstring& name, int threads) : m_name(name) {
        const std::wstring exe = m_dir.file(m_name + L".exe");
        CopyFileW((kvtest::ProgramFolder() + L"\\kv_busy.exe").c_str(), exe.c_str(), FALSE);
        std::wstring cmd =
            L"\"" + exe + L"\" " + std::to_wstring(threads) + L" " + std::to_wstring(kvtest::kHelperSeconds);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        m_ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != 0;
    }
    ~BusyProcess() {
        if (!m_ok) return;
        TerminateProcess(m_pi.hProcess, 0);
        WaitForSingleObject(m_pi.hProcess, kvtest::kWaitMs);
        CloseHandle(m_pi.hProcess);
        CloseHandle(m_pi.hThread);
    }
    bool ok() const { return m_ok; }
    int pid() const { return int(m_pi.dwProcessId); }
    // The executable's name without ".exe", unique to this helper.
    const std::wstring& name() const { return m_name; }

private:
    static int& Counter() {
        static int n = 0;
        return n;
    }
    kvtest::TempDir m_dir;  // removed after the process has ended
    std::wstring m_name;
    PROCESS_INFORMATION m_pi{};
    bool m_ok = false;
};

// The busy helper with spinning threads; its threads opened for probing.
class BusyHelper {
public:
    explicit BusyHelper(int threads) : m_process(threads), m_spinning(threads) {
        // A new Wine process takes a while to start its threads; a busy machine longer.
        const ULONGLONG until = GetTickCount64() + kvtest::kWaitMs;
        while (m_process.ok() && int(m_threads.size()) < threads + 1 && GetTickCount64() < until) {
            Sleep(50);
            Close();
            HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
            THREADENTRY32 te{};
            te.dwSize = sizeof te;
            for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
                if (te.th32OwnerProcessID == DWORD(m_process.pid()))
                    if (HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID))
                        m_threads.push_back(h);
            CloseHandle(snap);
        }
    }
    ~BusyHelper() { Close(); }
    bool ok() const { return m_process.ok(); }
    int pid() const { return m_process.pid(); }
    const std::wstring& name() const { return m_process.name(); }
    // Waits until the regulator would take every spinning thread: each has passed the
    // CPU-time threshold by the regulator's own rule (a loaded machine can give a thread
    // the sum of both times well before either alone). False as well when the helper's
    // threads were never all found.
    bool WaitBusy() const {
        if (int(m_threads.size()) < m_spinning + 1) return false;
        return kvtest::WaitFor([&] {
            int busy = 0;
            for (HANDLE h : m_threads)
                if (CThreadControl::BusyEnough(h)) ++busy;
            return busy >= int(m_threads.size()) - 1;
        }, 2 * kvtest::kWaitMs);
    }
    // The suspend count of each thread, read as SuspendThread's previous count and undone.
    std::vector<DWORD> SuspendCounts() const {
        std::vector<DWORD> v;
        for (HANDLE h : m_threads) {
            const DWORD prev = SuspendThread(h);
            ResumeThread(h);
            v.push_back(prev);
        }
        return v;
    }
    int HeldThreads() const {
        int n = 0;
        for (DWORD c : SuspendCounts()) n += c > 0 && c != DWORD(-1);
        return n;
    }

private:
    void Close() {
        for (HANDLE h : m_threads) CloseHandle(h);
        m_threads.clear();
    }
    BusyProcess m_process;
    int m_spinning = 0;
    std::vector<HANDLE> m_threads;
};

