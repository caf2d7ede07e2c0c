/* Kernel calls behind the logic's kernel services. */
#include <ntifs.h>
#include <ntddk.h>
#include <cpuid.h>

#include "driver/kernel/KernelPrimitives.h"

/* Matches how PsSuspendProcess and PsResumeProcess are called through kvk_call_process_routine:
   one process object in, a status out. */
typedef NTSTATUS(NTAPI* ProcessRoutine)(PEPROCESS);

/* Acquiring a fast mutex raises the IRQL to APC_LEVEL, so holders keep only short table copies
   under it. */
static FAST_MUTEX g_throttleLock;
static POBJECT_TYPE g_threadType;
static POBJECT_TYPE g_processType;

/* A waitable whose low bit is set is a thread handle (its object could not be referenced). */
#define WAITABLE_HANDLE_TAG ((ULONG_PTR)1)

/* The kernel's exported object-type variables, found by name: the import of data
   through the DDK headers does not resolve the same way on every loader. */
static POBJECT_TYPE ObjectType(PCWSTR name)
{
    POBJECT_TYPE* type = (POBJECT_TYPE*)kvk_system_routine(name);
    return type != NULL ? *type : NULL;
}

/* Must run before any lock, thread or process call, since those use the mutex and the two object
   types set here. */
void kvk_init(void)
{
    ExInitializeFastMutex(&g_throttleLock);
    g_threadType = ObjectType(L"PsThreadType");
    g_processType = ObjectType(L"PsProcessType");
}

void kvk_lock_throttle(void) { ExAcquireFastMutex(&g_throttleLock); }
void kvk_unlock_throttle(void) { ExReleaseFastMutex(&g_throttleLock); }

int kvk_query_version(unsigned* major, unsigned* minor)
{
    RTL_OSVERSIONINFOW info;
    /* RtlGetVersion requires the size field to be filled in first. */
    RtlZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    if (!NT_SUCCESS(RtlGetVersion(&info)))
        return 0;
    *major = info.dwMajorVersion;
    *minor = info.dwMinorVersion;
    return 1;
}

void* kvk_system_routine(const wchar_t* name)
{
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, name);
    return MmGetSystemRoutineAddress(&u);
}

/* On success the thread object is referenced and its handle closed. If the reference fails, the
   handle itself is kept with its low bit set; kernel handles are multiples of four, so that bit is
   free. */
int kvk_create_thread(void (*entry)(void*), void* context, void** waitable, int* referenced)
{
    HANDLE h = NULL;
    *waitable = NULL;
    *referenced = 0;
    if (!NT_SUCCESS(PsCreateSystemThread(&h, THREAD_ALL_ACCESS, NULL, NULL, NULL, (PKSTART_ROUTINE)entry, context)))
        return 0;
    PVOID object = NULL;
    if (NT_SUCCESS(ObReferenceObjectByHandle(h, THREAD_ALL_ACCESS, g_threadType, KernelMode, &object, NULL))) {
        *referenced = 1;
        *waitable = object;
        ZwClose(h);
    } else {
        /* Keep the handle so that unload can still wait for the thread. */
        *waitable = (void*)((ULONG_PTR)h | WAITABLE_HANDLE_TAG);
    }
    return 1;
}

/* A tagged value is a handle: the bit is stripped, the handle is waited on and closed. Otherwise
   the value is a referenced object: it is waited on and dereferenced. NULL is ignored. */
void kvk_wait_thread(void* waitable)
{
    if (waitable == NULL)
        return;
    if ((ULONG_PTR)waitable & WAITABLE_HANDLE_TAG) {
        HANDLE h = (HANDLE)((ULONG_PTR)waitable & ~WAITABLE_HANDLE_TAG);
        ZwWaitForSingleObject(h, FALSE, NULL);
        ZwClose(h);
        return;
    }
    KeWaitForSingleObject(waitable, Executive, KernelMode, FALSE, NULL);
    ObDereferenceObject(waitable);
}

void kvk_init_timer(void* storage, unsigned size)
{
    /* The timer is initialized only when the storage can hold a KTIMER. */
    if (size >= sizeof(KTIMER))
        KeInitializeTimer((PKTIMER)storage);
}

/* Arms the timer without a DPC and waits on it, non-alertable. A due time of -10,000,000 sleeps
   one second. */
void kvk_sleep_on_timer(void* storage, long long due)
{
    LARGE_INTEGER t;
    t.QuadPart = due;
    KeSetTimer((PKTIMER)storage, t, NULL);
    KeWaitForSingleObject(storage, Executive, KernelMode, FALSE, NULL);
}

