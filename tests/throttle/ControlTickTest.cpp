// One control tick from plain values: the CPU step with its targets and limits, the GPU
// branch, and when the periodic rebuild (with automatic activation) falls due.
#include <gtest/gtest.h>

#include "throttle/ControlTick.h"

#include <atomic>

namespace {

// One row: the CPU reading, target and limits, the flags for automatic activation, rule throttle,
// GPU and open error, and the rebuild counter before the tick, followed by the CPU percentage,
// rebuild, counter and rule flag expected after it.
struct Tick {
    const char* name;
    int hottest, target;
    bool fahrenheit;
    bool alternative;
    int notIdleCore;
    double regulator;
    int min, max;
    bool autoActive, ruleThrottle, gpu, openError;
    int counter;
    // Expected.
    int cpu;
    bool rebuild;
    int counterAfter;
    bool ruleThrottleAfter;
};

// With an interval of 60, the period is 120 with a GPU and 30 without one. A counter of 100 is
// therefore due at 30 and reset to 0, while 0 merely rises to 1. With AutoActive off, the counter
// is still reset, but rebuild stays false and the rule flag clears. 60 °F becomes 15 °C, so a core
// at 30 is 15 too hot: 50 − 6 = 44.
const Tick kTicks[] = {
    // name                         hot tgt  F      alt    idle reg  min max  auto   rule   gpu    open   cnt  cpu rebuild cntA rule
    {"cold core, first tick",        30, 60, false, false, 0,   0,   1,  100, true,  false, false, false, 100, 6,  true,  0,   false},
    {"due but AutoActive off",       30, 60, false, false, 0,   0,   1,  100, false, true,  false, false, 100, 6,  false, 0,   false},
    {"hot core clamped at minimum",  65, 60, false, false, 0,   31,  30, 100, true,  false, false, false, 0,   30, false, 1,   false},
    {"the maximum wins",             30, 60, false, false, 0,   0,   80, 50,  true,  false, false, false, 0,   50, false, 1,   false},
    {"target in Fahrenheit",         30, 60, true,  false, 0,   50,  1,  100, true,  false, false, false, 0,   44, false, 1,   false},
    {"idle alternative in force",    50, 60, false, true,  40,  50,  1,  100, true,  false, false, false, 0,   46, false, 1,   false},
    {"idle alternative not in force",50, 60, false, false, 40,  50,  1,  100, true,  false, false, false, 0,   52, false, 1,   false},
    {"GPU present: full period",     50, 60, false, false, 0,   50,  1,  100, true,  false, true,  false, 100, 52, false, 101, false},
    {"rule throttle: quarter",       50, 60, false, false, 0,   50,  1,  100, true,  true,  true,  false, 100, 52, true,  0,   true},
    {"open error: half",             50, 60, false, false, 0,   50,  1,  100, true,  false, true,  true,  100, 52, true,  0,   false},
    {"CPU at 1 %: quarter",          90, 60, false, false, 0,   1,   1,  100, true,  false, true,  false, 100, 1,  true,  0,   false},
};

}  // namespace

TEST(ControlTick, CpuStepTargetsAndTheRebuildPeriod) {
    const int gpuTarget[8] = {80, 80, 80, 80, 80, 80, 80, 80};
    // Only the first GPU has a reading; −1 marks the other seven.
    const int gpuTemperature[8] = {70, -1, -1, -1, -1, -1, -1, -1};
    for (const Tick& t : kTicks) {
        SCOPED_TRACE(t.name);
        double cpuRegulator = t.regulator;
        int counter = t.counter;
        double gpuRegulator[8] = {50, 50, 50, 50, 50, 50, 50, 50};
        std::atomic<int> gpuPercentage[8];
        for (auto& p : gpuPercentage) p = 100;
        BYTE perDevice = 0;
        // The counter is checked after the call, so the state has to write through to this local
        // variable.
        ControlTickState state{cpuRegulator, counter, GpuLawState{gpuRegulator, gpuPercentage, 0.1, 1, 100},
                               perDevice};
        ControlTickInput in;
        in.hottestCpu = t.hottest;
        in.cpuTarget = t.target;
        in.fahrenheit = t.fahrenheit;
        in.alternativeInForce = t.alternative;
        in.notIdleCore = t.notIdleCore;
        in.percentageMin = t.min;
        in.percentageMax = t.max;
        in.autoActive = t.autoActive;
        in.ruleThrottle = t.ruleThrottle;
        in.gpuPresent = t.gpu;
        in.gpu.target = gpuTarget;
        // With one target, the GPU branch steps all eight percentages together.
        in.gpu.targetCount = 1;
        in.gpu.gpuTemperature = gpuTemperature;
        in.gpu.hottestGpu = 70;
        in.openError = t.openError;
        in.rebuildInterval = 60;

        const ControlTickResult r = ControlTick(in, state);
        EXPECT_EQ(r.cpuPercentage, t.cpu);
        EXPECT_EQ(r.rebuild, t.rebuild);
        // The counter is 101 in the GPU row, because 101 does not pass the full period of 120.
        EXPECT_EQ(counter, t.counterAfter);
        EXPECT_EQ(r.ruleThrottle, t.ruleThrottleAfter);
        EXPECT_EQ(r.gpuStepped, t.gpu);
        if (t.gpu) {
            // 10 below the GPU target: 4 x 10 x 0.1 up, on every GPU at once.
            EXPECT_EQ(r.gpuAverage, 54);
            EXPECT_EQ(gpuPercentage[7].load(), 54);
        } else {
            // Without a GPU, gpuAverage is −1 and gpuStepped is false.
            EXPECT_EQ(r.gpuAverage, -1);
            EXPECT_EQ(gpuPercentage[0].load(), 100) << "no GPU: its percentages stay";
        }
    }
}
