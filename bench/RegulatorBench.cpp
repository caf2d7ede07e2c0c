// Throttles the busy helper with the CPU regulator at several run percentages and
// prints the share of processor time the helper got and the regulator's own cost.
//
// Usage: kv_bench_regulator.exe [--seconds S] [--threads 1,4,16] [--percent 10,30,50,70,90]
// The share is measured once every helper thread has passed the regulator's CPU-time
// threshold, over S seconds (default 20) of whole duty cycles, against an unthrottled
// baseline of the same helper taken just before, so other load on the machine cancels out.
#include "bench/BenchRegulator.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadControl.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<int> ParseList(const char* s) {
    std::vector<int> v;
    while (*s) {
        v.push_back(std::atoi(s));
        while (*s && *s != ',') ++s;
        if (*s == ',') ++s;
    }
    return v;
}

ULONGLONG Units(const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

// Thread times are what Wine reports for another process (its process times lack user time).
struct Helper {
    PROCESS_INFORMATION pi{};
    std::vector<HANDLE> threads;

    bool Start(const std::wstring& exe, int n, int seconds) {
        std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(n) + L" " + std::to_wstring(seconds);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
        // Wait until the helper has its main thread and n workers.
        for (int tries = 0; tries < 100 && int(threads.size()) < n + 1; ++tries) {
            Sleep(50);
            for (HANDLE h : threads) CloseHandle(h);
            threads.clear();
            HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
            THREADENTRY32 te{};
            te.dwSize = sizeof te;
            for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
                if (te.th32OwnerProcessID == pi.dwProcessId)
                    if (HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID)) threads.push_back(h);
            CloseHandle(snap);
        }
        return int(threads.size()) >= n + 1;
    }
    // Total CPU time of the helper's threads, in 100 ns.
    ULONGLONG CpuTime(ULONGLONG* busiestBelow = nullptr) const {
        ULONGLONG total = 0, lowest = ~0ULL;
        for (HANDLE h : threads) {
            FILETIME c, e, k, u;
            if (!GetThreadTimes(h, &c, &e, &k, &u)) continue;
            total += Units(k) + Units(u);
            const ULONGLONG t = Units(k) > Units(u) ? Units(k) : Units(u);
            if (t > 1000000 && t < lowest) lowest = t;  // the idle main thread is left out
        }
        if (busiestBelow) *busiestBelow = lowest;
        return total;
    }
    void Stop() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        for (HANDLE h : threads) CloseHandle(h);
        threads.clear();
        pi = PROCESS_INFORMATION{};
    }
};

double Seconds() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Helper CPU time per wall second over the window, in cores.
double Rate(const Helper& h, double window) {
    const ULONGLONG c0 = h.CpuTime();
    const double t0 = Seconds();
    Sleep(DWORD(window * 1000));
    const ULONGLONG c1 = h.CpuTime();
    return double(c1 - c0) / 1e7 / (Seconds() - t0);
}

// Waits for the start of the regulator's next suspension (its cycles begin there).
void WaitCycleStart(const CThreadRegulatorCPU& reg) {
    const double give_up = Seconds() + 10;
    while (reg.m_bSuspended.load() && Seconds() < give_up) Sleep(1);
    while (!reg.m_bSuspended.load() && Seconds() < give_up) Sleep(1);
}

ULONGLONG ThreadCpu(HANDLE thread) {
    FILETIME c, e, k, u;
    return GetThreadTimes(thread, &c, &e, &k, &u) ? Units(k) + Units(u) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::vector<int> threadCounts = {1, 4, 16};
    std::vector<int> percents = {10, 30, 50, 70, 90};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--threads") threadCounts = ParseList(argv[i + 1]);
        else if (a == "--percent") percents = ParseList(argv[i + 1]);
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring helperExe(self);
    helperExe = helperExe.substr(0, helperExe.rfind(L'\\') + 1) + L"kv_busy.exe";

    std::printf("regulator benchmark: %.0f s per point\n", seconds);
    // share: helper CPU time against the unthrottled baseline; regulator: its own CPU time
    // in % of one core; running: the time not suspended; drift: how far the baseline moved
    // across the point (a large drift means other load spoilt the point).
    std::printf("%7s %7s %9s %7s %14s %9s %10s\n", "threads", "percent", "share %", "error", "regulator %",
                "running", "drift %");
    std::fflush(stdout);
    int worst = 0;
    for (int n : threadCounts) {
        Helper helper;
        const int lifetime = int(30 + (seconds + 12) * double(percents.size()) * 2);
        if (!helper.Start(helperExe, n, lifetime)) {
            std::printf("cannot start %ls\n", helperExe.c_str());
            return 1;
        }
        // The regulator only takes threads that have computed 2.02 s.
        for (ULONGLONG lowest = 0; lowest < CThreadControl::kCpuTimeThreshold + 2000000;) {
            Sleep(200);
            helper.CpuTime(&lowest);
        }

        auto* reg = StartBenchRegulator(helper.pi.dwProcessId, n + 1);

        for (int p : percents) {
            // A fresh unthrottled baseline beside each point, as other load on the machine changes.
            theApp.m_iCpuPercentage = 100;
            Sleep(1600);
            const double baseline = Rate(helper, seconds < 5 ? seconds : 5);
            theApp.m_iCpuPercentage = p;
            Sleep(3000);  // the new percentage applies from the next cycle
            // Whole cycles only: a window that cuts a cycle would bias the share.
            WaitCycleStart(*reg);
            const ULONGLONG r0 = ThreadCpu(reg->m_hThread);
            const ULONGLONG c0 = helper.CpuTime();
            const double t0 = Seconds();
            // Time-weighted: each poll's interval counts for the state seen at its start.
            double polled = 0, held = 0, last = Seconds();
            bool state = reg->m_bSuspended.load();
            while (last - t0 < seconds - 0.5) {
                Sleep(1);
                const double now = Seconds();
                polled += now - last;
                if (state) held += now - last;
                last = now;
                state = reg->m_bSuspended.load();
            }
            WaitCycleStart(*reg);
            const double allowedShare = 100.0 - 100.0 * held / (polled > 0 ? polled : 1);
            const double wall = Seconds() - t0;
            const double rate = double(helper.CpuTime() - c0) / 1e7 / wall;
            const double cost = double(ThreadCpu(reg->m_hThread) - r0) / 1e7 / wall;
            // The baseline after the point too: the mean of both follows a drifting load.
            theApp.m_iCpuPercentage = 100;
            Sleep(1600);
            const double baselineAfter = Rate(helper, seconds < 5 ? seconds : 5);
            const double share = 100.0 * rate / ((baseline + baselineAfter) / 2);
            const double err = share - p;
            const double allowed = (p == 10 || p == 90) ? 2.0 : 1.0;
            if (err > allowed || err < -allowed || cost * 100 >= 0.5) ++worst;
            std::printf("%7d %7d %9.2f %+7.2f %14.3f %9.1f %10.2f\n", n, p, share, err, cost * 100.0, allowedShare,
                        100.0 * (baseline > baselineAfter ? baseline - baselineAfter : baselineAfter - baseline) /
                            (baseline > 0 ? baseline : 1));
            std::fflush(stdout);
        }
        StopBenchRegulator(reg);
        helper.Stop();
    }
    std::printf("%s: %d point(s) outside the goal (1 point at 30/50/70, 2 at 10/90, cost below 0.5%%)\n",
                worst ? "MISSED" : "MET", worst);
    return 0;
}
