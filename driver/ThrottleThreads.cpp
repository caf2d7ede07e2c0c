/*
 * Runs the driver's own duty-cycle throttling. StartThrottling creates one system thread per slot,
 * and each thread loops in RunThrottleSlot until StopFlag is set. In each active cycle a thread
 * reads its slot's percentage and the generation under ThrottleLock, reopens its processes through
 * Reload when needed, suspends them, sleeps the suspended share of a second, resumes them and then
 * sleeps the running share. ReleaseOnClose and ClearThrottleState reset the state shared with the
 * command side through DriverGlobals. StopThrottling sets StopFlag and then waits for every thread
 * that StartThrottling recorded.
 */
#include "driver/ThrottleThreads.h"

namespace heatprobe {

namespace {

// Kernel timer due times count in 100-ns units, so one millisecond is 10,000 ticks and one second
// is 10,000,000.
constexpr long long kTicksPerMs = 10000;  // 100-ns units
constexpr long long kOneSecond = 1000 * kTicksPerMs;
// Process ids that Reload never opens; the comment inside Reload gives the reason.
constexpr int kIdleProcessId = 0;
constexpr int kSystemProcessId = 4;

// One thread's own state: the processes it holds open across cycles.
struct SlotHandles {
    // Handles stay open across cycles, so a cycle does not look up each pid again. Only the first
    // count entries are valid, and count never exceeds kMaxPairs.
    void* handles[kMaxPairs];
    unsigned count;
};

// Closes every held handle and empties the set. With clearLog set, it also zeroes the handle field
// of the first kLogEntriesPerSlot log entries, the only entries that a cycle writes.
void CloseAll(DriverGlobals& g, unsigned slot, SlotHandles& held, bool clearLog)
{
    for (unsigned i = 0; i < held.count; ++i) {
        if (clearLog && i < kLogEntriesPerSlot)
            StoreShared(g.ThrottleLog[slot][i].handle, 0ull);
        g.services->CloseProcessHandle(held.handles[i]);
        held.handles[i] = nullptr;
    }
    held.count = 0;
}

// Always drops the current set first, then copies under the lock the pids of PidTable rows whose
// first column is this slot. For example, rows {3,1200}, {5,88} and {3,1300} give slot 3 the pids
// 1200 and 1300.
void Reload(DriverGlobals& g, unsigned slot, SlotHandles& held)
{
    CloseAll(g, slot, held, LoadShared(g.RecordingEnabled) != 0);
    int pids[kMaxPairs];
    unsigned n = 0;
    g.services->LockThrottle();
    // PairCount is clamped so the loop reads no row past kMaxPairs and cannot overrun pids.
    unsigned pairs = g.PairCount < kMaxPairs ? g.PairCount : kMaxPairs;
    for (unsigned i = 0; i < pairs; ++i)
        if (g.PidTable[i][0] == int(slot))
            pids[n++] = g.PidTable[i][1];
    g.services->UnlockThrottle();
    // Processes are opened only after the lock is released. The device is open to
    // every local user: suspending the idle process, the System process or a critical
    // one would freeze the machine, so those are never held.
    for (unsigned i = 0; i < n && held.count < kMaxPairs; ++i) {
        if (pids[i] == kIdleProcessId || pids[i] == kSystemProcessId)
            continue;
        void* h = nullptr;
        // A pid that cannot be opened, such as one whose process has ended, is left out until the
        // next reload.
        if (!Succeeded(g.services->OpenProcessByPid(pids[i], &h)) || h == nullptr)
            continue;
        if (g.services->IsCriticalProcess(h)) {
            g.services->CloseProcessHandle(h);
            continue;
        }
        held.handles[held.count++] = h;
    }
}

}  // namespace

// Return codes: 3 when the version query fails. Below major version 6 it returns
// 0x9000+major*16+minor, so 5.1 gives 0x9051. Otherwise it returns the count of missing routines.
// If threads already exist it returns 0x9000+ThreadCount, so 16 gives 0x9010. Otherwise each slot
// adds 1 per thread created, 1 more when its object was referenced, and 0x100 per failed creation,
// so 16 good slots give 0x20.
unsigned StartThrottling(DriverGlobals& g)
{
    IKernelServices& k = *g.services;
    unsigned major = 0, minor = 0;
    if (!k.QueryVersion(&major, &minor))
        return 3;
    if (major < 6)
        return 0x9000 + major * 16 + minor;
    unsigned missing = k.FindProcessRoutines();
    if (missing != 0)
        return missing;
    // This is set before the already-running check, so it is also set on a repeated start.
    StoreShared(g.ThrottleStarted, 1);
    if (g.ThreadCount != 0)
        return 0x9000 + g.ThreadCount;
    unsigned result = 0;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        // starts lives in the globals, so the context pointer stays valid after this loop ends and
        // the thread reads it later.
        g.starts[slot].globals = &g;
        g.starts[slot].slot = slot;
        void* waitable = nullptr;
        bool referenced = false;
        if (!k.CreateSystemThread(&ThrottleThread, &g.starts[slot], &waitable, &referenced)) {
            result += 0x100;
            continue;
        }
        ++g.ThreadCount;
        ++result;
        if (referenced)
            ++result;
        // Kept even when the object could not be referenced: unload must still wait.
        if (waitable != nullptr)
            g.threadWaitables[g.waitableCount++] = waitable;
    }
    return result;
}

