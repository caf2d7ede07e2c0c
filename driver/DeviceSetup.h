/* The order in which the control device is set up, apart from the kernel calls that
   carry out each step: plain C that needs no kernel header, so the driver and the
   user-mode tests build the same code. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef long kv_setup_status;

#define KV_SETUP_INSUFFICIENT_RESOURCES ((kv_setup_status)0xC000009AL)

/* Each step returns its status (negative: failed); the undo steps cannot fail. */
typedef struct KV_DEVICE_STEPS {
    void* context;
    kv_setup_status (*createDevice)(void* context);   /* the named, exclusive device */
    kv_setup_status (*applySecurity)(void* context);  /* its own descriptor, in place of the default DACL */
    kv_setup_status (*registerShutdown)(void* context);
    kv_setup_status (*createLink)(void* context);     /* the name that user mode opens */
    void (*unregisterShutdown)(void* context);
    void (*deleteDevice)(void* context);
    void (*traceFailure)(void* context, const char* step, kv_setup_status status);
} KV_DEVICE_STEPS;

/* Runs the steps in this order. The first failure undoes the steps before it, so no
   device is left behind, and ends the set-up with that step's status. A descriptor
   that cannot be applied ends it with STATUS_INSUFFICIENT_RESOURCES: the device is
   never reachable under the default DACL. */
kv_setup_status kv_set_up_control_device(const KV_DEVICE_STEPS* steps);

#ifdef __cplusplus
}
#endif
