// The control loop on a simulated plant under Wine: the busy helper (4 threads) heats a
// simulated core (ambient 35 °C, +50 °C at full load, time constant 8 s) published
// through HWiNFO's shared-memory layout every 100 ms. The program's own path holds it
// at the target: the HWiNFO reader in the outside-monitor state, the temperature store
// every 200 ms, the CPU law every 500 ms and a user-mode CPU regulator thread. Beside
// it, a naive on/off throttle on the same plant: every 100 ms, suspend the helper's
// threads above the target and resume them below.
//
// Usage: kv_bench_control.exe [--seconds 200] [--window 80] [--target 60] [--threads 4]
//        [--rise 50]
// Prints, over the last window seconds of each run, the mean, lowest and highest
// temperature and the helper's share of its full load.
#include "bench/BenchRegulator.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/ExternSources.h"
#include "sensing/HwInfo.h"
#include "sensing/Temperature.h"
#include "standins/MonitorBlocks.h"
#include "standins/ThermalPlant.h"
#include "throttle/ControlLaw.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    double seconds = 200, window = 80, rise = 50;
    int target = 60, threads = 4;
};

double Seconds() {
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return q;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(f.QuadPart);
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\'));
}

// The helper under a name of its own, so that the plant measures only this one.
struct Helper {
    PROCESS_INFORMATION pi{};
    std::wstring name;
    bool Start(int threads, int seconds) {
        name = L"kvbench_busy" + std::to_wstring(GetCurrentProcessId());
        const std::wstring exe = ProgramFolder() + L"\\" + name + L".exe";
        CopyFileW((ProgramFolder() + L"\\kv_busy.exe").c_str(), exe.c_str(), FALSE);
        std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(threads) + L" " + std::to_wstring(seconds);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    void Stop() {
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        DeleteFileW((ProgramFolder() + L"\\" + name + L".exe").c_str());
    }
    // Suspends or resumes every thread of the helper (the naive throttle).
    void SetSuspended(bool suspend) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 te{};
        te.dwSize = sizeof te;
        for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
            if (te.th32OwnerProcessID != pi.dwProcessId) continue;
            if (HANDLE h = OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID)) {
                if (suspend) SuspendThread(h);
                else ResumeThread(h);
                CloseHandle(h);
            }
        }
        CloseHandle(snap);
    }
};

// The simulated core on its own thread: load from the helper's share, published into
// HWiNFO's block every 100 ms; the samples of the measuring window are kept.
class Plant {
public:
    Plant(const Options& o, const std::wstring& program)
        : m_block(hwinfo::kMappingName, standin::HwinfoBlockSize(1, 1)),
          m_mutex(CreateMutexW(nullptr, FALSE, hwinfo::kMutexName)), m_load(program, o.threads) {
        m_plant.rise = o.rise;
        standin::WriteHwinfoBlock(m_block.data(), {{"CPU [#0]: Simulated", "CPU"}},
                                  {{hwinfo::kTypeTemperature, 0, "CPU Package", "\xB0" "C", m_plant.temperature}}, 1);
    }
    ~Plant() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        CloseHandle(m_mutex);
    }
    void Run(double windowStart) {
        m_thread = std::thread([this, windowStart] {
            const double t0 = Seconds();
            double last = t0;
            int64_t poll = 1;
            while (!m_stop) {
                Sleep(100);
                const double now = Seconds(), dt = now - last;
                last = now;
                const double u = m_load.Sample(dt);
                m_plant.Step(u, dt);
                standin::SetHwinfoValue(m_block.data(), 0, m_plant.temperature);
                standin::HwinfoHeader(m_block.data())->pollTime = ++poll;
                m_temperature = m_plant.temperature;
                if (now - t0 >= windowStart) {
                    m_samples.push_back(m_plant.temperature);
                    m_loadSum += u * dt;
                    m_loadTime += dt;
                }
            }
        });
    }
    double Temperature() const { return m_temperature; }
    bool ok() const { return m_block.ok() && m_mutex; }
    std::vector<double> m_samples;
    double m_loadSum = 0, m_loadTime = 0;

private:
    standin::SharedBlock m_block;
    HANDLE m_mutex;
    standin::ThermalPlant m_plant;
    standin::ProgramLoad m_load;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_temperature{35};
    std::thread m_thread;
};

struct Result {
    double mean = 0, low = 0, high = 0, share = 0;
};

