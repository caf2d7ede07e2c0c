// Process and thread utilities of the throttle: opening the threads of the target
// processes, finding processes by name, and the detailed process listing.
#pragma once

#include "framework/afx.h"

class CProcessList;

class CThreadControl {
public:
    static const int kMaxHandles = 2000;
    // A thread joins the duty cycle once its kernel or user time reaches 2.02 s.
    static const ULONGLONG kCpuTimeThreshold = 20200000ULL;

    virtual ~CThreadControl() = default;

    // True when the thread has computed long enough to be worth suspending.
    static bool BusyEnough(HANDLE thread);

    // Opens the threads of the processes into table (count in/out, at most 2000).
    // False when n is 0, a snapshot or an open failed, or a process gave no handle.
    bool OpenThreads(const int* processIds, int n, int& count, HANDLE* table);
    // Adds every running process whose lower-cased executable name contains name.
    bool FindProcesses(const wchar_t* name, CProcessList* list);
    bool ListProcesses(CString& text);
    bool ListThreads(int processId, CString& text);
};
