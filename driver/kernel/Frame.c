/* The driver heatprobe: entry, the control device, its file and queue callbacks,
   unload and clean-up. The commands themselves are the shared logic's. */
#include "driver/kernel/KvFramework.h"
#include "driver/kernel/KernelPrimitives.h"

#define MAX_BACKING_NAME_UNITS 64
#define BUFFER_TAG 0x454C4946u /* "FILE" in memory order */

/* A single backing-file handle is enough because the device is created exclusive, which allows one
   open at a time. */
typedef struct CONTROL_DEVICE_EXTENSION {
    HANDLE FileHandle;
} CONTROL_DEVICE_EXTENSION;

static const KV_DEVICE* g_controlDevice;

/* The context area is allocated with the size given in contextSize when the device is created. */
static CONTROL_DEVICE_EXTENSION* Extension(KV_DEVICE* device) { return (CONTROL_DEVICE_EXTENSION*)device->context; }

/* Wine's kernel: it never passes a name after the device, so the bare open is
   allowed there and takes the default backing name. */
static BOOLEAN RunningOnWine(void) { return kvk_system_routine(L"wine_ntoskrnl_main_loop") != NULL; }

/* Builds folder plus name in one pool buffer of exactly their lengths plus one WCHAR. For example,
   "\SystemRoot\temp" (32 bytes) and "\heatprobe.log" (28 bytes) need 62 bytes. FILE_OPEN_IF opens
   the file or creates it, and FILE_SHARE_READ lets others read it but not write it. */
static NTSTATUS OpenBackingFile(PCWSTR folder, const UNICODE_STRING* fileName, HANDLE* handle)
{
    UNICODE_STRING folderName;
    RtlInitUnicodeString(&folderName, folder);
    USHORT bytes = (USHORT)(folderName.Length + fileName->Length + sizeof(WCHAR));
    PWCHAR buffer = (PWCHAR)ExAllocatePoolWithTag(PagedPool, bytes, BUFFER_TAG);
    if (buffer == NULL)
        return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING path;
    path.Buffer = buffer;
    path.Length = 0;
    path.MaximumLength = bytes;
    NTSTATUS s = RtlAppendUnicodeStringToString(&path, &folderName);
    if (NT_SUCCESS(s))
        s = RtlAppendUnicodeStringToString(&path, fileName);
    if (NT_SUCCESS(s)) {
        OBJECT_ATTRIBUTES attributes;
        IO_STATUS_BLOCK io;
        /* The name comes from the caller: the caller's rights are checked too. */
        InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | OBJ_FORCE_ACCESS_CHECK,
                                   NULL, NULL);
        s = ZwCreateFile(handle, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, NULL,
                         FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN_IF,
                         FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0);
    }
    /* The path is only needed during ZwCreateFile, so the buffer is freed on every path after
       allocation. */
    ExFreePoolWithTag(buffer, BUFFER_TAG);
    return s;
}

/* Runs for each open of the device. The text after the device path becomes the backing file's
   name, and a failed open fails the program's own open with the same status. */
static VOID EvtDeviceFileCreate(KV_DEVICE* device, KV_REQUEST* request, PFILE_OBJECT file)
{
    CONTROL_DEVICE_EXTENSION* ext = Extension(device);
    UNICODE_STRING name;
    name.Length = 0;
    name.MaximumLength = 0;
    name.Buffer = NULL;
    /* Without a file object the name stays empty and is left to kv_logic_safe_name to judge. */
    if (file != NULL)
        name = file->FileName;
    if (name.Length == 0 && RunningOnWine())
        RtlInitUnicodeString(&name, L"\\heatprobe.log");
    /* The name must pass before it is joined to a folder, so a caller's text cannot reach outside
       the temp folder. */
    if (!kv_logic_safe_name(name.Buffer, name.Length / sizeof(WCHAR))) {
        KvTrace(KV_TRACE_DRIVER, KV_LEVEL_ERROR, "open refused: name not one component\n");
        KvRequestComplete(request, STATUS_OBJECT_NAME_INVALID);
        return;
    }
    HANDLE h = NULL;
    NTSTATUS s = OpenBackingFile(L"\\SystemRoot\\temp", &name, &h);
    /* Wine has no \SystemRoot; the Windows folder's temp serves there. */
    if (s == STATUS_OBJECT_PATH_NOT_FOUND || s == STATUS_OBJECT_NAME_NOT_FOUND)
        s = OpenBackingFile(L"\\??\\C:\\windows\\temp", &name, &h);
    /* The handle is stored as NULL on failure, so reads and writes then complete with zero bytes. */
    ext->FileHandle = NT_SUCCESS(s) ? h : NULL;
    KvTrace(KV_TRACE_DRIVER, NT_SUCCESS(s) ? KV_LEVEL_VERBOSE : KV_LEVEL_ERROR, "open %08x\n", s);
    KvRequestComplete(request, s);
}

