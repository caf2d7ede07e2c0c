// The control loop's step laws and rebuild period, tick by tick.
#include <gtest/gtest.h>

#include "throttle/ControlLaw.h"
#include "throttle/TargetFields.h"

namespace {

// One CPU case: the regulator's starting value, the hottest core and the target, the percentage
// limits, the number of ticks to run, and the percentage and regulator expected after the last
// tick.
struct CpuCase {
    const char* what;
    double startRegulator;
    int hottest;
    int target;  // display unit
    bool fahrenheit;
    int min, max;
    int ticks;
    int percentage;
    double regulator;
};

// The rows fit a step of 0.4 per degree too hot and 0.2 per degree too cool, with the regulator
// clamped to the limits and the percentage its truncation. For example, 5 hot for 10 ticks gives
// 50 − 10 × 2 = 30, and 30 below from 0 gives 6. A reading of −1 counts as 61 below 60, giving 50
// + 12.2 = 62.2, and a minimum of 20 with a maximum of 10 clamps to 10.
const CpuCase kCpuCases[] = {
    {"at the target nothing moves", 50.0, 60, 60, false, 2, 100, 5, 50, 50.0},
    {"5 degrees hot for 10 ticks", 50.0, 65, 60, false, 2, 100, 10, 30, 30.0},
    {"5 degrees cool for 10 ticks", 50.0, 55, 60, false, 2, 100, 10, 60, 60.0},
    {"truncation after accumulation", 37.9, 60, 60, false, 2, 100, 1, 37, 37.9},
    {"minimum above maximum: the maximum wins", 50.0, 40, 60, false, 20, 10, 3, 10, 10.0},
    {"limits 100 and 100 whatever the heat", 50.0, 95, 60, false, 100, 100, 4, 100, 100.0},
    {"first tick, hot core", 0.0, 90, 60, false, 2, 100, 1, 2, 2.0},
    {"first tick, 10 below", 0.0, 50, 60, false, 2, 100, 1, 2, 2.0},
    {"first tick, 30 below", 0.0, 30, 60, false, 2, 100, 1, 6, 6.0},
    {"Fahrenheit 140 regulates to 60 C", 50.0, 61, 140, true, 2, 100, 1, 49, 49.6},
    {"Fahrenheit 31 is 0 C", 50.0, 1, 31, true, 2, 100, 1, 49, 49.6},
    {"Fahrenheit 33 is 1 C", 50.0, 1, 33, true, 2, 100, 1, 50, 50.0},
    {"no reading still steps", 50.0, -1, 60, false, 2, 100, 1, 62, 62.2},
};

TEST(ControlLaw, CpuLawTicks) {
    for (const CpuCase& c : kCpuCases) {
        double reg = c.startRegulator;
        int p = -1;
        // The regulator carries over from tick to tick, so the steps accumulate; p keeps only the
        // last tick's percentage.
        for (int i = 0; i < c.ticks; ++i)
            p = CpuLawStep(reg, c.hottest, TargetToCelsius(c.target, c.fahrenheit), c.min, c.max);
        EXPECT_EQ(p, c.percentage) << c.what;
        EXPECT_NEAR(reg, c.regulator, 1e-9) << c.what;
    }
}

TEST(ControlLaw, UnitConversionsTruncateTowardZero) {
    EXPECT_EQ(FahrenheitToCelsius(140), 60);
    EXPECT_EQ(FahrenheitToCelsius(31), 0);  // -0.06 truncates to 0, not -1
    // −17.8 also truncates toward zero, to −17.
    EXPECT_EQ(FahrenheitToCelsius(0), -17);
    // The conversions back to Fahrenheit are exact for these values: 60 × 9 / 5 + 32 = 140.
    EXPECT_EQ(CelsiusToFahrenheit(60), 140);
    EXPECT_EQ(CelsiusToFahrenheit(70), 158);
    EXPECT_EQ(CelsiusToFahrenheit(80), 176);
}

// Eight-entry regulator, percentage and target arrays, wired into a GpuLawState with gain 0.05 and
// limits 1 to 100, and into a GpuBranchInput whose target count comes from parsing the text.
struct GpuFixture {
    double reg[8];
    std::atomic<int> pct[8];
    int targets[8];
    int alt[8] = {};
    int temps[8] = {};
    GpuLawState state;
    GpuBranchInput in;
    BYTE perDevice = 0;

