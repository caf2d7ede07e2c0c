// Kernel services played from a script, with a virtual clock: the throttle cycle
// and the sensor reads run in the test's own thread and every process operation
// is recorded with the virtual time it happened at.
#pragma once

#include "driver/DriverState.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace heatprobe {

class ScriptedKernel final : public IKernelServices {
public:
    struct Event {
        long long time;  // 100-ns units since the start
        char op;         // 'O' open, 'S' suspend, 'R' resume, 'C' close, 'W' wait
        int pid;         // for 'W': the wait's length in ms
    };

    // Script.
    bool versionOk = true;
    unsigned major = 10, minor = 0;
    unsigned missingRoutines = 0;
    std::set<unsigned> failCreate;     // slots whose thread cannot be created
    std::set<unsigned> failReference;  // slots whose thread object cannot be referenced
    std::set<int> livePids;            // processes that can be opened
    std::set<int> criticalPids;        // processes the system marks critical
    Status suspendStatus = kStatusSuccess;
    unsigned long long activeMask = 0xF;
    std::map<unsigned, unsigned> msr;  // register -> low half; absent = refused
    std::map<unsigned, std::vector<unsigned char>> pci;  // (bus << 8 | slot) -> config space
    std::vector<unsigned> groups = {4};
    // Called after every wait with the virtual time; may change the globals.
    std::function<void(long long)> onWait;

    // Observed.
    long long now = 0;
    std::vector<Event> events;
    std::vector<void*> threadContexts;
    int lockDepth = 0;
    int opsUnderLock = 0;
    unsigned currentCpu = 0;
    std::vector<unsigned long long> pins;
    int restores = 0;
    int waitedThreads = 0;
    unsigned lastPciOffset = 0, lastPciLength = 0;
    struct PciRead {
        unsigned bus, slot, offset, length;
    };
    std::vector<PciRead> pciReads;  // every configuration-space read, in order

    std::vector<Event> Ops(char op) const;
    int OpenHandles() const { return int(m_handles.size()); }

    void LockThrottle() override;
    void UnlockThrottle() override;
    bool QueryVersion(unsigned* major, unsigned* minor) override;
    unsigned FindProcessRoutines() override { return missingRoutines; }
    bool CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced) override;
    void WaitForThread(void* waitable) override { ++waitedThreads; }
    void InitTimer(TimerStorage*) override {}
    void SleepOnTimer(TimerStorage* timer, long long due) override;
    void CancelTimer(TimerStorage*) override {}
    Status OpenProcessByPid(int pid, void** handle) override;
    Status SuspendProcessByHandle(void* handle) override;
    Status ResumeProcessByHandle(void* handle) override;
    void CloseProcessHandle(void* handle) override;
    bool IsCriticalProcess(void* handle) override;
    unsigned long long ActiveProcessorMask() override { return activeMask; }
    void PinToProcessor(unsigned cpu, AffinitySave* save) override;
    void RestoreAffinity(AffinitySave* save) override;
    unsigned CurrentProcessor() override { return currentCpu; }
    bool ReadMsr(unsigned reg, unsigned* low, unsigned* high) override;
    unsigned ReadPciConfig(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer,
                           unsigned length) override;
    unsigned GroupProcessorCount(unsigned group) override;

private:
    void Record(char op, int pid);
    std::map<void*, int> m_handles;
    unsigned long m_nextHandle = 0x100;
    unsigned m_slotCreating = 0;
};

}  // namespace heatprobe