/* The backing file is closed before the logic is told, and the handle is cleared so a later open
   starts fresh. */
static VOID EvtFileClose(KV_DEVICE* device, PFILE_OBJECT file)
{
    CONTROL_DEVICE_EXTENSION* ext = Extension(device);
    if (ext->FileHandle != NULL) {
        ZwClose(ext->FileHandle);
        ext->FileHandle = NULL;
    }
    /* The system closes the handle however the program ended: a program that died
       must not leave its tasks in the duty cycles for good. */
    kv_logic_handle_closed();
    KvTrace(KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, "close\n");
}

/* Moves the file position to zero, so every read and write starts at the file's start and each
   write overwrites the same record. */
static NTSTATUS RewindBackingFile(HANDLE h)
{
    FILE_POSITION_INFORMATION position;
    IO_STATUS_BLOCK io;
    position.CurrentByteOffset.QuadPart = 0;
    return ZwSetInformationFile(h, &io, &position, sizeof(position), FilePositionInformation);
}

/* A zero length or a missing file completes with success and zero bytes rather than an error. */
static VOID EvtIoReadWrite(KV_DEVICE* device, KV_REQUEST* request, SIZE_T length, BOOLEAN write)
{
    CONTROL_DEVICE_EXTENSION* ext = Extension(device);
    if (length == 0 || ext->FileHandle == NULL) {
        KvRequestCompleteWithInformation(request, STATUS_SUCCESS, 0);
        return;
    }
    PVOID buffer = NULL;
    NTSTATUS s = write ? KvRequestRetrieveInputBuffer(request, 0, &buffer, NULL)
                       : KvRequestRetrieveOutputBuffer(request, 0, &buffer, NULL);
    if (!NT_SUCCESS(s)) {
        KvRequestComplete(request, s);
        return;
    }
    /* The rewind happens before each transfer, so a read always returns what the last write put at
       offset zero. */
    s = RewindBackingFile(ext->FileHandle);
    if (!NT_SUCCESS(s)) {
        KvRequestComplete(request, s);
        return;
    }
    IO_STATUS_BLOCK io;
    io.Information = 0;
    /* The handle was opened for synchronous I/O, so the call returns only when the transfer is
       done and io.Information holds the byte count. */
    s = write ? ZwWriteFile(ext->FileHandle, NULL, NULL, NULL, &io, buffer, (ULONG)length, NULL, NULL)
              : ZwReadFile(ext->FileHandle, NULL, NULL, NULL, &io, buffer, (ULONG)length, NULL, NULL);
    KvTrace(KV_TRACE_RW, NT_SUCCESS(s) ? KV_LEVEL_VERBOSE : KV_LEVEL_ERROR, "%s %08x\n", write ? "write" : "read", s);
    /* The byte count is reported only on success; a failure reports zero bytes. */
    KvRequestCompleteWithInformation(request, s, NT_SUCCESS(s) ? io.Information : 0);
}

static VOID EvtIoRead(KV_DEVICE* device, KV_REQUEST* request, SIZE_T length)
{
    EvtIoReadWrite(device, request, length, FALSE);
}

static VOID EvtIoWrite(KV_DEVICE* device, KV_REQUEST* request, SIZE_T length)
{
    EvtIoReadWrite(device, request, length, TRUE);
}

