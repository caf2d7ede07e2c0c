// Stand-in publisher of HWiNFO's and GPU-Z's shared-memory blocks, for tests. It
// creates both blocks and HWiNFO's mutex, prints "ready", then takes one command a line
// from standard input and answers "ok":
//   hwinfo-value <reading> <value>   hwinfo-poll <time>
//   gpuz-value <record> <value>      gpuz-busy <0|1>      quit
// The blocks:
//   HWiNFO sensors  0 "CPU [#0]: Stand-in Core" (user "CPU"), 1 "GPU [#0]: Stand-in" (user "GPU")
//   HWiNFO readings 0 temperature "CPU Package" 45.0 C, 1 voltage "Vcore" 1.2,
//                   2 temperature "GPU Temperature" 60.0 C, 3 temperature "GPU Hot Spot" 140.0 F
//   GPU-Z records   0 "GPU Core Clock", 1 "Memory Clock", 2 "GPU Temperature" 64.5
//
// With --simulate <program> it reads no commands: the "CPU Package" reading follows a
// first-order thermal model whose load is the processor share of the named program,
// published every period (the demo run):
//   --simulate <exe name prefix> [--threads 4] [--ambient 35] [--rise 50] [--tau 8]
//   [--period 100] [--seconds 0 = until ended]
#include "standins/MonitorBlocks.h"
#include "standins/ThermalPlant.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Simulation {
    std::wstring program;
    int threads = 4;
    standin::ThermalPlant plant;
    int periodMs = 100;
    double seconds = 0;
};

bool ParseSimulation(int argc, wchar_t** argv, Simulation& sim) {
    if (argc < 3 || wcscmp(argv[1], L"--simulate") != 0) return false;
    sim.program = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const double v = _wtof(argv[i + 1]);
        if (!wcscmp(argv[i], L"--threads")) sim.threads = int(v);
        else if (!wcscmp(argv[i], L"--ambient")) sim.plant.ambient = v;
        else if (!wcscmp(argv[i], L"--rise")) sim.plant.rise = v;
        else if (!wcscmp(argv[i], L"--tau")) sim.plant.tau = v;
        else if (!wcscmp(argv[i], L"--period")) sim.periodMs = int(v);
        else if (!wcscmp(argv[i], L"--seconds")) sim.seconds = v;
    }
    sim.plant.temperature = sim.plant.ambient;
    if (sim.periodMs < 10) sim.periodMs = 10;
    return true;
}

// Publishes the plant's temperature as reading 0 until the time is up.
int RunSimulation(Simulation& sim, BYTE* block) {
    standin::ProgramLoad load(sim.program, sim.threads);
    int64_t poll = 1;
    LARGE_INTEGER f, t0, last;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    last = t0;
    double printed = -1, loadSum = 0;
    int loadSamples = 0;
    for (;;) {
        Sleep(DWORD(sim.periodMs));
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double dt = double(now.QuadPart - last.QuadPart) / double(f.QuadPart);
        const double elapsed = double(now.QuadPart - t0.QuadPart) / double(f.QuadPart);
        last = now;
        const double u = load.Sample(dt);
        sim.plant.Step(u, dt);
        standin::SetHwinfoValue(block, 0, sim.plant.temperature);
        standin::HwinfoHeader(block)->pollTime = ++poll;
        loadSum += u;
        ++loadSamples;
        if (elapsed - printed >= 1) {
            std::printf("%.1f s: load %.0f %%, core %.1f C\n", elapsed, 100 * loadSum / loadSamples,
                        sim.plant.temperature);
            std::fflush(stdout);
            printed = elapsed;
            loadSum = 0;
            loadSamples = 0;
        }
        if (sim.seconds > 0 && elapsed >= sim.seconds) return 0;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace standin;
    Simulation sim;
    const bool simulate = ParseSimulation(argc, argv, sim);
    std::vector<HwinfoSensorSpec> sensors = {{"CPU [#0]: Stand-in Core", "CPU"}, {"GPU [#0]: Stand-in", "GPU"}};
    std::vector<HwinfoReadingSpec> readings = {
        {hwinfo::kTypeTemperature, 0, "CPU Package", "\xB0" "C", 45.0},
        {2, 0, "Vcore", "V", 1.2},
        {hwinfo::kTypeTemperature, 1, "GPU Temperature", "\xB0" "C", 60.0},
        {hwinfo::kTypeTemperature, 1, "GPU Hot Spot", "\xB0" "F", 140.0},
    };
    SharedBlock hw(hwinfo::kMappingName, HwinfoBlockSize(sensors.size(), readings.size()));
    SharedBlock gz(gpuz::kMappingName, gpuz::kBlockSize);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, hwinfo::kMutexName);
    if (!hw.ok() || !gz.ok() || !mutex) {
        std::printf("failed %lu\n", GetLastError());
        return 1;
    }
    int64_t poll = 1;
    WriteHwinfoBlock(hw.data(), sensors, readings, poll);
    WriteGpuzRecord(gz.data(), 0, L"GPU Core Clock", 1500.0);
    WriteGpuzRecord(gz.data(), 1, L"Memory Clock", 7000.0);
    WriteGpuzRecord(gz.data(), 2, L"GPU Temperature", 64.5);
    if (simulate) {
        SetHwinfoValue(hw.data(), 0, sim.plant.temperature);
        const int result = RunSimulation(sim, hw.data());
        CloseHandle(mutex);
        return result;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
        char command[64] = {};
        double a = 0, b = 0;
        int n = std::sscanf(line, "%63s %lf %lf", command, &a, &b);
        if (n < 1) continue;
        if (!std::strcmp(command, "quit")) break;
        if (!std::strcmp(command, "hwinfo-value") && n == 3 && a >= 0 && a < readings.size()) {
            SetHwinfoValue(hw.data(), uint32_t(a), b);
            HwinfoHeader(hw.data())->pollTime = ++poll;
        } else if (!std::strcmp(command, "hwinfo-poll") && n == 2) {
            HwinfoHeader(hw.data())->pollTime = int64_t(a);
        } else if (!std::strcmp(command, "gpuz-value") && n == 3 && a >= 0 && a < gpuz::kRecords) {
            SetGpuzValue(gz.data(), int(a), b);
        } else if (!std::strcmp(command, "gpuz-busy") && n == 2) {
            SetGpuzBusy(gz.data(), int32_t(a));
        } else {
            std::printf("unknown\n");
            std::fflush(stdout);
            continue;
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    CloseHandle(mutex);
    return 0;
}
