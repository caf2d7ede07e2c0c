/*
 * Turns the shared GPU and CPU percentages and the process list into the driver's text format,
 * where each item is a slot character followed by a hex number, and sends it through
 * m_pSystemDriver. SendPidList maps each row to a driver slot, skips this program's own process
 * and passes batches of at most ten to MakePidList. Only the first batch carries the reset flag.
 * MakePidList sends one batch and logs a failed reply; in debug mode it also dumps the regulators
 * and switches the driver's recording on, and switches it off again once debug ends.
 * SendDriverPercentages sends the sixteen-slot percentage text as active or inactive.
 */
#include "throttle/DriverHandOver.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/SystemDriver.h"
#include "throttle/ControlLaw.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"

#include <cwchar>

namespace {

// Slots 0 to 9 give the digits '0' to '9'. Slots 10 to 15 give the characters that follow '9', not
// hex letters; for example, slot 10 gives ':'.
WCHAR SlotChar(int slot) { return WCHAR(L'0' + slot); }

}  // namespace

// Example: with GPU 0 at 50 and the CPU at 75, the text begins "032" and ends ":4b". All eight CPU
// slots carry the same single CPU percentage.
CString DriverPercentageText() {
    int g[8];
    for (int i = 0; i < 8; ++i) g[i] = theApp.m_iGpuPercentage[i].load();
    const int c = theApp.m_iCpuPercentage.load();
    CString text;
    text.Format(L"%c%x,%c%x,%c%x,%c%x", SlotChar(0), g[0], SlotChar(1), g[1], SlotChar(2), g[2], SlotChar(3), g[3]);
    text.AppendFormat(L",%c%x,%c%x,%c%x,%c%x", SlotChar(4), g[4], SlotChar(5), g[5], SlotChar(6), g[6], SlotChar(7),
                      g[7]);
    for (int s = 8; s < 16; ++s) text.AppendFormat(L",%c%x", SlotChar(s), c);
    return text;
}

// A reply of "3" or "3,…" passes. "31" fails, because the character after the 3 must be the end or
// a comma. A null reply fails.
bool DriverListReplyOk(const wchar_t* reply) {
    return reply && reply[0] == L'3' && (reply[1] == 0 || reply[1] == L',');
}

// Examples: GPU index 9 gives slot 1, and CPU slot 10 gives 8 + 2 = 10. Any -1 result makes
// SendPidList skip the row.
int DriverSlotOf(bool gpu, int slot, int gpuIndex) {
    if (gpu) {
        if (gpuIndex < 0) return -1;
        // GPU indexes 8 and 9 have no driver slot of their own; they share the first ones.
        return gpuIndex % 8;
    }
    if (slot < 0) return -1;
    // The driver serves CPU slots 8-15 only; rows of regulator slots 8 and above
    // (more than 16 logical processors) are folded onto them rather than left unserved.
    return 8 + slot % 8;
}

// Bundles the GPU regulator arrays, the gain and the limits into a GpuLawState, and lets
// GpuLawStep compute the step for this index.
int CZandrelCpuApp::GpuRegulatorStep(int index, int temperature, int target) {
    GpuLawState state{m_dGpuRegulator, m_iGpuPercentage, m_dGpuRegulatorGain, m_iGpuLimitMin, m_iGpuLimitMax};
    return GpuLawStep(state, index, temperature, target);
}

