// What the command interpreter, the sensor reads and the throttle threads need of
// the kernel. The driver implements it over WDM; the user-mode build has fakes, so
// the same logic runs in tests. Plain types only: this header is built both ways.
#pragma once

namespace heatprobe {

typedef long Status;

constexpr Status kStatusSuccess = 0;
constexpr Status kStatusUnsuccessful = Status(0xC0000001L);
constexpr Status kStatusNotImplemented = Status(0xC0000002L);
constexpr Status kStatusInvalidParameter = Status(0xC000000DL);
constexpr Status kStatusInvalidDeviceRequest = Status(0xC0000010L);
constexpr Status kStatusObjectNameInvalid = Status(0xC0000033L);
constexpr Status kStatusInsufficientResources = Status(0xC000009AL);
constexpr Status kStatusNotSupported = Status(0xC00000BBL);
constexpr Status kStatusSharingViolation = Status(0xC0000043L);

inline bool Succeeded(Status s) { return s >= 0; }

// Room for one kernel timer on a throttle thread's stack.
struct TimerStorage {
    alignas(16) unsigned char bytes[128];
};

// The caller's affinity, kept while a sampling loop pins the thread.
struct AffinitySave {
    unsigned long long previous;
    bool pinned;
};

class IKernelServices {
public:
    // ThrottleLock: guards the process table, the slot percentages and the generation.
    virtual void LockThrottle() = 0;
    virtual void UnlockThrottle() = 0;

    // System version; false when the query fails.
    virtual bool QueryVersion(unsigned* major, unsigned* minor) = 0;
    // Looks up "PsSuspendProcess" and "PsResumeProcess"; returns how many are missing.
    virtual unsigned FindProcessRoutines() = 0;

    // Creates a system thread running entry(context). Returns false when creation
    // failed; *referenced tells whether its object could be kept for the final wait.
    virtual bool CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced) = 0;
    // Waits until the thread of a waitable from CreateSystemThread has ended and frees it.
    virtual void WaitForThread(void* waitable) = 0;

    virtual void InitTimer(TimerStorage* timer) = 0;
    // due: negative = relative, in 100-ns units. Not alertable.
    virtual void SleepOnTimer(TimerStorage* timer, long long due) = 0;
    virtual void CancelTimer(TimerStorage* timer) = 0;

    virtual Status OpenProcessByPid(int pid, void** handle) = 0;
    virtual Status SuspendProcessByHandle(void* handle) = 0;
    virtual Status ResumeProcessByHandle(void* handle) = 0;
    virtual void CloseProcessHandle(void* handle) = 0;
    // True when the system marks the process critical (its end stops the machine):
    // such a process is never suspended. False also when the system cannot tell.
    virtual bool IsCriticalProcess(void* handle) = 0;

    // Processor operations of the sensor reads.
    virtual unsigned long long ActiveProcessorMask() = 0;
    virtual void PinToProcessor(unsigned cpu, AffinitySave* save) = 0;
    virtual void RestoreAffinity(AffinitySave* save) = 0;
    virtual unsigned CurrentProcessor() = 0;
    // False when the processor cannot serve the register; nothing is read then.
    virtual bool ReadMsr(unsigned reg, unsigned* low, unsigned* high) = 0;
    // Bytes of PCI configuration space actually read.
    virtual unsigned ReadPciConfig(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer,
                                   unsigned length) = 0;
    virtual unsigned GroupProcessorCount(unsigned group) = 0;

protected:
    ~IKernelServices() = default;
};

}  // namespace heatprobe
