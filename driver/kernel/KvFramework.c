/* The control-device framework over WDM. */
#include <stdarg.h>

#include "driver/kernel/KvFramework.h"
#include "driver/DeviceSetup.h"

/* The single control device. Dispatch accepts only its object. It is set after set-up fully
   succeeds and cleared in DriverUnload before the device is deleted. */
static KV_DEVICE* g_device;
/* Called first in DriverUnload, while the device still exists. */
static KV_EVT_DRIVER g_evtUnload;
/* Called last in DriverUnload, after the device is gone. */
static KV_EVT_DRIVER g_evtCleanup;

/* ---- tracing ---- */

static BOOLEAN g_tracing;
static ULONG g_traceFlags;  /* the flags switched on; none unless the service key says so */
/* Starts at verbose, so the level never limits tracing unless the service key sets one. */
static ULONG g_traceLevel;

/* A DWORD value of the open key, or the fallback. */
static ULONG ReadDword(HANDLE key, PCWSTR name, ULONG fallback)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    /* Room for the value header plus one ULONG, rounded up to whole ULONGs so the buffer is
       ULONG-aligned. A larger value does not fit, the query fails, and the fallback is returned. */
    ULONG buffer[(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG) + sizeof(ULONG) - 1) / sizeof(ULONG)];
    KEY_VALUE_PARTIAL_INFORMATION* value = (KEY_VALUE_PARTIAL_INFORMATION*)buffer;
    ULONG length = 0;
    /* The fallback is used when the value is missing or too large, is not REG_DWORD, or has a
       length other than four bytes. */
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, sizeof(buffer), &length)) ||
        value->Type != REG_DWORD || value->DataLength != sizeof(ULONG))
        return fallback;
    return *(ULONG*)value->Data;
}

/* The flags and level a trace session would switch on, from the service key's
   Parameters: TraceFlags and TraceLevel. */
static void ReadTraceSettings(PCUNICODE_STRING registryPath)
{
    /* The defaults are set before any early return, so a missing path or key leaves flags at 0
       (nothing traced) and the level at verbose. */
    g_traceFlags = 0;
    g_traceLevel = KV_LEVEL_VERBOSE;
    if (registryPath == NULL)
        return;
    OBJECT_ATTRIBUTES attributes;
    HANDLE service = NULL, parameters = NULL;
    /* The cast drops const only to fit the macro. OBJ_KERNEL_HANDLE keeps the handle out of the
       calling process's handle table. */
    InitializeObjectAttributes(&attributes, (PUNICODE_STRING)registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&service, KEY_READ, &attributes)))
        return;
    UNICODE_STRING subkey;
    RtlInitUnicodeString(&subkey, L"Parameters");
    /* Opens Parameters relative to the service key handle, not by a full path. */
    InitializeObjectAttributes(&attributes, &subkey, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, service, NULL);
    if (NT_SUCCESS(ZwOpenKey(&parameters, KEY_READ, &attributes))) {
        g_traceFlags = ReadDword(parameters, L"TraceFlags", 0);
        g_traceLevel = ReadDword(parameters, L"TraceLevel", KV_LEVEL_VERBOSE);
        ZwClose(parameters);
    }
    /* The service key is closed on every path once it has opened; Parameters is closed inside its
       own branch. */
    ZwClose(service);
}

void KvTraceStart(PCUNICODE_STRING registryPath)
{
    ReadTraceSettings(registryPath);
    /* The settings are read before the gate is switched on, so no call passes the gate with stale
       flags. */
    g_tracing = TRUE;
}

void KvTraceStop(void) { g_tracing = FALSE; }

void KvTrace(ULONG flag, ULONG level, PCSTR format, ...)
{
    if (!kv_trace_passes(g_traceFlags, g_traceLevel, g_tracing, flag, level))
        return;
    va_list args;
    va_start(args, format);
    /* Levels at or below KV_LEVEL_ERROR print at the error filter level; every other level prints
       at info. */
    vDbgPrintExWithPrefix("heatprobe: ", DPFLTR_IHVDRIVER_ID,
                          level <= KV_LEVEL_ERROR ? DPFLTR_ERROR_LEVEL : DPFLTR_INFO_LEVEL, format, args);
    va_end(args);
}

