// The busy helper program started under a name of this test run's own, so that no
// other kv_busy.exe on the machine (a benchmark, another run) matches the names.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/TestSupport.h"

class BusyProcess {
public:
    BusyProcess(int threads, int seconds) {
        m_name = L"kvbusy" + std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(++Counter());
        const std::wstring exe = m_dir.file(m_name + L".exe");
        CopyFileW((kvtest::ProgramFolder() + L"\\kv_busy.exe").c_str(), exe.c_str(), FALSE);
        std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(threads) + L" " + std::to_wstring(seconds);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        m_ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != 0;
    }
    ~BusyProcess() {
        if (!m_ok) return;
        TerminateProcess(m_pi.hProcess, 0);
        WaitForSingleObject(m_pi.hProcess, 5000);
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
