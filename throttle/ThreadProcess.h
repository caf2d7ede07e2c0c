// The process scanner: a worker thread that lists every running process outside the
// never-throttle list and measures the processor time each one used over 2 seconds.
#pragma once

#include "framework/Thread.h"

class CProcessList;

class CThreadProcess : public CWinThread {
public:
    // Serves UWM_SCAN_PROCESSES until UWM_THREAD_QUIT; returns 0.
    BOOL InitInstance() override;

    // Fills list with the running processes that may be throttled. False when no
    // snapshot could be taken or it held no entry.
    static bool ScanProcesses(CProcessList* list);
    // Measures every row; with mark, rows that used less than 4 units become idle.
    // Returns the total used time of the rows that could be opened, in 20 ms units.
    static int MeasureCpuTime(CProcessList* list, bool mark);
    // What is left of a measuring window of windowMs that began with the last scan's
    // reading (a scan can start from the reading that closed the one before).
    static DWORD WindowLeft(DWORD windowMs);
    // Whether a lower-cased executable name is one that is never listed.
    static bool NeverThrottled(const wchar_t* lowerName);

    unsigned char m_bQuit = 0;
    // The measuring window; tests of the loop shorten it.
    DWORD m_dwMeasureMs = 2000;
};