void kvk_cancel_timer(void* storage) { KeCancelTimer((PKTIMER)storage); }

kvk_status kvk_open_process(int pid, void** handle)
{
    PEPROCESS process = NULL;
    *handle = NULL;
    /* The lookup returns a referenced EPROCESS. After the kernel handle is opened, that reference
       is dropped; the handle keeps the process object alive. */
    NTSTATUS s = PsLookupProcessByProcessId((HANDLE)(LONG_PTR)pid, &process);
    if (!NT_SUCCESS(s))
        return s;
    HANDLE h = NULL;
    s = ObOpenObjectByPointer(process, OBJ_KERNEL_HANDLE, NULL, 0, g_processType, KernelMode, &h);
    ObDereferenceObject(process);
    if (NT_SUCCESS(s))
        *handle = h;
    return s;
}

int kvk_is_critical_process(void* handle)
{
    ULONG critical = 0;
    NTSTATUS s = ZwQueryInformationProcess((HANDLE)handle, ProcessBreakOnTermination, &critical, sizeof(critical),
                                           NULL);
    /* Both a failed query and a zero flag count as not critical. */
    return NT_SUCCESS(s) && critical != 0;
}

kvk_status kvk_call_process_routine(void* routine, void* handle)
{
    if (routine == NULL)
        return STATUS_NOT_SUPPORTED;
    PVOID process = NULL;
    /* The handle is turned back into a referenced object for the call, and the reference is
       dropped right after it. */
    NTSTATUS s = ObReferenceObjectByHandle(handle, 0, g_processType, KernelMode, &process, NULL);
    if (!NT_SUCCESS(s))
        return s;
    s = ((ProcessRoutine)routine)((PEPROCESS)process);
    ObDereferenceObject(process);
    return s;
}

void kvk_close_handle(void* handle)
{
    if (handle != NULL)
        ZwClose(handle);
}

unsigned long long kvk_active_mask(void) { return (unsigned long long)KeQueryActiveProcessors(); }

/* KeSetAffinityThread aborts the driver host under Wine; the system-affinity pair
   works on both systems. */
unsigned long long kvk_set_affinity(unsigned long long mask)
{
    /* Returns the previous affinity, which is what kvk_revert_affinity takes. */
    return (unsigned long long)KeSetSystemAffinityThreadEx((KAFFINITY)mask);
}

void kvk_revert_affinity(unsigned long long previous) { KeRevertToUserAffinityThreadEx((KAFFINITY)previous); }

unsigned kvk_current_processor(void) { return (unsigned)KeGetCurrentProcessorNumberEx(NULL); }

/* GCC has no structured exception handling: only registers the processor reports
   are read. 0x19C and 0x1A2 are Intel's digital thermal sensor registers. */
static int MsrReadable(unsigned reg)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return 0;
    unsigned maxLeaf = a;
    int intel = b == 0x756e6547 && d == 0x49656e69 && c == 0x6c65746e; /* "GenuineIntel" */
    if (!intel || maxLeaf < 6)
        return 0;
    __get_cpuid(1, &a, &b, &c, &d);
    if (!(d & (1u << 5)))
        return 0; /* no RDMSR */
    unsigned family = (a >> 8) & 0xF;
    unsigned model = ((a >> 4) & 0xF) | (((a >> 16) & 0xF) << 4);
    __get_cpuid(6, &a, &b, &c, &d);
    if (!(a & 1u))
        return 0; /* no digital thermal sensor */
    if (reg == 0x19C)
        return 1;
    if (reg == 0x1A2)
        return family == 6 && model >= 0x1A; /* temperature target since Nehalem */
    return 0;
}

/* The outputs are zeroed first, so a refused register reads as 0 and 0. */
int kvk_read_msr(unsigned reg, unsigned* low, unsigned* high)
{
    *low = 0;
    *high = 0;
    if (!MsrReadable(reg))
        return 0;
    unsigned lo, hi;
    __asm__ __volatile__("rdmsr" : "=a"(lo), "=d"(hi) : "c"(reg));
    *low = lo;
    *high = hi;
    return 1;
}

unsigned kvk_read_pci(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer, unsigned length)
{
    /* Returns the number of bytes actually copied into buffer. */
    return HalGetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset, length);
}

unsigned kvk_group_processor_count(unsigned group)
{
    /* A group index at or beyond the active group count gives 0 processors. */
    if (group >= KeQueryActiveGroupCount())
        return 0;
    return KeQueryActiveProcessorCountEx((USHORT)group);
}
