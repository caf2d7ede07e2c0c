// BOINC tasks as targets end to end: the scripted client reports two busy helpers, a
// CPU task with a child and a GPU task; the Programs page in BOINC mode asks the real
// worker and Gridwire.dll, fills its task list, and hands the tasks to real regulator
// threads, which throttle them.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "tests/common/BoincTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "tests/common/PageInSheet.h"
#include "throttle/DlgBOINC.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadControl.h"
#include "throttle/ThreadRpc.h"
#include "throttle/resource_throttle.h"

#include <memory>
#include <vector>

using namespace boinctest;

namespace {

bool WithGpu() { return true; }

using kvtest::Pump;

bool Holds(const CRegulatorHandOver& h, int pid) {
    for (int i = 0; i < h.m_iPidPendingCount; ++i)
        if (h.m_iPidPending[i] == pid) return true;
    return false;
}

// By the regulators' own rule: each process has a thread past the processor-time threshold.
bool BusyEnough(std::vector<int> pids) {
    CThreadControl control;
    HANDLE table[CThreadControl::kMaxHandles];
    int count = 0;
    const bool ok = control.OpenThreads(pids.data(), int(pids.size()), count, table);
    for (int i = 0; i < count; ++i) CloseHandle(table[i]);
    return ok;
}

template <class T>
T* StartRegulator(int index) {
    T* r = AfxBeginThread<T>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    r->m_bAutoDelete = false;
    r->m_iIndex = index;
    r->ResumeThread();
    return r;
}

}  // namespace

class BoincEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        key = std::make_unique<DataDirKey>(data.path());
        g_pfnGpuPresent = &WithGpu;
        theApp.m_bExitThreads = false;
        theApp.m_iCpuThreads = 1;
        theApp.m_iGpuThreads = 1;
        theApp.m_iCpuPercentage = 10;
        theApp.m_iGpuPercentage[0] = 10;
        theApp.m_bBoincFound = false;
        temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
        theApp.m_pTemperature = temperature.get();
    }
    void TearDown() override {
        if (theApp.m_pThreadRpc) {
            theApp.m_pThreadRpc->PostThreadMessage(UWM_THREAD_QUIT, 0, 0);
            EXPECT_TRUE(WaitFor([] { return !theApp.m_bRpcThreadBusy; }));
            theApp.m_pThreadRpc = nullptr;
        }
        theApp.m_bExitThreads = true;
        for (CWinThread* r : {static_cast<CWinThread*>(cpu), static_cast<CWinThread*>(gpu)}) {
            if (!r) continue;
            EXPECT_EQ(WaitForSingleObject(r->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
            delete r;
        }
        theApp.m_pThreadRegulatorCpu[0] = nullptr;
        theApp.m_pThreadRegulatorGpu[0] = nullptr;
        boinc.Close();
        programs.reset();
        theApp.m_pDlgBoinc = nullptr;
        theApp.m_pTemperature = nullptr;
        theApp.m_bExitThreads = false;
        theApp.m_bRpcConnected = false;
        theApp.m_iCpuPercentage = 0;
        for (auto& g : theApp.m_iGpuPercentage) g = 100;
        key.reset();
        kvtest::RemoveTestProfile();
    }

    UnixTempDir data;
    std::unique_ptr<DataDirKey> key;
    std::unique_ptr<CTemperature> temperature;
    kvtest::PageInSheet<CDlgBOINC> boinc;
    std::unique_ptr<CDlgPrograms> programs;
    CThreadRegulatorCPU* cpu = nullptr;
    CThreadRegulatorGPU* gpu = nullptr;
};

TEST_F(BoincEndToEnd, TasksAndChildrenGoToTheirRegulators) {
    BusyParent cpuTask;
    BusyProcess gpuTask(1);
    ASSERT_TRUE(cpuTask.ok());
    ASSERT_TRUE(gpuTask.ok());
    ASSERT_TRUE(WaitFor([&] { return cpuTask.ParentIdOfChild() == cpuTask.pid(); }));
    ResultSpec c("cpu_task");
    c.pid = cpuTask.pid();
    c.slot = 0;
    ResultSpec g("gpu_task");
    g.pid = gpuTask.pid();
    g.slot = 1;
    g.resources = "0.05 CPUs + 1 NVIDIA GPU (device 0)";
    ScriptedRpcServer server(ClientScript(ProjectXml(c.url, "Test Project"), ResultXml(c) + ResultXml(g)));

    theApp.WriteProfileInt(L"settings", L"autoactive", 1);
    theApp.WriteProfileString(L"settings", L"boinc_ports", std::to_wstring(server.port()).c_str());
    boinc.Make();
    theApp.m_pDlgBoinc = boinc.get();
    theApp.m_pThreadRpc = AfxBeginThread<CThreadRpc>();
    cpu = StartRegulator<CThreadRegulatorCPU>(0);
    gpu = StartRegulator<CThreadRegulatorGPU>(0);
    theApp.m_pThreadRegulatorCpu[0] = cpu;
    theApp.m_pThreadRegulatorGpu[0] = gpu;

    programs = std::make_unique<CDlgPrograms>();
    ASSERT_TRUE(boinc.OpenBehind(programs.get()));
    ASSERT_TRUE(boinc->m_bRpcMode) << "client mode is on by default";
    // The rebuilds are driven here, not by the page's timer.
    programs->KillTimer(4);
    Pump();

    programs->CheckDlgButton(IDC_PROGRAMS_ACTIVE, BST_CHECKED);
    programs->RebuildTargets();
    ASSERT_TRUE(programs->m_bRpcPending);
    ASSERT_TRUE(WaitFor([&] { Pump(); return !programs->m_bRpcPending; }));
    ASSERT_TRUE(theApp.m_bRpcConnected) << "the first good result connects the page";
    // Not yet connected, that rebuild fell back to the names, found nothing and unchecked
    // Active; the first result asks for a rebuild at the next tick, which checks Active.
    EXPECT_EQ(theApp.m_iRebuildCounter, 1000);
    programs->CheckDlgButton(IDC_PROGRAMS_ACTIVE, BST_CHECKED);
    programs->RebuildTargets();
    EXPECT_TRUE(programs->m_listTasks.IsWindowVisible()) << "connected: the list replaces the text";
    EXPECT_FALSE(::IsWindowVisible(programs->GetDlgItem(IDC_PROGRAMS_TASK_TEXT)));
    ASSERT_TRUE(WaitFor([&] { Pump(); return !programs->m_bRpcPending; }));

    const CProcessList& cpuList = *programs->m_pCpuTargets;
    const CProcessList& gpuList = *programs->m_pGpuTargets;
    ASSERT_EQ(cpuList.m_iCount, 2) << "the CPU task and its child; the GPU task needs too little CPU";
    EXPECT_EQ(cpuList.m_iPid[0], cpuTask.pid());
    EXPECT_EQ(cpuList.m_iPid[1], cpuTask.ChildPid());
    ASSERT_EQ(gpuList.m_iCount, 1);
    EXPECT_EQ(gpuList.m_iPid[0], gpuTask.pid());
    EXPECT_EQ(gpuList.m_iGpu[0], 0);

    EXPECT_TRUE(Holds(cpu->m_handOver, cpuTask.pid()));
    EXPECT_TRUE(Holds(cpu->m_handOver, cpuTask.ChildPid()));
    EXPECT_FALSE(Holds(cpu->m_handOver, gpuTask.pid()));
    EXPECT_TRUE(Holds(gpu->m_handOver, gpuTask.pid()));
    EXPECT_TRUE(cpu->m_handOver.m_bActive);
    // Both regulators take their lists over and throttle, once the tasks have computed long
    // enough to be taken, which a loaded machine lets them do late.
    ASSERT_TRUE(WaitFor([&] { return BusyEnough({cpuTask.pid(), cpuTask.ChildPid()}) && BusyEnough({gpuTask.pid()}); },
                        2 * kvtest::kWaitMs));
    EXPECT_TRUE(WaitFor([&] { return cpu->m_bSuspended.load(); }));
    EXPECT_TRUE(WaitFor([&] { return gpu->m_bSuspended.load(); }));

    // The task list: task, child, GPU task, in their colours.
    CListCtrlPrograms& list = programs->m_listTasks;
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemData(0), DWORD_PTR(0x9FFC78));
    EXPECT_EQ(list.GetItemText(1, 0), CString(L"Child"));
    EXPECT_EQ(list.GetItemData(2), DWORD_PTR(0xDBFDAC));
    EXPECT_EQ(list.GetItemText(0, 4), CString(std::to_wstring(cpuTask.pid()).c_str()));
    EXPECT_EQ(list.GetItemText(0, 7), CString(L"Test Project"));
    EXPECT_NE(programs->m_strTaskText.Find(L"cpu_task"), -1);

}
