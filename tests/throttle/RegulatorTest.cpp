// The regulator threads on a real busy helper process under Wine: its threads are
// suspended and resumed, and never left suspended, whichever way the regulator stops.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "tests/common/FrozenRegulator.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadControl.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kvtest::FrozenRegulator;
using kvtest::WaitFor;

template <class T>
T* StartRegulator(int index) {
    theApp.m_bExitThreads = false;
    T* r = AfxBeginThread<T>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    r->m_bAutoDelete = false;
    r->m_iIndex = index;
    r->ResumeThread();
    return r;
}

template <class T>
void StopRegulator(T* r) {
    theApp.m_bExitThreads = true;
    EXPECT_EQ(WaitForSingleObject(r->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
    delete r;
    theApp.m_bExitThreads = false;
}

// The held threads of the helper, counted while the regulator stands still in a suspension.
int HeldInSuspension(CThreadRegulator& r, const BusyHelper& helper) {
    FrozenRegulator frozen(r);
    return frozen.held() ? helper.HeldThreads() : -1;
}

// Hands the list over twice and waits until the regulator has taken both: between the two
// it went once round its loop with the first, where it would have begun a suspension.
bool GoesRoundWith(const std::function<void()>& handOver, const CRegulatorHandOver& h) {
    handOver();
    if (!WaitFor([&] { return !h.m_bNewList.load(); })) return false;
    handOver();
    return WaitFor([&] { return !h.m_bNewList.load(); });
}

class Regulator : public ::testing::Test {
protected:
    void SetUp() override {
        theApp.m_iCpuPercentage = 10;  // 90 % of each cycle suspended
        ASSERT_TRUE(helper.ok()) << "kv_busy.exe beside the test program";
        ASSERT_TRUE(helper.WaitBusy());
        list.Add(helper.pid(), 3, 0, L"kv_busy.exe", 0);
    }
    void TearDown() override {
        theApp.m_iCpuPercentage = 0;
        for (auto& g : theApp.m_iGpuPercentage) g = 100;
    }
    BusyHelper helper{2};
    CProcessList list{1};
};

}  // namespace

TEST_F(Regulator, CpuSuspendsBusyThreadsAndResumesOnEveryPath) {
    auto* r = StartRegulator<CThreadRegulatorCPU>(0);
    r->SetProcesses(0, true, list);
    // The two spinning threads are held, the idle main thread (below 2.02 s) is not.
    EXPECT_EQ(HeldInSuspension(*r, helper), 2);
    EXPECT_FALSE(r->m_bOpenError);

    // A change while suspended cuts the suspension short instead of leaving it to the end
    // of the cycle (1.26 s). The change arrives while the regulator stands still in the
    // suspension; a regulator held in its last moments (the random pause before the
    // resume) ends that one in time all the same, so each change gets a few tries.
    CProcessList empty(1);
    auto cutsShort = [&](const CProcessList& changed, bool active) {
        for (int tries = 0; tries < 5; ++tries) {
            if (!r->m_bSuspended.load()) r->SetProcesses(0, true, list);  // a new list cuts only a suspension
            FrozenRegulator frozen(*r);
            if (!frozen.held()) return false;
            const int cut = r->m_iSuspensionsCut;
            r->SetProcesses(0, active, changed);
            frozen.Thaw();
            if (!WaitFor([&] { return !r->m_bSuspended.load(); })) return false;
            if (r->m_iSuspensionsCut == cut + 1) return true;
        }
        return false;
    };
    EXPECT_TRUE(cutsShort(list, false)) << "Active switched off";
    EXPECT_EQ(helper.HeldThreads(), 0);
    EXPECT_TRUE(cutsShort(empty, true)) << "a new, empty list";
    EXPECT_EQ(helper.HeldThreads(), 0);

    // Exit while suspended.
    r->SetProcesses(0, true, list);
    {
        FrozenRegulator frozen(*r);
        ASSERT_TRUE(frozen.held());
        theApp.m_bExitThreads = true;
    }
    StopRegulator(r);
    for (DWORD c : helper.SuspendCounts()) EXPECT_EQ(c, 0u);
}

TEST_F(Regulator, CrashHookResumesWhatTheRegulatorHolds) {
    auto* r = StartRegulator<CThreadRegulatorCPU>(0);
    r->SetProcesses(0, true, list);
    {
        // In the middle of a suspension, as a crash would find it.
        FrozenRegulator frozen(*r);
        ASSERT_TRUE(frozen.held());
        EXPECT_EQ(ResumeAllSuspendedThreads(), 2);
        EXPECT_EQ(helper.HeldThreads(), 0);
    }
    // The regulator's own resume then finds nothing to undo: no count goes wrong, and
    // the next cycle suspends again.
    ASSERT_TRUE(WaitFor([&] { return !r->m_bSuspended.load(); }));
    EXPECT_EQ(HeldInSuspension(*r, helper), 2);
    StopRegulator(r);
    for (DWORD c : helper.SuspendCounts()) EXPECT_EQ(c, 0u);
}

TEST_F(Regulator, AtOneHundredPercentNothingIsSuspended) {
    theApp.m_iCpuPercentage = 100;
    auto* r = StartRegulator<CThreadRegulatorCPU>(0);
    ASSERT_TRUE(GoesRoundWith([&] { r->SetProcesses(0, true, list); }, r->m_handOver));
    EXPECT_EQ(r->m_iSuspensions, 0);
    EXPECT_FALSE(r->m_bSuspended.load());
    EXPECT_EQ(helper.HeldThreads(), 0);
    StopRegulator(r);
}

TEST_F(Regulator, GpuRegulatorServesItsDeviceAndEndsResumed) {
    theApp.m_iGpuPercentage[0] = 10;
    auto* r = StartRegulator<CThreadRegulatorGPU>(0);
    CProcessList other(1);
    other.Add(helper.pid(), 3, 1, L"kv_busy.exe", 0);  // another GPU's row
    ASSERT_TRUE(GoesRoundWith([&] { r->SetProcesses(true, other); }, r->m_handOver));
    EXPECT_EQ(r->m_iSuspensions, 0);
    EXPECT_FALSE(r->m_bSuspended.load());
    r->SetProcesses(true, list);
    EXPECT_EQ(HeldInSuspension(*r, helper), 2);
    StopRegulator(r);
    for (DWORD c : helper.SuspendCounts()) EXPECT_EQ(c, 0u);
}

TEST(RegulatorCycle, SlicesByOpenHandles) {
    EXPECT_EQ(CpuCycleSlices(8), 16);
    EXPECT_EQ(CpuCycleSlices(40), 24);
    EXPECT_EQ(CpuCycleSlices(3), 14);
    struct Case { int handles, suspended, run; };
    const Case cases[] = {{1, 4, 4}, {6, 4, 4}, {7, 8, 8}, {12, 8, 8}, {13, 10, 10}, {20, 10, 10},
                          {21, 12, 12}, {200, 12, 12}, {300, 50, 2}};
    for (const Case& c : cases) {
        int s = 0, m = 0;
        GpuCycleSlices(c.handles, s, m);
        EXPECT_EQ(s, c.suspended) << c.handles;
        EXPECT_EQ(m, c.run) << c.handles;
    }
}

TEST(RegulatorCycle, GpuIndexesPastEightFollowTheLowest) {
    CThreadRegulatorGPU r;  // never started
    theApp.m_iGpuPercentage[3] = 20;
    theApp.m_iGpuPercentage[5] = 0;
    r.m_iIndex = 3;
    EXPECT_EQ(r.RunPercentage(), 20);
    r.m_iIndex = 5;
    EXPECT_EQ(r.RunPercentage(), 1);  // below 1 counts as 1
    r.m_iIndex = 8;
    EXPECT_EQ(r.RunPercentage(), 1);
    theApp.m_iGpuPercentage[5] = 100;
    r.m_iIndex = 9;
    EXPECT_EQ(r.RunPercentage(), 20);
    for (auto& g : theApp.m_iGpuPercentage) g = 100;
}

TEST(RegulatorCycle, HandOverTakesOnlyItsRows) {
    CThreadRegulatorCPU r;  // never started
    CProcessList list(2);
    list.Add(11, 1, -1, L"a", 0);  // slot 0
    list.Add(12, 1, -1, L"b", 0);  // slot 1
    list.Add(13, 1, -1, L"c", 0);  // slot 0
    r.SetProcesses(0, true, list);
    int ids[5001], n = 0;
    ASSERT_TRUE(r.m_handOver.TakeOver(ids, n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(ids[1], 13);
    EXPECT_TRUE(r.m_handOver.m_bActive);
    EXPECT_FALSE(r.m_handOver.TakeOver(ids, n));  // taken once
    r.SetProcesses(2, true, list);                // no row of its own: inactive
    EXPECT_FALSE(r.m_handOver.m_bActive);
}

TEST(ThreadControl, OpenThreadsFailures) {
    CThreadControl control;
    HANDLE table[CThreadControl::kMaxHandles];
    int count = 0;
    EXPECT_FALSE(control.OpenThreads(nullptr, 0, count, table));
    EXPECT_TRUE(control.OpenThreads(nullptr, -1, count, table));
    const int self = int(GetCurrentProcessId());
    EXPECT_FALSE(control.OpenThreads(&self, 1, count, table));  // never the program itself
    const int gone = 0x7ffffff0;
    EXPECT_FALSE(control.OpenThreads(&gone, 1, count, table));
    EXPECT_EQ(count, 0);
}

TEST(ThreadControl, FindProcessesMatchesSubstringsButNeverItself) {
    BusyHelper helper(1);
    ASSERT_TRUE(helper.ok());
    CThreadControl control;
    CProcessList list(4);
    EXPECT_TRUE(control.FindProcesses(CString(helper.name().c_str()), &list));
    ASSERT_EQ(list.m_iCount, 1);
    EXPECT_EQ(list.m_iPid[0], helper.pid());
    EXPECT_EQ(list.m_strName[0], CString(helper.name().c_str()) + L".exe");
    EXPECT_EQ(list.m_iGpu[0], -1);
    list.Reset();
    control.FindProcesses(L"kv_tests_throttle", &list);  // the program's own name
    EXPECT_EQ(list.m_iCount, 0);
    control.FindProcesses(L"", &list);
    EXPECT_EQ(list.m_iCount, 0);
    control.FindProcesses(L"no_such_process_here", &list);
    EXPECT_EQ(list.m_iCount, 0);
}
