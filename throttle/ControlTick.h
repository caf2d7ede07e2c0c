// One tick of the control loop as plain values: the CPU step, the GPU branch and the
// periodic rebuild with automatic activation. The Programs page gathers the inputs,
// calls ControlTick and shows what it returns, so the tick runs without a window.
#pragma once

#include "throttle/ControlLaw.h"

struct ControlTickInput {
    int hottestCpu = -1;
    int cpuTarget = 60;             // display unit
    bool fahrenheit = false;
    bool alternativeInForce = false;  // idle option on and the computer counts as not used
    int notIdleCore = 0;              // the alternative CPU target, 0 for none
    int percentageMin = 1;
    int percentageMax = 100;
    bool autoActive = false;
    bool ruleThrottle = false;
    bool gpuPresent = false;
    GpuBranchInput gpu;             // read only when gpuPresent
    bool openError = false;
    int rebuildInterval = 60;
};

// What the tick writes besides its results: the application object's regulator state.
struct ControlTickState {
    double& cpuRegulator;
    int& rebuildCounter;
    GpuLawState gpuLaw;
    BYTE& gpuPerDevice;
};

struct ControlTickResult {
    int cpuPercentage = 100;
    int gpuAverage = -1;        // -1: no GPU
    bool gpuStepped = false;
    GpuBranchResult gpu;        // valid when gpuStepped
    bool ruleThrottle = false;  // cleared while AutoActive is off
    bool rebuild = false;       // check Active and rebuild the target lists
};

ControlTickResult ControlTick(const ControlTickInput& in, ControlTickState& state);