Result Summarise(const Plant& plant) {
    Result r;
    if (plant.m_samples.empty()) return r;
    r.low = *std::min_element(plant.m_samples.begin(), plant.m_samples.end());
    r.high = *std::max_element(plant.m_samples.begin(), plant.m_samples.end());
    for (double t : plant.m_samples) r.mean += t;
    r.mean /= double(plant.m_samples.size());
    r.share = plant.m_loadTime > 0 ? 100 * plant.m_loadSum / plant.m_loadTime : 0;
    return r;
}

// The program's road: reader, store, law and regulator.
Result RunKelvane(const Options& o) {
    Helper helper;
    if (!helper.Start(o.threads, int(o.seconds) + 60)) return {};
    Plant plant(o, helper.name);
    plant.Run(o.seconds - o.window);
    Sleep(300);

    CExternSources sources;
    sources.m_pHwinfo = new CHwinfoSharedMemory;
    if (!sources.m_pHwinfo->Open() || sources.m_pHwinfo->m_readings.empty()) {
        std::printf("HWiNFO block not readable\n");
        helper.Stop();
        return {};
    }
    sources.m_bHwinfo = sources.m_bHwinfoConnected = true;
    sources.m_iHwinfoCpu = 0;
    TemperatureSurroundings s;
    s.m_pOutside = &sources;
    CTemperature store(s);

    theApp.m_dCpuRegulator = 100;
    auto* reg = StartBenchRegulator(helper.pi.dwProcessId, o.threads + 1);

    const double t0 = Seconds();
    for (int tick = 0; Seconds() - t0 < o.seconds; ++tick) {
        store.ReadAll();
        if (tick % 5 == 0 || tick % 5 == 2)  // 500 ms, from two 200 ms ticks and one 100 ms
            theApp.m_iCpuPercentage = CpuLawStep(theApp.m_dCpuRegulator, store.m_iHottestCpu, o.target, 2, 100);
        Sleep(tick % 5 == 2 ? 300 : 200);
    }
    StopBenchRegulator(reg);
    helper.Stop();
    return Summarise(plant);
}

Result RunOnOff(const Options& o) {
    Helper helper;
    if (!helper.Start(o.threads, int(o.seconds) + 60)) return {};
    Plant plant(o, helper.name);
    plant.Run(o.seconds - o.window);
    CHwinfoSharedMemory reader;
    Sleep(300);
    if (!reader.Open() || reader.m_readings.empty()) {
        helper.Stop();
        return {};
    }
    bool suspended = false;
    const double t0 = Seconds();
    while (Seconds() - t0 < o.seconds) {
        const int t = reader.ReadTemperature(0);
        if (t > o.target && !suspended) helper.SetSuspended(suspended = true);
        else if (t < o.target && suspended) helper.SetSuspended(suspended = false);
        Sleep(100);
    }
    if (suspended) helper.SetSuspended(false);
    helper.Stop();
    return Summarise(plant);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const double v = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds")) o.seconds = v;
        else if (!std::strcmp(argv[i], "--window")) o.window = v;
        else if (!std::strcmp(argv[i], "--target")) o.target = int(v);
        else if (!std::strcmp(argv[i], "--threads")) o.threads = int(v);
        else if (!std::strcmp(argv[i], "--rise")) o.rise = v;
    }
    if (o.window > o.seconds) o.window = o.seconds;
    std::printf("Plant: %d busy threads, ambient 35 C, +%.0f C at full load, tau 8 s; target %d C; "
                "last %.0f s of %.0f s\n", o.threads, o.rise, o.target, o.window, o.seconds);
    std::printf("%-10s %9s %9s %9s %9s\n", "throttle", "mean C", "lowest C", "highest C", "share %");
    std::fflush(stdout);
    const Result k = RunKelvane(o);
    std::printf("%-10s %9.2f %9.2f %9.2f %9.1f\n", "Kelvane", k.mean, k.low, k.high, k.share);
    std::fflush(stdout);
    const Result n = RunOnOff(o);
    std::printf("%-10s %9.2f %9.2f %9.2f %9.1f\n", "on/off", n.mean, n.low, n.high, n.share);
    const bool met = k.mean > o.target - 1 && k.mean < o.target + 1 && k.low >= o.target - 2 && k.high <= o.target + 2;
    std::printf("%s: mean within 1 C of the target and the band within +-2 C\n", met ? "MET" : "MISSED");
    return 0;
}
