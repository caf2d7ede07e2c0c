// The driver's global state: readings, process table, slot percentages, run state
// and the throttle threads. Plain data, all zero at load (the kernel image has no
// static constructors), one instance in the driver and one per test in user mode.
#pragma once

#include "driver/HeatprobeProtocol.h"
#include "driver/KernelServices.h"

namespace heatprobe {

struct ThrottleLogEntry {
    unsigned long long handle;
    Status status;
    unsigned percent;
};

struct DriverGlobals;

// Start context of one throttle thread.
struct SlotStart {
    DriverGlobals* globals;
    unsigned slot;
};

struct DriverGlobals {
    IKernelServices* services;

    // Sensor reads.
    unsigned RawReadings[kMaxCount];
    int ReadingCpu[kMaxCount];
    unsigned PciBytesRead;

    // Throttle state; the first four under ThrottleLock.
    int PidTable[kMaxPairs][2];
    unsigned PairCount;
    unsigned PercentBySlot[kSlots];
    unsigned Generation;

    // Single 32-bit values written by one side, read by the others without the lock.
    unsigned RunState;
    int StopFlag;
    int ThrottleStarted;
    int RecordingEnabled;
    unsigned ThreadCount;

    // Written by each slot's own thread only.
    unsigned ActiveCounter[kSlots];
    unsigned ProcessCounter[kSlots];
    unsigned RefreshCounter[kSlots];
    ThrottleLogEntry ThrottleLog[kSlots][kLogEntriesPerSlot];

    SlotStart starts[kSlots];
    void* threadWaitables[kSlots];
    unsigned waitableCount;
};

// Whole 32-bit values shared with the throttle threads.
template <typename T>
inline T LoadShared(const T& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
template <typename T>
inline void StoreShared(T& v, T value) { __atomic_store_n(&v, value, __ATOMIC_RELEASE); }

// Clears the throttle tables as the driver's entry does.
void ClearThrottleState(DriverGlobals& g);

}  // namespace heatprobe