void ThrottleThread(void* context)
{
    SlotStart* start = static_cast<SlotStart*>(context);
    RunThrottleSlot(*start->globals, start->slot);
}

// Must only be entered through ThrottleThread or with a slot below kSlots, since it indexes the
// per-slot arrays directly.
void RunThrottleSlot(DriverGlobals& g, unsigned slot)
{
    IKernelServices& k = *g.services;
    TimerStorage timer;
    k.InitTimer(&timer);
    SlotHandles held;
    held.count = 0;
    // -1 matches no generation, which can only be 0 to 1000, so the first active cycle always
    // reloads.
    long long loaded = -1;
    while (LoadShared(g.StopFlag) == 0) {
        // While throttling is off, the thread polls once a second, so a stop or a switch-on is
        // noticed within about a second.
        if (LoadShared(g.RunState) != kRunStateOn) {
            k.SleepOnTimer(&timer, -kOneSecond);
            continue;
        }
        k.LockThrottle();
        unsigned p = g.PercentBySlot[slot];
        unsigned gen = g.Generation;
        k.UnlockThrottle();
        // Clamps p to 1..100. For example, p=30 gives 300 ms running and 700 ms suspended; p=0
        // becomes 1, giving 10 ms running and 990 ms suspended.
        if (p > 100)
            p = 100;
        if (p == 0)
            p = 1;
        const long long runTime = (long long)p * 10 * kTicksPerMs;
        const long long suspendedTime = (long long)(100 - p) * 10 * kTicksPerMs;

        // Below 100 percent the set is reopened every cycle, which picks up new or ended
        // processes. At 100 percent only a generation change reloads it.
        if (p != 100 || (long long)gen != loaded) {
            loaded = gen;
            Reload(g, slot, held);
        }
        const bool recording = LoadShared(g.RecordingEnabled) != 0;
        for (unsigned i = 0; i < held.count; ++i) {
            Status s = k.SuspendProcessByHandle(held.handles[i]);
            // Counts every suspend call, whatever status it returned.
            __atomic_add_fetch(&g.ActiveCounter[slot], 1u, __ATOMIC_RELAXED);
            if (recording && i < kLogEntriesPerSlot) {
                ThrottleLogEntry& e = g.ThrottleLog[slot][i];
                StoreShared(e.status, s);
                StoreShared(e.percent, p);
                StoreShared(e.handle, (unsigned long long)held.handles[i]);
            }
        }
        // At 100 percent suspendedTime is 0, so the resume follows the suspend directly.
        if (suspendedTime > 0)
            k.SleepOnTimer(&timer, -suspendedTime);
        // No path between a suspend and this resume leaves the thread.
        for (unsigned i = 0; i < held.count; ++i)
            k.ResumeProcessByHandle(held.handles[i]);
        // Stop is checked after the resume, so no process stays suspended and unload does not wait
        // out the running share.
        if (LoadShared(g.StopFlag) != 0)
            break;
        k.SleepOnTimer(&timer, -runTime);
        // Published after the running sleep: the number of processes held and the generation they
        // were loaded from.
        StoreShared(g.ProcessCounter[slot], held.count);
        StoreShared(g.RefreshCounter[slot], (unsigned)loaded);
    }
    CloseAll(g, slot, held, false);
    k.CancelTimer(&timer);
}

// The threads only check StopFlag between spells, so the wait can last up to about a second per
// thread.
void StopThrottling(DriverGlobals& g)
{
    StoreShared(g.StopFlag, 1);
    for (unsigned i = 0; i < g.waitableCount; ++i) {
        g.services->WaitForThread(g.threadWaitables[i]);
        g.threadWaitables[i] = nullptr;
    }
    g.waitableCount = 0;
}

// RunState goes off first, so threads idle at their next check. Bumping the generation, for
// example 999 to 1000 and then 1000 to 0, makes it differ from each thread's loaded value, forcing
// a reload once throttling runs again.
void ReleaseOnClose(DriverGlobals& g)
{
    StoreShared(g.RunState, 0u);
    g.services->LockThrottle();
    g.PairCount = 0;
    for (unsigned s = 0; s < kSlots; ++s)
        g.PercentBySlot[s] = 100;
    g.Generation = g.Generation >= kGenerationWrap ? 0 : g.Generation + 1;
    g.services->UnlockThrottle();
}

// Zeroes the pid table, the counters and the log, and turns RunState off. PairCount, the
// percentages and the generation are left as they are.
void ClearThrottleState(DriverGlobals& g)
{
    __builtin_memset(g.PidTable, 0, sizeof(g.PidTable));
    __builtin_memset(g.RefreshCounter, 0, sizeof(g.RefreshCounter));
    __builtin_memset(g.ProcessCounter, 0, sizeof(g.ProcessCounter));
    __builtin_memset(g.ActiveCounter, 0, sizeof(g.ActiveCounter));
    __builtin_memset(g.ThrottleLog, 0, sizeof(g.ThrottleLog));
    g.RunState = 0;
}

}  // namespace heatprobe
