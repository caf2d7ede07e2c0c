// Runs the class library's own message pump on the test thread until a condition holds.
#pragma once

#include "framework/afx.h"
#include "tests/common/TestSupport.h"

#include <functional>

namespace fwtest {

// True when the condition held before timeoutMs passed.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kvtest::kWaitMs) {
    CWinThread pump;
    pump.m_bAutoDelete = false;
    // A thread timer wakes GetMessage so that the condition is checked regularly.
    UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    DWORD start = GetTickCount();
    bool ok = done();
    while (!ok && GetTickCount() - start < timeoutMs) {
        if (!pump.PumpMessage()) break;
        ok = done();
    }
    KillTimer(nullptr, tick);
    return ok;
}

// Everything posted before the call, and whatever its handling posted in turn, has been
// handled when this returns true. A check that something did NOT happen stands on this:
// a pump of a fixed length may, on a busy machine, end before it handled anything.
inline bool PumpPosted(DWORD timeoutMs = kvtest::kWaitMs) {
    return PumpUntil([] { return (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) == 0; }, timeoutMs);
}

// Pumps what is queued now (and what that brings) for a short while.
inline void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

}  // namespace fwtest