    explicit GpuFixture(const wchar_t* targetText, int gpus) {
        for (int i = 0; i < 8; ++i) {
            reg[i] = 50.0;
            pct[i] = 100;
            targets[i] = 0;
        }
        // The fields are given in the order regulators, percentages, gain, minimum, maximum, the
        // same order the gain cases use.
        state = GpuLawState{reg, pct, 0.05, 1, 100};
        CString rewritten;
        // A single parsed value fills all eight targets; two or more make each GPU use its own
        // target.
        in.targetCount = ParseTemperatureList(targets, targetText, rewritten);
        in.target = targets;
        in.alternative = alt;
        in.gpuTemperature = temps;
        in.gpuThreads = gpus;
    }
};

TEST(ControlLaw, GpuSingleTargetStepsAllEightTogether) {
    GpuFixture f(L"75", 3);
    f.temps[0] = 60;
    f.temps[1] = 80;
    f.in.hottestGpu = 80;
    // A single target steps all eight entries as one, even those beyond gpuThreads, and leaves
    // perDevice at 0.
    const GpuBranchResult r = GpuBranchStep(f.in, f.state, f.perDevice);
    EXPECT_EQ(f.perDevice, 0);
    EXPECT_NEAR(f.reg[0], 48.0, 1e-9);  // 4 x 5 x -0.1
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.pct[i].load(), 48) << i;
    EXPECT_EQ(r.average, 48);
    EXPECT_EQ(r.lowest, 48);
    EXPECT_FALSE(r.showPerGpu);
}

TEST(ControlLaw, GpuPerDeviceAgainstOwnTargets) {
    // Two targets switch on per-device stepping, and only the first gpuThreads entries move.
    GpuFixture f(L"70;80", 2);
    f.temps[0] = 75;  // 5 too hot: -2.0
    f.temps[1] = 70;  // 10 too cool: +2.0
    f.in.hottestGpu = 75;
    const GpuBranchResult r = GpuBranchStep(f.in, f.state, f.perDevice);
    EXPECT_EQ(f.perDevice, 1);
    EXPECT_EQ(f.pct[0].load(), 48);
    EXPECT_EQ(f.pct[1].load(), 52);
    EXPECT_EQ(f.pct[2].load(), 100);  // not stepped
    // Each stepped GPU appears as "N %", joined by commas; the average (48 + 52) / 2 = 50 and the
    // lowest, 48, are taken over the stepped GPUs.
    EXPECT_EQ(r.perGpuText, L"48 %,52 %");
    EXPECT_EQ(r.average, 50);
    EXPECT_EQ(r.lowest, 48);
    EXPECT_TRUE(r.showPerGpu);

    // With only one GPU thread, the per-GPU text is not shown, even though there are two targets.
    GpuFixture one(L"70;80", 1);
    one.temps[0] = 70;
    EXPECT_FALSE(GpuBranchStep(one.in, one.state, one.perDevice).showPerGpu);
}

TEST(ControlLaw, GpuGainAndLimits) {
    struct Case { double gain; int temp, target, min, max; double reg; int pct; };
    // The rows fit steps of 8 × gain per degree too hot and 4 × gain per degree too cool: 1 hot at
    // 0.02 gives −0.16, 1 cool at 0.1 gives +0.4, and 30 hot at 0.1 gives −24. The last two rows
    // clamp to the minimum 45 and the maximum 55.
    const Case cases[] = {
        {0.02, 61, 60, 1, 100, 49.84, 49},
        {0.1, 59, 60, 1, 100, 50.4, 50},
        {0.1, 90, 60, 1, 100, 26.0, 26},
        {0.05, 99, 60, 45, 100, 45.0, 45},
        {0.05, 0, 60, 1, 55, 55.0, 55},
    };
    for (const Case& c : cases) {
        double reg[8];
        std::atomic<int> pct[8];
        for (int i = 0; i < 8; ++i) { reg[i] = 50.0; pct[i] = 100; }
        GpuLawState s{reg, pct, c.gain, c.min, c.max};
        EXPECT_EQ(GpuLawStep(s, 2, c.temp, c.target), c.pct);
        EXPECT_NEAR(reg[2], c.reg, 1e-9);
        EXPECT_EQ(pct[0].load(), 100);  // a positive index touches its own entry only
    }
}

