// The one CPU regulator thread that the benchmarks start on one helper process, and
// its end. The regulator's run percentage is the application object's.
#pragma once

#include "core/ZandrelCpuApp.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"

// Starts regulator 0 on every thread of the process (threads: its thread count) with
// throttling active, at 100 %.
inline CThreadRegulatorCPU* StartBenchRegulator(DWORD pid, int threads) {
    theApp.m_iCpuThreads = 1;
    theApp.m_iCpuPercentage = 100;
    theApp.m_bExitThreads = false;
    auto* reg = AfxBeginThread<CThreadRegulatorCPU>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    reg->m_bAutoDelete = false;
    reg->m_iIndex = 0;
    theApp.m_bCpuThreadRunning[0] = true;
    CProcessList list(1);
    list.Add(int(pid), threads, -1, L"kv_busy.exe", 0);
    reg->SetProcesses(0, true, list);
    reg->ResumeThread();
    return reg;
}

// Ends the regulator (it resumes what it holds) and deletes it.
inline void StopBenchRegulator(CThreadRegulatorCPU* reg) {
    theApp.m_bExitThreads = true;
    WaitForSingleObject(reg->m_hThread, 10000);
    delete reg;
    theApp.m_bExitThreads = false;
}
