/*
 * Runs one control tick. The CPU law runs on every tick and the GPU branch only when a GPU is
 * present, then the rebuild counter advances with a period that depends on both results.
 */
#include "throttle/ControlTick.h"

ControlTickResult ControlTick(const ControlTickInput& in, ControlTickState& state) {
    ControlTickResult r;
    int target = TargetToCelsius(in.cpuTarget, in.fahrenheit);
    // A nonzero notIdleCore replaces the page's CPU target while the alternative is in force.
    if (in.alternativeInForce && in.notIdleCore > 0) target = TargetToCelsius(in.notIdleCore, in.fahrenheit);
    r.cpuPercentage = CpuLawStep(state.cpuRegulator, in.hottestCpu, target, in.percentageMin, in.percentageMax);
    r.ruleThrottle = in.autoActive && in.ruleThrottle;

    if (in.gpuPresent) {
        r.gpu = GpuBranchStep(in.gpu, state.gpuLaw, state.gpuPerDevice);
        r.gpuAverage = r.gpu.average;
        r.gpuStepped = true;
    }

    // The counter counts on every tick; only AutoActive turns a due period into a rebuild.
    const int period =
        RebuildPeriod(in.openError, in.rebuildInterval, r.ruleThrottle, r.cpuPercentage, r.gpuAverage);
    r.rebuild = RebuildDue(state.rebuildCounter, period) && in.autoActive;
    return r;
}
