/* A thin control-device framework over WDM: exactly the framework services the
   driver frame uses. One control device, exclusive, buffered I/O, one sequential
   queue for read, write and device control.
   The layer keeps exclusivity itself: Wine neither enforces an exclusive device nor
   waits for the create request's result, so an open it refused still yields a
   handle there. Requests and closes of any file object but the accepted one are
   refused, so such a handle can do nothing. */
#pragma once

#include <ntifs.h>
#include <ntddk.h>

#include "driver/TraceGate.h"

typedef struct KV_DEVICE KV_DEVICE;

typedef struct KV_REQUEST {
    PIRP irp;
    PIO_STACK_LOCATION stack;
    NTSTATUS status;   /* set when completed */
    BOOLEAN completed;
} KV_REQUEST;

typedef VOID (*KV_EVT_FILE_CREATE)(KV_DEVICE* device, KV_REQUEST* request, PFILE_OBJECT file);
typedef VOID (*KV_EVT_FILE_CLOSE)(KV_DEVICE* device, PFILE_OBJECT file);
typedef VOID (*KV_EVT_IO_READ_WRITE)(KV_DEVICE* device, KV_REQUEST* request, SIZE_T length);
typedef VOID (*KV_EVT_IO_DEVICE_CONTROL)(KV_DEVICE* device, KV_REQUEST* request, SIZE_T outputLength,
                                         SIZE_T inputLength, ULONG code);
typedef NTSTATUS (*KV_EVT_IN_CALLER_CONTEXT)(KV_DEVICE* device, KV_REQUEST* request);
typedef VOID (*KV_EVT_SHUTDOWN)(KV_DEVICE* device);
typedef VOID (*KV_EVT_DRIVER)(PDRIVER_OBJECT driver);

typedef struct KV_DEVICE_CONFIG {
    PCWSTR deviceName;
    PCWSTR linkName;
    ULONG contextSize;
    BOOLEAN exclusive;
    KV_EVT_FILE_CREATE evtFileCreate;
    KV_EVT_FILE_CLOSE evtFileClose;
    KV_EVT_IN_CALLER_CONTEXT evtInCallerContext;
    KV_EVT_SHUTDOWN evtShutdown;
    KV_EVT_IO_READ_WRITE evtIoRead;
    KV_EVT_IO_READ_WRITE evtIoWrite;
    KV_EVT_IO_DEVICE_CONTROL evtIoDeviceControl;
} KV_DEVICE_CONFIG;

struct KV_DEVICE {
    PDEVICE_OBJECT object;
    KV_DEVICE_CONFIG config;
    UNICODE_STRING link;
    BOOLEAN linkCreated;
    BOOLEAN shutdownRegistered;
    PFILE_OBJECT volatile owner;  /* the one open file object of an exclusive device */
    KEVENT queueLock;  /* sequential dispatch at passive level */
    void* context;
};

/* The driver object: unload and clean-up callbacks. */
VOID KvDriverCreate(PDRIVER_OBJECT driver, KV_EVT_DRIVER evtUnload, KV_EVT_DRIVER evtCleanup);
/* Builds the control device; on failure nothing is left behind. Its security is the
   system's predefined device string "D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;WD)(A;;GR;;;RC)". */
NTSTATUS KvControlDeviceCreate(PDRIVER_OBJECT driver, const KV_DEVICE_CONFIG* config, KV_DEVICE** device);
/* Hands a request from the caller's context to the sequential queue. */
NTSTATUS KvQueueRequest(KV_DEVICE* device, KV_REQUEST* request);

void KvRequestComplete(KV_REQUEST* request, NTSTATUS status);
void KvRequestCompleteWithInformation(KV_REQUEST* request, NTSTATUS status, ULONG_PTR information);
/* Buffered I/O: the system buffer, or failure when there is none or it is too small. */
NTSTATUS KvRequestRetrieveInputBuffer(KV_REQUEST* request, SIZE_T minimum, PVOID* buffer, SIZE_T* length);
NTSTATUS KvRequestRetrieveOutputBuffer(KV_REQUEST* request, SIZE_T minimum, PVOID* buffer, SIZE_T* length);

/* Software tracing, with the flags and levels of driver/TraceGate.h and its gate
   deciding which calls go out. WPP's preprocessor is not in this toolchain, so
   the calls print through the kernel's debug print, and the flags and level that a
   WPP session would set come from the service key's Parameters (DWORD values
   TraceFlags and TraceLevel, read at the driver's entry): without TraceFlags nothing
   is traced, as under WPP without a session. */
void KvTraceStart(PCUNICODE_STRING registryPath);
void KvTraceStop(void);
void KvTrace(ULONG flag, ULONG level, PCSTR format, ...);
