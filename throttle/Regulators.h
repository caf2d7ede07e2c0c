// The user-mode regulator threads: each suspends every thread of its target processes
// for a share of its duty cycle that grows as the run percentage falls.
#pragma once

#include "framework/afx.h"

#include <atomic>
#include <cstdint>

class CProcessList;
class CThreadControl;

// A regulator's thread handles and, per handle, whether a suspend of ours is in force.
// Only suspends that succeeded are recorded, and only those are resumed.
class CThreadInfo : public CObject {
public:
    static const int kTableSize = 6000;

    CThreadInfo();
    ~CThreadInfo() override;  // resumes what it holds, then closes the handles

    void SuspendAll();
    // Resumes exactly the threads that this table suspended; returns how many.
    int ResumeAll();
    void CloseAll();
    // Any suspend of ours in force.
    bool AnyHeld() const;

    int m_iCount = 0;
    HANDLE m_hThread[kTableSize];
    std::atomic<bool> m_bHeld[kTableSize];

private:
    bool ResumeOne(int i);
    void Journal(int i);

    int m_iJournalTable = -1;  // this table's place in the suspend journal
    // The identity of each handle's thread, for the journal; taken at its first suspend.
    bool m_bDescribed[kTableSize];
    uint32_t m_dwPid[kTableSize];
    uint32_t m_dwTid[kTableSize];
    uint64_t m_ullCreated[kTableSize];
};

// From now on no regulator suspends a thread (a crash, or the end of the session); a
// suspend that races with this call is undone by the regulator itself.
void StopAllSuspending();
// The session did not end after all: the regulators may suspend again.
void AllowSuspending();
bool SuspendingStopped();

// For every ending that still lets code run: no more suspends, every held thread
// resumed (which clears the journal) and in driver mode "R5". Returns how many threads
// were resumed.
int ReleaseAllThrottling();

// Resumes every thread that any regulator holds suspended at this moment and, in driver
// mode, sends the driver "R5"; for the crash handler, from any thread. Returns the
// number of threads resumed.
int ResumeAllSuspendedThreads();

// Duty-cycle sizes by open handles.
int CpuCycleSlices(int handles);                        // K
void GpuCycleSlices(int handles, int& suspended, int& run);  // S and M

// Shared by both regulator classes: the hand-over of the pending list under a lock.
class CRegulatorHandOver {
public:
    CRegulatorHandOver();
    ~CRegulatorHandOver();
    // Stores the taken ids; active only when at least one id was taken.
    void Store(const int* ids, int count, bool active);
    // Copies the pending list to the working list when one waits; true when it did.
    bool TakeOver(int* ids, int& count);

    std::atomic<bool> m_bNewList{false};
    std::atomic<bool> m_bActive{false};
    int m_iPidPending[5001];
    int m_iPidPendingCount = 0;

private:
    CRITICAL_SECTION m_lock;
};

// What the CPU and the GPU regulator hold alike: their hand-over, working list and state.
class CThreadRegulator : public CWinThread {
public:
    std::atomic<bool> m_bOpenError{false};
    int m_iIndex = 0;
    int& m_iRegulatorIndex = m_iIndex;  // the start-up's name for the same field
    std::atomic<bool> m_bSuspended{false};
    // Suspensions begun, and those that ended before their time: exit, a new list or
    // Active switched off.
    std::atomic<int> m_iSuspensions{0};
    std::atomic<int> m_iSuspensionsCut{0};
    CThreadControl* m_pThreadControl = nullptr;
    CRegulatorHandOver m_handOver;
    int m_iPid[5001];
    int m_iPidCount = 0;
    // The handle table: the CPU regulator's lives as long as its loop, the GPU
    // regulator's as long as the thread object.
    CThreadInfo* m_pThreadInfo = nullptr;
};

class CThreadRegulatorCPU : public CThreadRegulator {
public:
    CThreadRegulatorCPU();
    ~CThreadRegulatorCPU() override;
    BOOL InitInstance() override;  // the regulator loop; returns 0
    int ExitInstance() override { return CWinThread::ExitInstance(); }

    // Takes the rows of list whose slot is index (user-interface thread).
    void SetProcesses(int index, bool active, const CProcessList& list);
};

class CThreadRegulatorGPU : public CThreadRegulator {
public:
    CThreadRegulatorGPU();
    ~CThreadRegulatorGPU() override;
    BOOL InitInstance() override;
    int ExitInstance() override { return CWinThread::ExitInstance(); }

    // Takes the rows of list whose GPU index is m_iIndex.
    void SetProcesses(bool active, const CProcessList& list);
    // The run percentage of this regulator: its GPU's, or for indexes 8 and 9 (which
    // have no table entry) the lowest of the eight.
    int RunPercentage() const;
};
