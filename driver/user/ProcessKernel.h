// Kernel services over user-mode Windows: real threads, real waits and real
// processes, suspended and resumed as a whole through ntdll. The throttle threads
// then really throttle helper processes.
#pragma once

#include <windows.h>

#include "driver/DriverState.h"

namespace heatprobe {

// Not copyable because it owns a CRITICAL_SECTION, set up in the constructor and deleted in the
// destructor. The throttle lock enters and leaves that section, and the thread that holds it may
// enter it again.
class ProcessKernel final : public IKernelServices {
public:
    ProcessKernel();
    ~ProcessKernel();
    ProcessKernel(const ProcessKernel&) = delete;
    ProcessKernel& operator=(const ProcessKernel&) = delete;

    void LockThrottle() override { EnterCriticalSection(&m_lock); }
    void UnlockThrottle() override { LeaveCriticalSection(&m_lock); }
    bool QueryVersion(unsigned* major, unsigned* minor) override;
    unsigned FindProcessRoutines() override;
    bool CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced) override;
    void WaitForThread(void* waitable) override;
    void InitTimer(TimerStorage* timer) override;
    void SleepOnTimer(TimerStorage* timer, long long due) override;
    void CancelTimer(TimerStorage* timer) override;
    Status OpenProcessByPid(int pid, void** handle) override;
    Status SuspendProcessByHandle(void* handle) override;
    Status ResumeProcessByHandle(void* handle) override;
    void CloseProcessHandle(void* handle) override;
    bool IsCriticalProcess(void* handle) override;
    unsigned long long ActiveProcessorMask() override;
    void PinToProcessor(unsigned cpu, AffinitySave* save) override;
    void RestoreAffinity(AffinitySave* save) override;
    unsigned CurrentProcessor() override { return GetCurrentProcessorNumber(); }
    // User mode cannot read MSRs here: the outputs are zeroed and the call reports failure.
    bool ReadMsr(unsigned, unsigned* low, unsigned* high) override { *low = *high = 0; return false; }
    // Reads no PCI bytes and returns a count of 0.
    unsigned ReadPciConfig(unsigned, unsigned, unsigned, unsigned char*, unsigned) override { return 0; }
    unsigned GroupProcessorCount(unsigned group) override;

private:
    // Shape of the ntdll suspend and resume routines; the LONG result is an NTSTATUS, negative on
    // failure.
    typedef LONG(NTAPI* ProcessRoutine)(HANDLE);
    CRITICAL_SECTION m_lock;
    ProcessRoutine m_suspend = nullptr;
    ProcessRoutine m_resume = nullptr;
    // Shape of NtQueryInformationProcess as IsCriticalProcess calls it.
    typedef LONG(NTAPI* QueryRoutine)(HANDLE, int, void*, ULONG, ULONG*);
    QueryRoutine m_query = nullptr;
};

}  // namespace heatprobe
