// The step laws of the control loop, free of windows and of the application object,
// so that a tick can be computed (and tested) from plain values.
#pragma once

#include "framework/KvString.h"

#include <atomic>

// Targets are kept in the display unit; the loop compares in whole degrees Celsius.
int FahrenheitToCelsius(int f);
int CelsiusToFahrenheit(int c);
int TargetToCelsius(int target, bool fahrenheit);

// One step of the CPU law: moves the regulator by the temperature difference, clamps it
// to the limits (minimum first, so the maximum wins) and returns it truncated.
int CpuLawStep(double& regulator, int hottest, int target, int percentageMin, int percentageMax);

// The state that the GPU law works on (the application object's tables, or a test's).
struct GpuLawState {
    double* regulator;  // 8 entries
    std::atomic<int>* percentage;  // 8 entries
    double gain;
    int limitMin;
    int limitMax;
};

// One step of the GPU law for index 0-7, or with a negative index for all eight at once.
int GpuLawStep(GpuLawState& state, int index, int temperature, int target);

// What the GPU branch of a tick reads besides the law state.
struct GpuBranchInput {
    const int* target = nullptr;        // 8 page targets, display unit
    int targetCount = 0;
    bool fahrenheit = false;
    bool alternativeInForce = false;    // idle option on and the computer counts as not used
    int alternativeCount = 0;
    const int* alternative = nullptr;   // 8 alternative targets
    int ifComputerNotUsed = 0;
    int gpuThreads = 1;
    const int* gpuTemperature = nullptr;  // 8 readings
    int hottestGpu = -1;
};

struct GpuBranchResult {
    int average = 100;      // M
    int lowest = 100;
    CString perGpuText;     // "55 %,80 %"
    bool showPerGpu = false;
};

// The single-regulator target T1 in Celsius.
int GpuSingleTarget(const GpuBranchInput& in);

// The GPU branch's regulation: chooses the regulation mode (perDevice may become 1)
// and steps the law per device or once on the hottest GPU.
GpuBranchResult GpuBranchStep(const GpuBranchInput& in, GpuLawState& state, BYTE& perDevice);

// The rebuild period in ticks.
int RebuildPeriod(bool openError, int interval, bool ruleThrottle, int cpuPercentage, int gpuAverage);

// Counts one tick; true when the period has passed (the counter is then reset to 0).
bool RebuildDue(int& counter, int period);
