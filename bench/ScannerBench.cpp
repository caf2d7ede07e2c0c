// The process scanner's cost per scan with many running processes, under Wine.
//   kv_bench_scanner.exe [processes (300)] [scans (10)]
// Starts that many idle child processes (copies of itself that only sleep), then runs
// whole scans as the scanner thread does (snapshot, two measuring passes) without the
// 2 s wait, and reports the processor time the scanning process spent per scan and
// as a share of one core at the scanner's pace of one scan every 2 s.
#include "throttle/ProcessList.h"
#include "throttle/ThreadProcess.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

ULONGLONG OwnCpu100ns() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto t = [](const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return t(k) + t(u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"--child") == 0) {
        Sleep(DWORD(_wtoi(argc > 2 ? argv[2] : L"600")) * 1000);
        return 0;
    }
    const int children = argc > 1 ? _wtoi(argv[1]) : 300;
    const int scans = argc > 2 ? _wtoi(argv[2]) : 10;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);

    std::vector<PROCESS_INFORMATION> started;
    for (int i = 0; i < children; ++i) {
        wchar_t cmd[MAX_PATH + 32];
        swprintf(cmd, MAX_PATH + 32, L"\"%ls\" --child 600", self);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) break;
        started.push_back(pi);
    }
    std::printf("started %zu idle processes\n", started.size());

    CProcessList* list = new CProcessList(16);
    // Wait until the children have reached the snapshot (bounded).
    for (int i = 0; i < 600; ++i) {
        CThreadProcess::ScanProcesses(list);
        if (list->m_iCount >= int(started.size())) break;
        Sleep(100);
    }
    std::printf("the scan lists %d processes\n", list->m_iCount);

    double worst = 0, sum = 0;
    for (int s = 0; s < scans; ++s) {
        const ULONGLONG cpu0 = OwnCpu100ns();
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        CThreadProcess::ScanProcesses(list);
        CThreadProcess::MeasureCpuTime(list, false);
        CThreadProcess::MeasureCpuTime(list, true);
        QueryPerformanceCounter(&t1);
        const double cpuMs = double(OwnCpu100ns() - cpu0) / 10000.0;
        const double wallMs = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(f.QuadPart);
        std::printf("scan %2d: %4d rows, %7.2f ms processor time, %7.2f ms wall\n", s + 1, list->m_iCount, cpuMs, wallMs);
        sum += cpuMs;
        if (cpuMs > worst) worst = cpuMs;
    }
    const double mean = scans > 0 ? sum / scans : 0;
    std::printf("mean %.2f ms, worst %.2f ms per scan: %.3f%% of one core at one scan per 2 s (goal below 1%%)\n", mean,
                worst, mean / 2000.0 * 100.0);

    for (auto& pi : started) {
        TerminateProcess(pi.hProcess, 0);
        CloseHandle(pi.hThread);
    }
    for (auto& pi : started) {
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
    }
    delete list;
    return 0;
}
