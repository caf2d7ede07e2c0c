/*
 * Plain-value step laws for the control loop: unit conversion, one integrating regulator that both
 * the CPU and the GPU laws use, the GPU branch that steps either one regulator or one per device,
 * and the counter that times rebuilds of the target lists. Regulators, percentages and the rebuild
 * counter live in state that the caller owns and passes by reference, so each call moves them by
 * one tick.
 */
#include "throttle/ControlLaw.h"


// Adding 0.5 before the int cast rounds non-negative results: 100 F gives 37.8 + 0.5, which
// becomes 38, and 140 F gives exactly 60.5, which becomes 60.
int FahrenheitToCelsius(int f) { return int((double(f) - 32.0) * 5.0 / 9.0 + 0.5); }

int CelsiusToFahrenheit(int c) { return int(double(c) * 9.0 / 5.0 + 32.0 + 0.5); }

int TargetToCelsius(int target, bool fahrenheit) { return fahrenheit ? FahrenheitToCelsius(target) : target; }

namespace {

// Integrates and clamps; the truncation after accumulation is part of the law.
int Integrate(double& regulator, double step, int value, int target, double weight, int lo, int hi) {
    // d is at least 1, but when value equals target the step is 0, so the regulator does not move.
    int d = value > target ? value - target : target - value;
    if (d == 0) d = 1;
    regulator += weight * double(d) * step;
    if (regulator < double(lo)) regulator = double(lo);
    if (regulator > double(hi)) regulator = double(hi);
    return int(regulator);
}

}  // namespace

int CpuLawStep(double& regulator, int hottest, int target, int percentageMin, int percentageMax) {
    double s = 0.0;
    // Cooling moves the regulator twice as fast as warming. With weight 2, a reading 5 degrees
    // over the target moves it by -2 per tick, and 5 under moves it by +1.
    if (hottest > target) s = -0.2;
    else if (hottest < target) s = 0.1;
    return Integrate(regulator, s, hottest, target, 2.0, percentageMin, percentageMax);
}

int GpuLawStep(GpuLawState& state, int index, int temperature, int target) {
    const int k = index >= 0 ? index : 0;
    if (k > 7) return 100;  // only eight GPU indexes exist
    double s = 0.0;
    // For example, with gain 0.5 and a reading 5 over the target, the move is -2 × 0.5 × 4 × 5 =
    // -20.
    if (temperature > target) s = -2.0 * state.gain;
    else if (temperature < target) s = state.gain;
    const int p = Integrate(state.regulator[k], s, temperature, target, 4.0, state.limitMin, state.limitMax);
    state.percentage[k].store(p, std::memory_order_relaxed);
    // A negative index steps regulator 0 only and copies its result into all eight percentages.
    if (index < 0)
        for (int i = 1; i < 8; ++i) state.percentage[i].store(p, std::memory_order_relaxed);
    return p;
}

int GpuSingleTarget(const GpuBranchInput& in) {
    if (in.alternativeInForce && in.alternativeCount > 0)
        return TargetToCelsius(in.alternative[0], in.fahrenheit);
    return TargetToCelsius(in.target[0], in.fahrenheit);
}

GpuBranchResult GpuBranchStep(const GpuBranchInput& in, GpuLawState& state, BYTE& perDevice) {
    GpuBranchResult r;
    // perDevice is only ever set here, never cleared, so once a tick chooses per-device regulation
    // the caller's flag keeps it.
    if (in.targetCount > 1) perDevice = 1;
    if (in.ifComputerNotUsed != 0 && in.alternativeCount > 1) perDevice = 1;
    if (perDevice) {
        int sum = 0, steps = 0, lowest = 100;
        for (int i = 0; i < in.gpuThreads && i < 8; ++i) {
            const bool alt = in.alternativeInForce && in.alternativeCount > 0;
            const int target = TargetToCelsius(alt ? in.alternative[i] : in.target[i], in.fahrenheit);
            const int p = GpuLawStep(state, i, in.gpuTemperature[i], target);
            r.perGpuText.AppendFormat(i == 0 ? L"%d %%" : L",%d %%", p);
            if (p < lowest) lowest = p;
            sum += p;
            ++steps;
        }
        r.lowest = lowest;
        // This is an integer average: 55 and 80 give 67. With no GPU threads, lowest and average
        // both stay 100.
        r.average = steps > 0 ? sum / steps : 100;
    } else {
        const int p = GpuLawStep(state, -1, in.hottestGpu, GpuSingleTarget(in));
        r.lowest = p;
        r.average = p;
    }
    r.showPerGpu = in.gpuThreads > 1 && perDevice;
    return r;
}

int RebuildPeriod(bool openError, int interval, bool ruleThrottle, int cpuPercentage, int gpuAverage) {
    // For example, interval 60 with no open error gives 120. A rule throttle makes that 30, a CPU
    // percentage of 1 then makes 7, and the floor lifts it to 10.
    int p = openError ? interval : 2 * interval;
    if (ruleThrottle) p /= 4;
    if (cpuPercentage <= 1 || gpuAverage <= 1) p /= 4;
    if (p < 10) p = 10;
    return p;
}

bool RebuildDue(int& counter, int period) {
    ++counter;
    // The test is strictly greater: starting from 0 with period 10, the eleventh call returns
    // true.
    if (counter > period) {
        counter = 0;
        return true;
    }
    return false;
}
