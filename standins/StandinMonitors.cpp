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
#include "standins/MonitorBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    using namespace standin;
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
