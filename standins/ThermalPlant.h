// A simulated processor sensor for the demo run and the control benchmark: a
// first-order thermal model whose load is the processor share of a named program.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

namespace standin {

// Temperature approaches ambient + rise × load with time constant tau (seconds).
struct ThermalPlant {
    double ambient = 35;
    double rise = 50;
    double tau = 8;
    double temperature = 35;
    void Step(double load, double seconds) {
        if (load < 0) load = 0;
        if (load > 1) load = 1;
        temperature += (ambient + rise * load - temperature) * (1 - std::exp(-seconds / tau));
    }
};

inline unsigned long long FileTimeUnits(const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The processor time of the given processes in 100 ns units, summed over their threads:
// GetProcessTimes of another process reports no user time under Wine.
inline unsigned long long ProcessesCpuTime(const std::vector<DWORD>& pids) {
    unsigned long long total = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        bool mine = false;
        for (DWORD p : pids) mine = mine || p == te.th32OwnerProcessID;
        if (!mine) continue;
        if (HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID)) {
            FILETIME c, e, k, u;
            if (GetThreadTimes(h, &c, &e, &k, &u)) total += FileTimeUnits(k) + FileTimeUnits(u);
            CloseHandle(h);
        }
    }
    CloseHandle(snap);
    return total;
}

// The processor time of every process whose executable name begins with a prefix (case
// ignored).
inline unsigned long long ProgramCpuTime(const std::wstring& prefix) {
    std::vector<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (_wcsnicmp(pe.szExeFile, prefix.c_str(), prefix.size()) == 0) pids.push_back(pe.th32ProcessID);
    CloseHandle(snap);
    return ProcessesCpuTime(pids);
}

// The program's load as a share of `fullThreads` busy processors (limited to the
// processors the machine has), between two samples.
class ProgramLoad {
public:
    ProgramLoad(std::wstring prefix, int fullThreads) : m_prefix(std::move(prefix)) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const int cores = int(si.dwNumberOfProcessors);
        m_full = fullThreads < cores ? fullThreads : cores;
        if (m_full < 1) m_full = 1;
        m_last = ProgramCpuTime(m_prefix);
    }
    double Sample(double seconds) {
        const unsigned long long now = ProgramCpuTime(m_prefix);
        const double used = now > m_last ? double(now - m_last) / 1e7 : 0;  // an ended program counts 0
        m_last = now;
        return seconds > 0 ? used / (seconds * m_full) : 0;
    }

private:
    std::wstring m_prefix;
    int m_full = 1;
    unsigned long long m_last = 0;
};

}  // namespace standin
