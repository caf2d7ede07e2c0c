/* The control device's set-up order. */
#include "driver/DeviceSetup.h"

static int Failed(kv_setup_status s) { return s < 0; }

kv_setup_status kv_set_up_control_device(const KV_DEVICE_STEPS* k)
{
    kv_setup_status s = k->createDevice(k->context);
    if (Failed(s)) {
        k->traceFailure(k->context, "device creation", s);
        return s;
    }
    s = k->applySecurity(k->context);
    if (Failed(s)) {
        /* Fails closed: a device left up would let anyone in that the default DACL admits. */
        k->traceFailure(k->context, "device security", s);
        k->deleteDevice(k->context);
        return KV_SETUP_INSUFFICIENT_RESOURCES;
    }
    s = k->registerShutdown(k->context);
    if (Failed(s)) {
        k->traceFailure(k->context, "shutdown notification", s);
        k->deleteDevice(k->context);
        return s;
    }
    s = k->createLink(k->context);
    if (Failed(s)) {
        k->traceFailure(k->context, "symbolic link", s);
        k->unregisterShutdown(k->context);
        k->deleteDevice(k->context);
        return s;
    }
    return 0;
}
