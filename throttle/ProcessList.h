// The one table of processes: fixed capacity, filled by appending, slots given
// round robin so that each CPU regulator serves its share of the rows.
#pragma once

#include "framework/KvString.h"

class CProcessList {
public:
    static const int kCapacity = 5000;

    CProcessList();
    // With an explicit slot limit (the default constructor takes theApp.m_iCpuThreads).
    explicit CProcessList(int slotLimit);
    virtual ~CProcessList();

    // Appends one row; does nothing when the table is full.
    void Add(int pid, int threads, int gpu, const wchar_t* name, BYTE idle);
    // Empties the table; stale rows stay and are never read.
    void Reset();

    int m_iPid[kCapacity + 1];
    int m_iThreads[kCapacity + 1];
    int m_iGpu[kCapacity + 1];
    CString m_strName[kCapacity + 1];
    BYTE m_bIdle[kCapacity + 1];
    int m_iSlot[kCapacity + 1];
    int m_iCount = 0;
    int m_iNextSlot = 0;
    int m_iSlotLimit = 0;
    int m_iCpuTimeLast[kCapacity + 1];
    int m_iCpuTimeUsed[kCapacity + 1];
};
