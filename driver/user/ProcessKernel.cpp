/*
 * Implements the kernel services with user-mode Win32 calls. Threads run through CreateThread,
 * timers are waitable timers whose handle sits inside the TimerStorage bytes, and process suspend,
 * resume and the critical-process query go through ntdll routines looked up at run time.
 * FindProcessRoutines must run before those three calls, which otherwise report not supported or
 * false. Pinning and restoring affinity keep the first earlier mask in AffinitySave.
 */
#include "driver/user/ProcessKernel.h"

namespace heatprobe {

namespace {

// Heap block handed to the new thread, which takes ownership and frees it.
struct ThreadStart {
    void (*entry)(void*);
    void* context;
};

DWORD WINAPI RunThread(void* p)
{
    // Copied out before the delete, so entry and context stay usable after the block is freed.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.entry(start.context);
    return 0;
}

// Treats the start of the storage bytes as a HANDLE, so the storage must be large enough and
// aligned for one.
HANDLE& TimerHandle(TimerStorage* timer) { return *reinterpret_cast<HANDLE*>(timer->bytes); }

}  // namespace

ProcessKernel::ProcessKernel() { InitializeCriticalSection(&m_lock); }
ProcessKernel::~ProcessKernel() { DeleteCriticalSection(&m_lock); }

bool ProcessKernel::QueryVersion(unsigned* major, unsigned* minor)
{
    *major = 10;
    *minor = 0;
    return true;
}

unsigned ProcessKernel::FindProcessRoutines()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    m_suspend = reinterpret_cast<ProcessRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
    m_resume = reinterpret_cast<ProcessRoutine>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtResumeProcess")));
    m_query = reinterpret_cast<QueryRoutine>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    // Counts only missing suspend and resume routines. A missing query routine is not counted;
    // IsCriticalProcess then returns false.
    return (m_suspend ? 0u : 1u) + (m_resume ? 0u : 1u);
}

bool ProcessKernel::CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced)
{
    auto* start = new ThreadStart{entry, context};
    // If creation fails, the start block is freed here, since no thread will free it.
    HANDLE h = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (h == nullptr) {
        delete start;
        *waitable = nullptr;
        *referenced = false;
        return false;
    }
    *waitable = h;
    *referenced = true;
    return true;
}

void ProcessKernel::WaitForThread(void* waitable)
{
    // The handle is closed after the wait, so each waitable from CreateSystemThread may be waited
    // on only once.
    WaitForSingleObject(waitable, INFINITE);
    CloseHandle(waitable);
}

// An auto-reset timer. If creation fails the handle is null and SleepOnTimer falls back to Sleep.
void ProcessKernel::InitTimer(TimerStorage* timer) { TimerHandle(timer) = CreateWaitableTimerW(nullptr, FALSE, nullptr); }

// due is in 100-ns units, and negative means relative. The fallback converts the magnitude to
// milliseconds, so -5,000,000 becomes 500 ms. The sign is dropped there, so an absolute time is
// treated as a duration.
void ProcessKernel::SleepOnTimer(TimerStorage* timer, long long due)
{
    LARGE_INTEGER t;
    t.QuadPart = due;
    HANDLE h = TimerHandle(timer);
    if (h != nullptr && SetWaitableTimer(h, &t, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(h, INFINITE);
    else
        Sleep(DWORD((due < 0 ? -due : due) / 10000));
}

void ProcessKernel::CancelTimer(TimerStorage* timer)
{
    HANDLE& h = TimerHandle(timer);
    if (h != nullptr) {
        CancelWaitableTimer(h);
        CloseHandle(h);
        h = nullptr;
    }
}

Status ProcessKernel::OpenProcessByPid(int pid, void** handle)
{
    HANDLE h = OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
    *handle = h;
    // Every open failure is reported as invalid parameter, whatever the cause.
    return h != nullptr ? kStatusSuccess : kStatusInvalidParameter;
}

Status ProcessKernel::SuspendProcessByHandle(void* handle)
{
    return m_suspend ? Status(m_suspend(handle)) : kStatusNotSupported;
}

Status ProcessKernel::ResumeProcessByHandle(void* handle)
{
    return m_resume ? Status(m_resume(handle)) : kStatusNotSupported;
}

void ProcessKernel::CloseProcessHandle(void* handle)
{
    if (handle != nullptr)
        CloseHandle(handle);
}

bool ProcessKernel::IsCriticalProcess(void* handle)
{
    const int kProcessBreakOnTermination = 29;
    ULONG critical = 0;
    // True only when the query routine exists, returns a non-negative status, and reports a
    // nonzero value.
    return m_query && m_query(handle, kProcessBreakOnTermination, &critical, sizeof(critical), nullptr) >= 0 &&
           critical != 0;
}

unsigned long long ProcessKernel::ActiveProcessorMask()
{
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    // Returns the system mask, not the process mask. The call's result is ignored, so a failure
    // yields 0.
    return system;
}

void ProcessKernel::PinToProcessor(unsigned cpu, AffinitySave* save)
{
    // SetThreadAffinityMask returns 0 on failure; RestoreAffinity skips a saved 0.
    DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << cpu);
    if (!save->pinned) {
        save->previous = previous;
        save->pinned = true;
    }
}

void ProcessKernel::RestoreAffinity(AffinitySave* save)
{
    if (save->pinned && save->previous != 0)
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(save->previous));
    save->pinned = false;
}

unsigned ProcessKernel::GroupProcessorCount(unsigned group)
{
    // A group at or past the active group count yields 0 processors.
    if (group >= GetActiveProcessorGroupCount())
        return 0;
    return GetActiveProcessorCount(WORD(group));
}

}  // namespace heatprobe