void CZandrelCpuApp::SendPidList(bool gpu, CProcessList* list) {
    // The flag is read before it is cleared, and it is cleared only for a non-empty list. An empty
    // send therefore leaves the next real list still starting with a reset.
    bool reset = m_bDriverListReset;
    if (list && list->m_iCount > 0) m_bDriverListReset = false;
    int slots[10];
    DWORD pids[10];
    int n = 0;
    const DWORD self = GetCurrentProcessId();
    for (int r = 0; list && r < list->m_iCount && r < CProcessList::kCapacity; ++r) {
        const int slot = DriverSlotOf(gpu, list->m_iSlot[r], list->m_iGpu[r]);
        // The program's own process is never handed to the driver, so it never throttles itself.
        if (slot < 0 || DWORD(list->m_iPid[r]) == self) continue;
        slots[n] = slot;
        pids[n] = DWORD(list->m_iPid[r]);
        // Example: 23 usable rows go out as batches of 10, 10 and 3. Only the first may carry the
        // reset.
        if (++n == 10) {
            MakePidList(reset, n, slots, pids);
            reset = false;
            n = 0;
        }
    }
    if (n > 0) MakePidList(reset, n, slots, pids);
    // After a GPU list, "3" is requested; its reply is not inspected here.
    if (gpu && m_pSystemDriver) {
        WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
        m_pSystemDriver->Request(L'3', reply);
    }
}

void CZandrelCpuApp::MakePidList(bool reset, int count, const int* slots, const DWORD* processIds) {
    // '1' starts the driver's list afresh (logged as "Set to 0"); '2' continues it.
    const WCHAR code = reset ? L'1' : L'2';
    CString text;
    // The first item has no leading comma.
    for (int i = 0; i < count; ++i) text.AppendFormat(i ? L",%c%x" : L"%c%x", SlotChar(slots[i]), processIds[i]);
    WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
    // With an empty batch or no driver nothing is sent, and the reply stays empty in the debug
    // log.
    if (!text.IsEmpty() && m_pSystemDriver) {
        const bool sent = m_pSystemDriver->Request(code, reply, text);
        if (!sent || !DriverListReplyOk(reply)) ThrottleLog(CString(L"MakePidList Error: ") + reply + L"\r\n", true);
    }
    if (m_bDriverDebug) {
        ThrottleLog(CString(L"Driver Handle List: ") + (reset ? L" (Set to 0) " : L" (continue) ") + text + L" [" + reply +
                        L"]\r\n",
                    true);
        // Blocks the calling thread for about 1.2 s before the dump.
        Sleep(1200);
        ThrottleLog(L"Dump from up to 16 regulator threads. core[handle, status, perc][handle, status, perc]\r\n", true);
        for (int s = 0; s < 16 && m_pSystemDriver; ++s) {
            WCHAR dump[CSystemDriver::kReplyUnits + 1] = {};
            m_pSystemDriver->Command(L'R', L'8', WCHAR(s), dump);
            const wchar_t* at = std::wcsstr(dump, L"[NULL]");
            // A dump is logged only when "[NULL]" occurs at index 2 or later.
            if (at && at - dump > 1) ThrottleLog(CString(dump) + L"\r\n", false);
        }
        // m_bDriverRecording makes the on and off commands go out once per change, not on every
        // batch.
        if (!m_bDriverRecording && m_pSystemDriver) {
            WCHAR r[CSystemDriver::kReplyUnits + 1] = {};
            m_pSystemDriver->Command(L'D', WCHAR(1), WCHAR(8), r);
            m_bDriverRecording = true;
        }
    } else if (m_bDriverRecording && m_pSystemDriver) {
        WCHAR r[CSystemDriver::kReplyUnits + 1] = {};
        m_pSystemDriver->Command(L'D', WCHAR(0), WCHAR(8), r);
        m_bDriverRecording = false;
    }
}

void CZandrelCpuApp::SendDriverPercentages(bool active) {
    if (!m_pSystemDriver) return;
    // Once the program has released everything (crash, end of session), no later tick
    // or hand-over may switch the driver's throttling back on.
    if (SuspendingStopped()) active = false;
    const CString text = DriverPercentageText();
    WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
    // '4' while active, '5' otherwise; the reply is not checked.
    m_pSystemDriver->Request(active ? L'4' : L'5', reply, text);
    if (m_bDriverDebug) {
        WCHAR counters[CSystemDriver::kReplyUnits + 1] = {};
        m_pSystemDriver->Command(L'R', L'9', 0, counters);
        ThrottleLog(CString(L"active counter, process counter, refresh counter") +
                        (active ? L" (active) " : L" (not active) ") + text + L" [" + counters + L"]\r\n",
                    true);
    }
}
