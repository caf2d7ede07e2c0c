// The driver's own throttling: sixteen threads, one per slot, each suspending its
// slot's processes for the share of every second that the slot's percentage leaves.
#pragma once

#include "driver/DriverState.h"

namespace heatprobe {

// "R0": the start code (0x20 after a good start, 0x9010 when already running).
unsigned StartThrottling(DriverGlobals& g);

// The cycle of one slot until StopFlag is set; context is a SlotStart.
void ThrottleThread(void* context);
void RunThrottleSlot(DriverGlobals& g, unsigned slot);

// The program's handle closed, however the program ended: throttling off, every slot at
// 100 and the lists forgotten, as "R5" with an empty list would leave it. Each thread
// resumes what it holds at the end of its current suspended spell and then idles; the
// next program start sends its lists again.
void ReleaseOnClose(DriverGlobals& g);

// Unload: sets StopFlag and returns only after every throttle thread has ended
// (each resumes what it holds before it ends).
void StopThrottling(DriverGlobals& g);

}  // namespace heatprobe