TEST(ControlLaw, RebuildPeriod) {
    struct Case { bool openError; int interval; bool rule; int cpu; int gpu; int period; };
    // The base period is twice the interval. An open error cuts it to the interval. A rule
    // throttle, a missing GPU (−1) or a CPU at 1 each quarter it, and a rule together with a CPU
    // at 1 quarter it twice, with 10 as the floor.
    const Case cases[] = {
        {false, 60, false, 50, 50, 120},
        {true, 60, false, 50, 50, 60},
        {false, 60, true, 50, 50, 30},
        {false, 60, false, 50, -1, 30},  // no GPU
        {false, 60, false, 1, 50, 30},
        {false, 60, true, 1, 50, 10},    // 120 / 4 / 4 = 7, raised to 10
        {false, 10, false, 50, 50, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RebuildPeriod(c.openError, c.interval, c.rule, c.cpu, c.gpu), c.period)
            << c.openError << c.interval << c.rule << c.cpu << c.gpu;
}

TEST(ControlLaw, RebuildComesOnThe21stTickThenEvery121) {
    int counter = 100;  // as the page starts it
    // The expected ticks fit a counter that rises by one on each call, falls due once it exceeds
    // the period, and then restarts at 0: 100 + 21 = 121 > 120, after that 121 more ticks, and
    // from 0 with period 10 the eleventh tick.
    int firstDue = 0;
    for (int tick = 1; tick <= 30 && !firstDue; ++tick)
        if (RebuildDue(counter, 120)) firstDue = tick;
    EXPECT_EQ(firstDue, 21);
    int next = 0;
    for (int tick = 1; tick <= 200 && !next; ++tick)
        if (RebuildDue(counter, 120)) next = tick;
    EXPECT_EQ(next, 121);
    counter = 0;
    int shortest = 0;
    for (int tick = 1; tick <= 20 && !shortest; ++tick)
        if (RebuildDue(counter, 10)) shortest = tick;
    EXPECT_EQ(shortest, 11);
}

TEST(TargetFields, ParseTemperatureList) {
    struct Case { const wchar_t* text; int count; const wchar_t* rewritten; int expect[8]; };
    const Case cases[] = {
        {L"70;75", 2, L"70;75", {70, 75, 70, 70, 70, 70, 70, 70}},
        {L"80", 1, L"80", {80, 80, 80, 80, 80, 80, 80, 80}},
        {L"70;;80", 1, L"70", {70, 70, 70, 70, 70, 70, 70, 70}},
        {L"70; 80", 2, L"70;80", {70, 80, 70, 70, 70, 70, 70, 70}},
        {L"1;2;3;4;5;6;7;8;9", 8, L"1;2;3;4;5;6;7;8", {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"-5;60", 2, L"-5;60", {-5, 60, -5, -5, -5, -5, -5, -5}},
    };
    for (const Case& c : cases) {
        int t[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        CString out;
        EXPECT_EQ(ParseTemperatureList(t, c.text, out), c.count) << c.text;
        EXPECT_EQ(out, c.rewritten) << c.text;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], c.expect[i]) << c.text << " entry " << i;
    }
    // "0" is treated like no list at all: the count is 0, the rewritten text is emptied and the
    // targets are left untouched.
    for (const wchar_t* none : {L"", L"0", L"abc"}) {
        int t[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        CString out = L"x";
        EXPECT_EQ(ParseTemperatureList(t, none, out), 0);
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(t[0], 9);
        EXPECT_EQ(t[7], 2);
    }
}

TEST(TargetFields, DutyField) {
    struct Case { const wchar_t* text; int value; };
    // Values clamp to 1 through 100, and empty or non-numeric text gives 1; "-5" is expected as
    // 100, and the ten characters "0000000050" as 5, not 50.
    const Case cases[] = {{L"150", 100}, {L"0", 1}, {L"", 1}, {L"-5", 100}, {L"50", 50},
                          {L"abc", 1}, {L"100", 100}, {L"1", 1}, {L"0000000050", 5}};
    for (const Case& c : cases) EXPECT_EQ(ParseDutyField(c.text), c.value) << c.text;
}

}  // namespace
