// The main road end to end under Wine: HWiNFO's block (published by the test as HWiNFO
// would) reports a hot core, the Extern page connects it, the store reads it, the
// control loop on the Programs page lowers the run percentage and a real CPU regulator
// thread throttles a real busy helper from the program list; when the core cools the
// helper runs free again. The helper's share is measured from its threads' times.
#include "tests/extern/ExternFixture.h"

#include "standins/ThermalPlant.h"
#include "tests/common/BusyProcess.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/Regulators.h"

#include <functional>

namespace {

using kvtest::HwinfoBlock;

bool NoGpu() { return false; }

ULONGLONG ProcessCpuTime(DWORD pid) { return standin::ProcessesCpuTime({pid}); }

class ExternThrottle : public kvtest::ExternFixture {
protected:
    void SetUp() override {
        ExternFixture::SetUp();
        g_pfnGpuPresent = &NoGpu;
        theApp.m_iCpuThreads = 1;
        theApp.m_iGpuThreads = 0;
        theApp.m_dCpuRegulator = 100.0;
        theApp.m_iCpuPercentage = 100;
        theApp.m_pTemperature = &m_store;
    }
    void TearDown() override {
        if (m_regulator) {
            theApp.m_bExitThreads = true;
            EXPECT_EQ(WaitForSingleObject(m_regulator->m_hThread, kvtest::kWaitMs), DWORD(WAIT_OBJECT_0));
            delete m_regulator;
            theApp.m_pThreadRegulatorCpu[0] = nullptr;
        }
        m_programs.Close();
        theApp.m_pTemperature = nullptr;
        theApp.m_iCpuPercentage = 0;
        theApp.m_dCpuRegulator = 0.0;
        ExternFixture::TearDown();
    }
    void StartRegulator() {
        theApp.m_bExitThreads = false;
        m_regulator = AfxBeginThread<CThreadRegulatorCPU>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        m_regulator->m_bAutoDelete = false;
        m_regulator->m_iIndex = 0;
        theApp.m_pThreadRegulatorCpu[0] = m_regulator;
        m_regulator->ResumeThread();
    }
    void OpenPrograms() {
        ASSERT_TRUE(m_programs.Open());
        m_programs->KillTimer(4);
    }
    // One second of the program: five store passes (the Temperature page's ticks), one
    // Extern tick, two control-loop ticks. The sleeps only pace it: on a busy machine
    // the second lasts longer, and the shares are taken over the time that really passed.
    void RunSecond(HwinfoBlock& block, double core) {
        for (int i = 0; i < 5; ++i) {
            block.SetCpu(core);
            m_store.ReadAll();
            if (i % 2 == 0 && i < 4) {
                m_programs->OnTimer(4);
                m_programs->KillTimer(4);
            }
            Sleep(200);
        }
        Tick();
    }
    // Processor shares (in cores) over the same two seconds of the program: the listed
    // helper's, and that of a reference helper nobody throttles, which shows what the
    // machine gives a free program right now.
    struct Shares {
        double helper = 0;
        double reference = 0;
    };
    Shares Share(HwinfoBlock& block, double core, DWORD pid, DWORD referencePid) {
        const ULONGLONG c0 = ProcessCpuTime(pid), r0 = ProcessCpuTime(referencePid);
        const ULONGLONG t0 = GetTickCount64();
        RunSecond(block, core);
        RunSecond(block, core);
        const ULONGLONG c1 = ProcessCpuTime(pid), r1 = ProcessCpuTime(referencePid);
        const ULONGLONG t1 = GetTickCount64();
        const double ms = double(t1 - t0 > 0 ? t1 - t0 : 1);
        return {double(c1 - c0) / 1e4 / ms, double(r1 - r0) / 1e4 / ms};
    }
    // Runs the program until condition holds on the shares. It gives up only after
    // both 60 of the program's control ticks and the wait bound: the control loop counts
    // ticks, the regulator real time, and a busy machine stretches one against the other.
    bool RunUntil(HwinfoBlock& block, double core, DWORD pid, DWORD referencePid,
                  const std::function<bool(const Shares&)>& condition, Shares& shares) {
        const ULONGLONG until = GetTickCount64() + kvtest::kWaitMs;
        for (int i = 0; i < 30 || GetTickCount64() < until; ++i)
            if (condition(shares = Share(block, core, pid, referencePid))) return true;
        return false;
    }

    CThreadRegulatorCPU* m_regulator = nullptr;
    kvtest::PageInSheet<CDlgPrograms> m_programs;
};

TEST_F(ExternThrottle, HotHwinfoCoreThrottlesTheListedProgramAndCoolingReleasesIt) {
    BusyHelper busy(2);
    BusyProcess reference(2);
    ASSERT_TRUE(busy.ok());
    ASSERT_TRUE(reference.ok());
    HwinfoBlock block(40);
    ASSERT_TRUE(block.ok());
    theApp.WriteProfileInt(L"extern", L"hwinfo", 1);
    theApp.WriteProfileString(L"extern", L"cpu", L"CPU - CPU Package");
    theApp.WriteProfileString(L"settings", L"process-a", busy.name().c_str());
    theApp.WriteProfileInt(L"settings", L"autoactive", 1);
    theApp.WriteProfileString(L"settings", L"temperature", L"60");
    Open(false);
    Tick(2);
    ASSERT_TRUE(m_page->m_bHwinfoConnected);
    StartRegulator();

    // Unthrottled: the helper's threads have passed the regulator's threshold, and the
    // helper runs as freely as the reference.
    const DWORD pid = DWORD(busy.pid());
    const DWORD ref = DWORD(reference.pid());
    ASSERT_TRUE(busy.WaitBusy()) << "the helper's threads never passed the regulator's threshold";
    OpenPrograms();
    Shares free;
    ASSERT_TRUE(RunUntil(block, 40, pid, ref, [](const Shares& s) { return s.helper > 0.8 * s.reference; }, free))
        << "the helper does not run: helper " << free.helper << ", reference " << free.reference;
    EXPECT_EQ(m_programs->IsDlgButtonChecked(IDC_PROGRAMS_ACTIVE), UINT(BST_CHECKED));
    EXPECT_EQ(theApp.m_iCpuPercentage.load(), 100);

    // HWiNFO reports 90 °C against the target of 60: the run percentage falls and the
    // helper's share with it, to below half the free reference's. On a busy machine the
    // share can halve before the percentage does, so the wait is for both.
    Shares now;
    EXPECT_TRUE(RunUntil(block, 90, pid, ref, [&](const Shares& s) {
        return s.helper < 0.5 * s.reference && theApp.m_iCpuPercentage.load() < 50;
    }, now)) << "helper " << now.helper << ", reference " << now.reference << ", run "
             << theApp.m_iCpuPercentage.load() << " %";
    const int throttled = theApp.m_iCpuPercentage.load();
    EXPECT_LT(throttled, 50);
    EXPECT_EQ(m_store.m_iHottestCpu, 90);

    // The core cools to 40 °C: the percentage climbs back and the helper runs as freely
    // as the reference.
    EXPECT_TRUE(RunUntil(block, 40, pid, ref, [&](const Shares& s) { return s.helper > 0.8 * s.reference; }, now))
        << "helper " << now.helper << ", reference " << now.reference << ", run " << theApp.m_iCpuPercentage.load()
        << " %";
    EXPECT_GT(theApp.m_iCpuPercentage.load(), throttled);
}

}  // namespace