/* ---- requests ---- */

void KvRequestCompleteWithInformation(KV_REQUEST* request, NTSTATUS status, ULONG_PTR information)
{
    /* Completion happens once per request. A second call does nothing, so the first status wins
       and IoCompleteRequest never runs twice for the same IRP. */
    if (request->completed)
        return;
    request->completed = TRUE;
    request->status = status;
    request->irp->IoStatus.Status = status;
    request->irp->IoStatus.Information = information;
    IoCompleteRequest(request->irp, IO_NO_INCREMENT);
}

void KvRequestComplete(KV_REQUEST* request, NTSTATUS status) { KvRequestCompleteWithInformation(request, status, 0); }

/* Clears the outputs first so a failure never leaves a stale pointer. The size is checked before
   the pointer. With minimum 8 and 4 available the result is too small. Zero available is too small
   even with minimum 0. With 16 available but no system buffer the result is insufficient
   resources. */
static NTSTATUS RetrieveBuffer(KV_REQUEST* request, SIZE_T available, SIZE_T minimum, PVOID* buffer, SIZE_T* length)
{
    *buffer = NULL;
    if (length)
        *length = 0;
    PVOID system = request->irp->AssociatedIrp.SystemBuffer;
    if (available < minimum || available == 0)
        return STATUS_BUFFER_TOO_SMALL;
    if (system == NULL)
        return STATUS_INSUFFICIENT_RESOURCES;
    *buffer = system;
    if (length)
        *length = available;
    return STATUS_SUCCESS;
}

/* Requests with no input, such as reads, give 0, so asking for their input buffer fails as too
   small. */
static SIZE_T InputLength(KV_REQUEST* request)
{
    switch (request->stack->MajorFunction) {
    case IRP_MJ_WRITE:
        return request->stack->Parameters.Write.Length;
    case IRP_MJ_DEVICE_CONTROL:
        return request->stack->Parameters.DeviceIoControl.InputBufferLength;
    default:
        return 0;
    }
}

/* Requests with no output, such as writes, give 0, so asking for their output buffer fails as too
   small. */
static SIZE_T OutputLength(KV_REQUEST* request)
{
    switch (request->stack->MajorFunction) {
    case IRP_MJ_READ:
        return request->stack->Parameters.Read.Length;
    case IRP_MJ_DEVICE_CONTROL:
        return request->stack->Parameters.DeviceIoControl.OutputBufferLength;
    default:
        return 0;
    }
}

NTSTATUS KvRequestRetrieveInputBuffer(KV_REQUEST* request, SIZE_T minimum, PVOID* buffer, SIZE_T* length)
{
    return RetrieveBuffer(request, InputLength(request), minimum, buffer, length);
}

NTSTATUS KvRequestRetrieveOutputBuffer(KV_REQUEST* request, SIZE_T minimum, PVOID* buffer, SIZE_T* length)
{
    return RetrieveBuffer(request, OutputLength(request), minimum, buffer, length);
}

/* ---- queue ---- */

NTSTATUS KvQueueRequest(KV_DEVICE* device, KV_REQUEST* request)
{
    const KV_DEVICE_CONFIG* c = &device->config;
    PIO_STACK_LOCATION stack = request->stack;
    /* One request at a time, in arrival order. */
    KeWaitForSingleObject(&device->queueLock, Executive, KernelMode, FALSE, NULL);
    switch (stack->MajorFunction) {
    case IRP_MJ_READ:
        if (c->evtIoRead)
            c->evtIoRead(device, request, stack->Parameters.Read.Length);
        break;
    case IRP_MJ_WRITE:
        if (c->evtIoWrite)
            c->evtIoWrite(device, request, stack->Parameters.Write.Length);
        break;
    case IRP_MJ_DEVICE_CONTROL:
        if (c->evtIoDeviceControl)
            c->evtIoDeviceControl(device, request, stack->Parameters.DeviceIoControl.OutputBufferLength,
                                  stack->Parameters.DeviceIoControl.InputBufferLength,
                                  stack->Parameters.DeviceIoControl.IoControlCode);
        break;
    default:
        break;
    }
    /* The lock is released before the fallback completion, so a forgotten request does not keep
       the queue held. */
    KeSetEvent(&device->queueLock, IO_NO_INCREMENT, FALSE);
    /* A callback that left the request open would hang the caller. */
    if (!request->completed)
        KvRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    /* This is the status the request was completed with, either the callback's own or the
       fallback. */
    return request->status;
}

