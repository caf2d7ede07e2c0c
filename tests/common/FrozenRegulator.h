// A regulator thread of the test's own process held still inside a suspension of its duty
// cycle, so that a test can look at what the suspension holds, or change what the
// regulator sees, before the suspension ends: on a loaded machine its 1.26 s can pass
// between seeing m_bSuspended and looking.
#pragma once

#include <windows.h>

#include "tests/common/TestSupport.h"
#include "throttle/Regulators.h"

namespace kvtest {

class FrozenRegulator {
public:
    // Waits up to boundMs for a moment at which the regulator stands in a suspension, and
    // holds it there until Thaw or the end of this object; held() tells whether it came.
    // While it is held, the caller must not wait for the regulator itself.
    explicit FrozenRegulator(CThreadRegulator& r, DWORD boundMs = kWaitMs) : m_r(r) {
        m_held = WaitFor(
            [this] {
                if (!m_r.m_bSuspended.load()) return false;
                Freeze();
                if (InSuspension()) return true;
                Thaw();
                return false;
            },
            boundMs);
    }
    ~FrozenRegulator() { Thaw(); }
    FrozenRegulator(const FrozenRegulator&) = delete;
    FrozenRegulator& operator=(const FrozenRegulator&) = delete;

    bool held() const { return m_held; }
    void Thaw() {
        if (!m_frozen) return;
        m_frozen = false;
        ResumeThread(m_r.m_hThread);
    }

private:
    void Freeze() {
        SuspendThread(m_r.m_hThread);
        // SuspendThread only asks; reading the context waits until the thread stands still.
        alignas(16) CONTEXT c = {};
        c.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(m_r.m_hThread, &c);
        m_frozen = true;
    }
    // Between the end of its suspend and the start of its resume: the flag is up and every
    // handle of its table is still recorded as held. There it sleeps and takes no lock, so
    // the caller may allocate while it is held.
    bool InSuspension() const {
        if (!m_r.m_bSuspended.load()) return false;
        const CThreadInfo* table = m_r.m_pThreadInfo;
        if (!table || table->m_iCount <= 0) return false;
        for (int i = 0; i < table->m_iCount; ++i)
            if (!table->m_bHeld[i].load()) return false;
        return true;
    }

    CThreadRegulator& m_r;
    bool m_frozen = false;
    bool m_held = false;
};

}  // namespace kvtest
