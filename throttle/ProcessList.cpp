/*
 * Holds process rows in fixed arrays. Add appends a row and gives it the next slot round robin up
 * to the slot limit. Reset only rewinds the counters.
 */
#include "throttle/ProcessList.h"

#include "core/ZandrelCpuApp.h"

#include <cstring>

CProcessList::CProcessList() : CProcessList(theApp.m_iCpuThreads) {}

// Only the plain arrays are zeroed; the CString names construct empty on their own.
CProcessList::CProcessList(int slotLimit) : m_iSlotLimit(slotLimit) {
    std::memset(m_iPid, 0, sizeof m_iPid);
    std::memset(m_iThreads, 0, sizeof m_iThreads);
    std::memset(m_iGpu, 0, sizeof m_iGpu);
    std::memset(m_bIdle, 0, sizeof m_bIdle);
    std::memset(m_iSlot, 0, sizeof m_iSlot);
    std::memset(m_iCpuTimeLast, 0, sizeof m_iCpuTimeLast);
    std::memset(m_iCpuTimeUsed, 0, sizeof m_iCpuTimeUsed);
}

CProcessList::~CProcessList() = default;

void CProcessList::Add(int pid, int threads, int gpu, const wchar_t* name, BYTE idle) {
    // The unsigned compare also rejects a negative count.
    if (unsigned(m_iCount) >= unsigned(kCapacity)) return;
    const int row = m_iCount;
    m_iPid[row] = pid;
    m_strName[row] = name;
    m_iThreads[row] = threads;
    m_iGpu[row] = gpu;
    m_bIdle[row] = idle;
    m_iCpuTimeUsed[row] = 0;
    m_iCpuTimeLast[row] = 0;
    m_iSlot[row] = m_iNextSlot;
    ++m_iNextSlot;
    ++m_iCount;
    // A limit of 0 or 1 puts every row in slot 0.
    if (unsigned(m_iNextSlot) >= unsigned(m_iSlotLimit)) m_iNextSlot = 0;
}

void CProcessList::Reset() {
    m_iCount = 0;
    m_iNextSlot = 0;
}