/* ---- dispatch ---- */

static NTSTATUS DispatchCreate(KV_DEVICE* device, KV_REQUEST* request)
{
    PFILE_OBJECT file = request->stack->FileObject;
    /* Ownership is claimed atomically: the exchange stores the file only when owner is null. A
       concurrent second open sees a non-null owner and is refused before evtFileCreate runs. */
    if (device->config.exclusive && InterlockedCompareExchangePointer((PVOID volatile*)&device->owner, file, NULL) != NULL) {
        KvRequestComplete(request, STATUS_ACCESS_DENIED);
        return STATUS_ACCESS_DENIED;
    }
    if (device->config.evtFileCreate)
        device->config.evtFileCreate(device, request, file);
    if (!request->completed)
        KvRequestComplete(request, STATUS_SUCCESS);
    /* If evtFileCreate failed the open, the claim is released so a later open can succeed. */
    if (!NT_SUCCESS(request->status) && device->config.exclusive)
        InterlockedExchangePointer((PVOID volatile*)&device->owner, NULL);
    return request->status;
}

/* Only the accepted file object reaches the callbacks of an exclusive device. */
static BOOLEAN IsOwner(KV_DEVICE* device, KV_REQUEST* request)
{
    /* A request without a file object never matches an owner. */
    return !device->config.exclusive || (request->stack->FileObject != NULL && request->stack->FileObject == device->owner);
}

