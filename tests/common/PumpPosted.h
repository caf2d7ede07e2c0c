// Pumps until nothing posted to the test thread waits any more.
#pragma once

#include "tests/common/Pump.h"

namespace fwtest {

// Everything posted before the call, and whatever its handling posted in turn, has been
// handled when this returns true. A check that something did NOT happen stands on this:
// a pump of a fixed length may, on a busy machine, end before it handled anything.
inline bool PumpPosted(DWORD timeoutMs = kvtest::kWaitMs) {
    return PumpUntil([] { return (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) == 0; }, timeoutMs);
}

}  // namespace fwtest
