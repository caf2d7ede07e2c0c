#include "throttle/Regulators.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/SystemDriver.h"
#include "throttle/DriverHandOver.h"
#include "throttle/ProcessList.h"
#include "throttle/SuspendJournal.h"
#include "throttle/ThreadControl.h"

#include <cstdlib>

namespace {

// Every live handle table, so that a crash can resume what the regulators hold.
const int kMaxTables = 64;
std::atomic<CThreadInfo*> g_tables[kMaxTables];
std::atomic<bool> g_bSuspendsStopped{false};

// Returns the table's slot, which is also its place in the suspend journal; -1 when full.
int RegisterTable(CThreadInfo* t) {
    for (int i = 0; i < kMaxTables; ++i) {
        CThreadInfo* expected = nullptr;
        if (g_tables[i].compare_exchange_strong(expected, t)) return i;
    }
    return -1;
}

void UnregisterTable(CThreadInfo* t) {
    for (auto& slot : g_tables) {
        CThreadInfo* expected = t;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

bool Exiting() { return theApp.m_bExitThreads.load(std::memory_order_relaxed); }

double NowMs() {
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / perMs;
}

// Sleeps until the deadline in slices of at most slice ms; stops early when stop() says so
// and then returns true. Timing against a deadline keeps the duty share exact although
// each Sleep overshoots.
template <class Stop>
bool SleepUntil(double deadline, int slice, Stop stop) {
    if (slice < 1) slice = 1;
    for (;;) {
        const double left = deadline - NowMs();
        if (left <= 0.5) return false;
        Sleep(DWORD(left < slice ? left + 0.5 : slice));
        if (stop()) return true;
    }
}

// One duty cycle over the open handles: S slices of (100 - p) ms suspended, then M x p ms
// running. The suspension ends early on exit, a new list or Active switched off, and
// every thread that was suspended is resumed on each of those paths; begun counts the
// suspensions, cut those that ended early.
void DutyCycle(CThreadInfo& table, std::atomic<bool>& suspended, std::atomic<int>& begun, std::atomic<int>& cut,
               CRegulatorHandOver& handOver, int slices, int runMultiplier, int p) {
    const double start = NowMs();
    ++begun;
    table.SuspendAll();
    suspended = true;
    const bool early = SleepUntil(start + double(slices) * (100 - p), 100 - p, [&] {
        return Exiting() || handOver.m_bNewList.load() || !handOver.m_bActive.load();
    });
    Sleep(DWORD(std::rand() * 10 / 32768));
    table.ResumeAll();
    if (early) ++cut;
    suspended = false;
    if (Exiting()) return;
    SleepUntil(NowMs() + double(runMultiplier) * p, 100, [] { return Exiting(); });
}

void RandomStartDelay() { Sleep(DWORD(std::rand() * 500 / 32768)); }

}  // namespace

// ---- handle table ----

static_assert(CThreadInfo::kTableSize <= CSuspendJournal::kEntries, "a journal table per handle table");
static_assert(kMaxTables <= CSuspendJournal::kTables, "a journal table per handle table");

CThreadInfo::CThreadInfo() {
    for (int i = 0; i < kTableSize; ++i) {
        m_hThread[i] = nullptr;
        m_bHeld[i] = false;
        m_bDescribed[i] = false;
    }
    m_iJournalTable = RegisterTable(this);
}

CThreadInfo::~CThreadInfo() {
    ResumeAll();
    UnregisterTable(this);
    CloseAll();
}

void CThreadInfo::Journal(int i) {
    CSuspendJournal* journal = CSuspendJournal::Active();
    if (!journal) return;
    if (!m_bDescribed[i]) m_bDescribed[i] = DescribeThread(m_hThread[i], m_dwPid[i], m_dwTid[i], m_ullCreated[i]);
    if (m_bDescribed[i]) journal->Record(m_iJournalTable, i, m_dwPid[i], m_dwTid[i], m_ullCreated[i]);
}

void CThreadInfo::SuspendAll() {
    for (int i = 0; i < m_iCount; ++i) {
        if (m_bHeld[i] || g_bSuspendsStopped.load()) continue;
        if (::SuspendThread(m_hThread[i]) == DWORD(-1)) continue;
        Journal(i);
        m_bHeld[i] = true;
        // The stop may have swept the tables between the check and the suspend.
        if (g_bSuspendsStopped.load()) ResumeOne(i);
    }
}

bool CThreadInfo::ResumeOne(int i) {
    // exchange: the regulator and the crash handler never both resume one suspend
    if (!m_bHeld[i].exchange(false)) return false;
    if (CSuspendJournal* journal = CSuspendJournal::Active()) journal->Clear(m_iJournalTable, i);
    ::ResumeThread(m_hThread[i]);
    return true;
}

int CThreadInfo::ResumeAll() {
    int n = 0;
    for (int i = 0; i < m_iCount; ++i)
        if (ResumeOne(i)) ++n;
    return n;
}

void CThreadInfo::CloseAll() {
    ResumeAll();
    for (int i = 0; i < m_iCount; ++i) {
        if (m_hThread[i]) CloseHandle(m_hThread[i]);
        m_hThread[i] = nullptr;
        m_bDescribed[i] = false;
    }
    m_iCount = 0;
}

bool CThreadInfo::AnyHeld() const {
    for (int i = 0; i < m_iCount; ++i)
        if (m_bHeld[i]) return true;
    return false;
}

int ResumeAllSuspendedThreads() {
    int n = 0;
    for (auto& slot : g_tables)
        if (CThreadInfo* t = slot.load()) n += t->ResumeAll();
    // In driver mode the driver holds the processes: switch its throttling off ("R5"),
    // without logging, as the crash handler may call this on any thread.
    if (theApp.m_bDriverRegulates && theApp.m_pSystemDriver) {
        WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
        theApp.m_pSystemDriver->Request(L'5', reply, DriverPercentageText());
    }
    return n;
}

void StopAllSuspending() { g_bSuspendsStopped = true; }
void AllowSuspending() { g_bSuspendsStopped = false; }
bool SuspendingStopped() { return g_bSuspendsStopped.load(); }

// The journal mirrors the tables (an entry is cleared before its resume), so resuming the
// tables also settles the journal; resuming from the journal here too could resume one
// suspend twice while a regulator is between its suspend and its record.
int ReleaseAllThrottling() {
    StopAllSuspending();
    return ResumeAllSuspendedThreads();
}

int CpuCycleSlices(int handles) { return handles / 4 + 14; }

void GpuCycleSlices(int handles, int& suspended, int& run) {
    if (handles <= 6) suspended = run = 4;
    else if (handles <= 12) suspended = run = 8;
    else if (handles <= 20) suspended = run = 10;
    else if (handles <= 200) suspended = run = 12;
    else {
        suspended = 50;
        run = 2;
    }
}

// ---- hand-over ----

CRegulatorHandOver::CRegulatorHandOver() { InitializeCriticalSection(&m_lock); }
CRegulatorHandOver::~CRegulatorHandOver() { DeleteCriticalSection(&m_lock); }

void CRegulatorHandOver::Store(const int* ids, int count, bool active) {
    EnterCriticalSection(&m_lock);
    m_iPidPendingCount = 0;
    for (int i = 0; i < count && i < 5000; ++i) m_iPidPending[m_iPidPendingCount++] = ids[i];
    m_bNewList = true;
    // A regulator without a process of its own stays inactive: it would only report
    // an open error for an empty list.
    m_bActive = active && m_iPidPendingCount > 0;
    LeaveCriticalSection(&m_lock);
}

bool CRegulatorHandOver::TakeOver(int* ids, int& count) {
    if (!m_bNewList.load()) return false;
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < m_iPidPendingCount; ++i) ids[i] = m_iPidPending[i];
    count = m_iPidPendingCount;
    m_bNewList = false;
    LeaveCriticalSection(&m_lock);
    return true;
}

// ---- CPU regulator ----

CThreadRegulatorCPU::CThreadRegulatorCPU() = default;
CThreadRegulatorCPU::~CThreadRegulatorCPU() = default;

void CThreadRegulatorCPU::SetProcesses(int index, bool active, const CProcessList& list) {
    static int ids[5001];  // user-interface thread only
    int n = 0;
    for (int r = 0; r < list.m_iCount && r < CProcessList::kCapacity; ++r)
        if (list.m_iSlot[r] == index) ids[n++] = list.m_iPid[r];
    m_handOver.Store(ids, n, active);
}

BOOL CThreadRegulatorCPU::InitInstance() {
    m_pThreadControl = new CThreadControl;
    CThreadInfo* table = new CThreadInfo;
    m_pThreadInfo = table;
    m_bSuspended = false;
    m_bOpenError = false;
    int reopen = 8;
    RandomStartDelay();
    while (!Exiting()) {
        if (m_handOver.TakeOver(m_iPid, m_iPidCount)) {
            reopen = 8;
            m_bOpenError = false;
        }
        if (!m_handOver.m_bActive) {
            Sleep(1000);
            m_bOpenError = false;
            continue;
        }
        int p = theApp.m_iCpuPercentage.load(std::memory_order_relaxed);
        if (p < 1) p = 1;
        if (p >= 100) {
            Sleep(100);
            continue;
        }
        if (reopen++ >= 8) {
            table->CloseAll();
            const bool ok = m_pThreadControl->OpenThreads(m_iPid, m_iPidCount, table->m_iCount, table->m_hThread);
            m_bOpenError = !ok;
            reopen = ok ? 0 : 8;
        }
        if (table->m_iCount == 0) {
            Sleep(100);
            continue;
        }
        const int k = CpuCycleSlices(table->m_iCount);
        DutyCycle(*table, m_bSuspended, m_iSuspensions, m_iSuspensionsCut, m_handOver, k, k, p);
    }
    m_pThreadInfo = nullptr;
    delete table;  // resumes anything still held, then closes
    delete m_pThreadControl;
    m_pThreadControl = nullptr;
    if (m_iIndex >= 0 && m_iIndex < 32) theApp.m_bCpuThreadRunning[m_iIndex] = false;
    return FALSE;
}

// ---- GPU regulator ----

CThreadRegulatorGPU::CThreadRegulatorGPU() = default;

CThreadRegulatorGPU::~CThreadRegulatorGPU() { delete m_pThreadInfo; }

void CThreadRegulatorGPU::SetProcesses(bool active, const CProcessList& list) {
    static int ids[5001];  // user-interface thread only
    int n = 0;
    for (int r = 0; r < list.m_iCount && r < CProcessList::kCapacity; ++r)
        if (list.m_iGpu[r] == m_iIndex) ids[n++] = list.m_iPid[r];
    m_handOver.Store(ids, n, active);
}

int CThreadRegulatorGPU::RunPercentage() const {
    int p;
    if (m_iIndex >= 0 && m_iIndex < 8) {
        p = theApp.m_iGpuPercentage[m_iIndex].load(std::memory_order_relaxed);
    } else {
        // Indexes 8 and 9 have no entry of their own: follow the most throttled GPU.
        p = 100;
        for (int i = 0; i < 8; ++i) {
            const int v = theApp.m_iGpuPercentage[i].load(std::memory_order_relaxed);
            if (v < p) p = v;
        }
    }
    if (p < 1) p = 1;
    if (p > 100) p = 100;
    return p;
}

BOOL CThreadRegulatorGPU::InitInstance() {
    m_pThreadControl = new CThreadControl;
    if (!m_pThreadInfo) m_pThreadInfo = new CThreadInfo;
    CThreadInfo* table = m_pThreadInfo;
    m_bSuspended = false;
    m_bOpenError = false;
    int reopen = 10;
    RandomStartDelay();
    while (!Exiting()) {
        if (m_handOver.TakeOver(m_iPid, m_iPidCount)) {
            reopen = 10;
            m_bOpenError = false;
        }
        const int p = RunPercentage();
        if (!m_handOver.m_bActive || p == 100) {
            Sleep(100);
            continue;
        }
        if (reopen++ >= 10) {
            table->CloseAll();
            const bool ok = m_pThreadControl->OpenThreads(m_iPid, m_iPidCount, table->m_iCount, table->m_hThread);
            m_bOpenError = !ok;
            reopen = ok ? 0 : 10;
        }
        if (table->m_iCount == 0) {
            Sleep(100);
            continue;
        }
        int s, m;
        GpuCycleSlices(table->m_iCount, s, m);
        DutyCycle(*table, m_bSuspended, m_iSuspensions, m_iSuspensionsCut, m_handOver, s, m, p);
    }
    table->CloseAll();
    delete m_pThreadControl;
    m_pThreadControl = nullptr;
    if (m_iIndex >= 0 && m_iIndex < 10) theApp.m_bGpuThreadRunning[m_iIndex] = false;
    return FALSE;
}