/* Both buffers are fetched only when both lengths are nonzero, with a minimum of one byte each.
   Otherwise in and out stay NULL, and the logic decides from the lengths alone. */
static VOID EvtIoDeviceControl(KV_DEVICE* device, KV_REQUEST* request, SIZE_T outputLength, SIZE_T inputLength,
                               ULONG code)
{
    PVOID in = NULL, out = NULL;
    /* The logic checks lengths and code before it touches a buffer. */
    if (inputLength != 0 && outputLength != 0) {
        KvRequestRetrieveInputBuffer(request, 1, &in, NULL);
        KvRequestRetrieveOutputBuffer(request, 1, &out, NULL);
    }
    unsigned long information = 0;
    NTSTATUS s = kv_logic_device_control(code, in, (unsigned long)inputLength, out, (unsigned long)outputLength,
                                         &information);
    KvTrace(KV_TRACE_IOCTL, NT_SUCCESS(s) ? KV_LEVEL_VERBOSE : KV_LEVEL_ERROR, "control %08x\n", s);
    KvRequestCompleteWithInformation(request, s, information);
}

/* Queues the request. If the request is not yet completed when queueing returns, it is completed
   here with the queueing status. */
static NTSTATUS EvtIoInCallerContext(KV_DEVICE* device, KV_REQUEST* request)
{
    NTSTATUS s = KvQueueRequest(device, request);
    if (!request->completed)
        KvRequestComplete(request, s);
    return s;
}

static VOID EvtShutdownNotification(KV_DEVICE* device)
{
    /* The throttle threads are not stopped at shutdown. */
}

/* Only traces; waiting for the threads is left to the context clean-up. */
static VOID EvtDriverUnload(PDRIVER_OBJECT driver)
{
    KvTrace(KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, "unload\n");
}

/* Stops tracing last, so the clean-up's own trace still goes out. */
static VOID EvtDriverContextCleanup(PDRIVER_OBJECT driver)
{
    /* Returns only once every throttle thread has resumed its processes and ended. */
    kv_logic_cleanup();
    KvTrace(KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, "clean-up done\n");
    KvTraceStop();
}

/* A zeroed config leaves every callback not set here as null. exclusive permits a single open
   handle, matching the one FileHandle in the extension. */
static NTSTATUS CreateControlDevice(PDRIVER_OBJECT driver)
{
    KV_DEVICE_CONFIG config;
    RtlZeroMemory(&config, sizeof(config));
    config.exclusive = TRUE;
    config.deviceName = L"\\Device\\HEATPROBE";
    config.linkName = L"\\DosDevices\\HEATPROBE";
    config.contextSize = sizeof(CONTROL_DEVICE_EXTENSION);
    config.evtShutdown = EvtShutdownNotification;
    config.evtFileCreate = EvtDeviceFileCreate;
    config.evtFileClose = EvtFileClose;
    config.evtInCallerContext = EvtIoInCallerContext;
    config.evtIoRead = EvtIoRead;
    config.evtIoWrite = EvtIoWrite;
    config.evtIoDeviceControl = EvtIoDeviceControl;
    KV_DEVICE* device = NULL;
    NTSTATUS s = KvControlDeviceCreate(driver, &config, &device);
    if (NT_SUCCESS(s))
        g_controlDevice = device;
    return s;
}

/* The logic is initialized before the control device exists, so no device callback can reach logic
   that is not set up. On failure, tracing is stopped and the status fails the driver load. */
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    KvDriverCreate(driver, EvtDriverUnload, EvtDriverContextCleanup);
    KvTraceStart(registryPath);
    KvTrace(KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, "entry, built " __DATE__ " " __TIME__ "\n");
    kv_logic_init();
    NTSTATUS s = CreateControlDevice(driver);
    if (!NT_SUCCESS(s)) {
        KvTrace(KV_TRACE_DRIVER, KV_LEVEL_ERROR, "control device failed %08x\n", s);
        KvTraceStop();
    }
    return s;
}