static NTSTATUS DispatchClose(KV_DEVICE* device, KV_REQUEST* request)
{
    /* A close from a file object that is not the owner is still completed with success, but it
       neither calls evtFileClose nor frees ownership. */
    if (IsOwner(device, request)) {
        if (device->config.evtFileClose)
            device->config.evtFileClose(device, request->stack->FileObject);
        if (device->config.exclusive)
            InterlockedExchangePointer((PVOID volatile*)&device->owner, NULL);
    }
    KvRequestComplete(request, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT object, PIRP irp)
{
    /* The request lives on this stack frame. Every path completes the IRP before returning, so
       none is left pending with a pointer to it. */
    KV_REQUEST request;
    request.irp = irp;
    request.stack = IoGetCurrentIrpStackLocation(irp);
    request.status = STATUS_PENDING;
    request.completed = FALSE;
    KV_DEVICE* device = g_device;
    /* IRPs arriving before set-up, after unload cleared g_device, or for another device object are
       refused. */
    if (device == NULL || device->object != object) {
        KvRequestComplete(&request, STATUS_INVALID_DEVICE_REQUEST);
        return request.status;
    }
    switch (request.stack->MajorFunction) {
    case IRP_MJ_CREATE:
        return DispatchCreate(device, &request);
    case IRP_MJ_CLOSE:
        return DispatchClose(device, &request);
    /* Cleanup is only acknowledged; ownership is freed on close, not here. */
    case IRP_MJ_CLEANUP:
        KvRequestComplete(&request, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    case IRP_MJ_SHUTDOWN:
        if (device->config.evtShutdown)
            device->config.evtShutdown(device);
        KvRequestComplete(&request, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
    case IRP_MJ_DEVICE_CONTROL: {
        if (!IsOwner(device, &request)) {
            KvRequestComplete(&request, STATUS_ACCESS_DENIED);
            return STATUS_ACCESS_DENIED;
        }
        /* A configured evtInCallerContext replaces queuing entirely and may call KvQueueRequest
           itself. Its returned status is used only if it left the request open. */
        NTSTATUS s = device->config.evtInCallerContext ? device->config.evtInCallerContext(device, &request)
                                                       : KvQueueRequest(device, &request);
        if (!request.completed)
            KvRequestComplete(&request, s);
        return request.status;
    }
    default:
        KvRequestComplete(&request, STATUS_INVALID_DEVICE_REQUEST);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

/* ---- driver and device ---- */

static VOID NTAPI DriverUnload(PDRIVER_OBJECT driver)
{
    if (g_evtUnload)
        g_evtUnload(driver);
    KV_DEVICE* device = g_device;
    if (device) {
        /* Each registration is undone only if its flag records that it happened. g_device is
           cleared before IoDeleteDevice, so Dispatch refuses any IRP that arrives late. */
        if (device->shutdownRegistered)
            IoUnregisterShutdownNotification(device->object);
        if (device->linkCreated)
            IoDeleteSymbolicLink(&device->link);
        g_device = NULL;
        IoDeleteDevice(device->object);
    }
    if (g_evtCleanup)
        g_evtCleanup(driver);
}

VOID KvDriverCreate(PDRIVER_OBJECT driver, KV_EVT_DRIVER evtUnload, KV_EVT_DRIVER evtCleanup)
{
    g_evtUnload = evtUnload;
    g_evtCleanup = evtCleanup;
    /* Every major function goes to Dispatch, which refuses the ones it does not handle. */
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i)
        driver->MajorFunction[i] = Dispatch;
    driver->DriverUnload = DriverUnload;
}

/* S-1-5-18, S-1-5-32-544, S-1-1-0, S-1-5-12 */
static const UCHAR kSidSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
static const UCHAR kSidAdmins[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
static const UCHAR kSidWorld[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
static const UCHAR kSidRestricted[] = {1, 1, 0, 0, 0, 0, 0, 5, 12, 0, 0, 0};

/* Every user may open the device for reading and writing. IoCreateDeviceSecure is
   not exported by the kernel, so the descriptor is set on the created device. Wine
   keeps it on its device object too (it does not check it when the device is
   opened), so a failure here fails the set-up there as well. */
static NTSTATUS ApplyDeviceSecurity(PDEVICE_OBJECT object)
{
    /* Room for four ACEs, each an ACE header plus up to 16 bytes of SID, which is the length of
       the longest SID array above. */
    ULONG aclSize = sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + 16);
    UCHAR aclBuffer[sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + 16)];
    PACL acl = (PACL)aclBuffer;
    SECURITY_DESCRIPTOR sd;
    /* Each step runs only if the one before it succeeded, so the first failing status is the one
       returned. */
    NTSTATUS s = RtlCreateAcl(acl, aclSize, ACL_REVISION);
    if (NT_SUCCESS(s))
        s = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, (PSID)kSidSystem);
    if (NT_SUCCESS(s))
        s = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE,
                                   (PSID)kSidAdmins);
    if (NT_SUCCESS(s))
        s = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, (PSID)kSidWorld);
    if (NT_SUCCESS(s))
        s = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, (PSID)kSidRestricted);
    if (NT_SUCCESS(s))
        s = RtlCreateSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    /* TRUE marks the DACL as present; FALSE marks it as not defaulted. */
    if (NT_SUCCESS(s))
        s = RtlSetDaclSecurityDescriptor(&sd, TRUE, acl, FALSE);
    if (!NT_SUCCESS(s))
        return s;
    /* "D:P": the DACL is protected from inheritance. */
    sd.Control |= SE_DACL_PROTECTED;
    HANDLE h = NULL;
    /* A kernel handle with WRITE_DAC is opened on the device object itself, because the descriptor
       can only be set through a handle. */
    s = ObOpenObjectByPointer(object, OBJ_KERNEL_HANDLE, NULL, WRITE_DAC, NULL, KernelMode, &h);
    if (!NT_SUCCESS(s))
        return s;
    /* The handle is closed whatever the result, and the status of setting the descriptor is
       returned. */
    s = ZwSetSecurityObject(h, DACL_SECURITY_INFORMATION, &sd);
    ZwClose(h);
    return s;
}

/* The set-up steps over WDM; the order and the undoing are the shared set-up's. */
typedef struct KV_SETUP {
    PDRIVER_OBJECT driver;
    const KV_DEVICE_CONFIG* config;
    UNICODE_STRING name;
    KV_DEVICE* device;
} KV_SETUP;

static kv_setup_status StepCreateDevice(void* context)
{
    KV_SETUP* setup = (KV_SETUP*)context;
    const KV_DEVICE_CONFIG* config = setup->config;
    PDEVICE_OBJECT object = NULL;
    /* The extension holds KV_DEVICE followed by contextSize bytes of caller context. exclusive is
       also passed to IoCreateDevice. */
    NTSTATUS s = IoCreateDevice(setup->driver, sizeof(KV_DEVICE) + config->contextSize, &setup->name,
                                FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, config->exclusive, &object);
    if (!NT_SUCCESS(s))
        return s;
    KV_DEVICE* device = (KV_DEVICE*)object->DeviceExtension;
    /* Zeroing starts linkCreated and shutdownRegistered at FALSE and owner at NULL, which the undo
       steps and DriverUnload rely on. */
    RtlZeroMemory(device, sizeof(KV_DEVICE) + config->contextSize);
    device->object = object;
    device->config = *config;
    device->context = (UCHAR*)device + sizeof(KV_DEVICE);
    /* The signaled synchronization event acts as the queue's mutex in KvQueueRequest. */
    KeInitializeEvent(&device->queueLock, SynchronizationEvent, TRUE);
    /* Buffered I/O is what makes AssociatedIrp.SystemBuffer the buffer that RetrieveBuffer hands
       out. */
    object->Flags |= DO_BUFFERED_IO;
    setup->device = device;
    return STATUS_SUCCESS;
}

static kv_setup_status StepApplySecurity(void* context)
{
    return ApplyDeviceSecurity(((KV_SETUP*)context)->device->object);
}

static kv_setup_status StepRegisterShutdown(void* context)
{
    KV_DEVICE* device = ((KV_SETUP*)context)->device;
    NTSTATUS s = IoRegisterShutdownNotification(device->object);
    /* Records success so DriverUnload unregisters only what was registered. */
    device->shutdownRegistered = NT_SUCCESS(s);
    return s;
}

static kv_setup_status StepCreateLink(void* context)
{
    KV_SETUP* setup = (KV_SETUP*)context;
    KV_DEVICE* device = setup->device;
    RtlInitUnicodeString(&device->link, setup->config->linkName);
    NTSTATUS s = IoCreateSymbolicLink(&device->link, &setup->name);
    /* Like shutdownRegistered, this flag keeps DriverUnload from deleting a link that was never
       made. */
    device->linkCreated = NT_SUCCESS(s);
    return s;
}

static void StepUnregisterShutdown(void* context)
{
    KV_DEVICE* device = ((KV_SETUP*)context)->device;
    IoUnregisterShutdownNotification(device->object);
    device->shutdownRegistered = FALSE;
}

static void StepDeleteDevice(void* context)
{
    KV_SETUP* setup = (KV_SETUP*)context;
    IoDeleteDevice(setup->device->object);
    /* Clearing the pointer keeps later steps and KvControlDeviceCreate from using the deleted
       device. */
    setup->device = NULL;
}

static void StepTraceFailure(void* context, const char* step, kv_setup_status status)
{
    KvTrace(KV_TRACE_DRIVER, KV_LEVEL_ERROR, "%s failed %08x\n", step, status);
}

/* The order of steps and the rollback on failure come from kv_set_up_control_device. g_device is
   published before DO_DEVICE_INITIALIZING is cleared, so the first open already finds the device
   in Dispatch. *out stays NULL on failure. */
NTSTATUS KvControlDeviceCreate(PDRIVER_OBJECT driver, const KV_DEVICE_CONFIG* config, KV_DEVICE** out)
{
    *out = NULL;
    KV_SETUP setup;
    setup.driver = driver;
    setup.config = config;
    RtlInitUnicodeString(&setup.name, config->deviceName);
    setup.device = NULL;
    KV_DEVICE_STEPS steps;
    steps.context = &setup;
    steps.createDevice = StepCreateDevice;
    steps.applySecurity = StepApplySecurity;
    steps.registerShutdown = StepRegisterShutdown;
    steps.createLink = StepCreateLink;
    steps.unregisterShutdown = StepUnregisterShutdown;
    steps.deleteDevice = StepDeleteDevice;
    steps.traceFailure = StepTraceFailure;
    NTSTATUS s = kv_set_up_control_device(&steps);
    if (!NT_SUCCESS(s))
        return s;
    g_device = setup.device;
    setup.device->object->Flags &= ~DO_DEVICE_INITIALIZING;
    *out = setup.device;
    return STATUS_SUCCESS;
}
