// The throttle threads' cycle against a virtual clock: one slot's thread runs in
// the test's own thread and every process operation and wait is recorded.
#include <gtest/gtest.h>

#include "driver/CommandInterpreter.h"
#include "driver/ThrottleThreads.h"
#include "driver/user/ScriptedKernel.h"
#include "tests/driver/CommandTable.h"

#include <cstring>
#include <memory>
#include <string>

using namespace heatprobe;

namespace {

constexpr long long kSecond = 10000000;

class ThrottleCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_g = std::make_unique<DriverGlobals>();
        std::memset(m_g.get(), 0, sizeof(DriverGlobals));
        g().services = &k;
        ClearThrottleState(g());
        ASSERT_EQ(Send(L"R0"), L"20");
        for (int pid = 1; pid <= 300; ++pid)
            k.livePids.insert(pid);
    }

    DriverGlobals& g() { return *m_g; }

    // "R1" and the like: letter, sub-code, then the list text.
    std::wstring Send(const std::wstring& text)
    {
        SensorCommand c = kvdriver::MakeCommand(std::vector<wchar_t>(text.begin(), text.end()));
        wchar_t out[kClientReplyUnits] = {};
        unsigned long info = 0;
        ServeDeviceControl(g(), kIoctlSensorCommand, &c, sizeof(c), out, sizeof(out), &info);
        return out;
    }

    static std::wstring Entry(unsigned slot, unsigned value)
    {
        wchar_t buf[16];
        swprintf(buf, 16, L"%c%x", SlotChar(slot), value);
        return buf;
    }

    // Runs the slot's thread until the virtual clock passes the given time.
    void RunSlot(unsigned slot, long long until)
    {
        g().StopFlag = 0;
        auto hook = k.onWait;
        k.onWait = [this, hook, until](long long now) {
            if (hook)
                hook(now);
            if (now >= until)
                g().StopFlag = 1;
        };
        RunThrottleSlot(g(), slot);
        k.onWait = hook;
    }

    // The ops of the recorded events as a text, e.g. "OSWRW".
    std::string Trace() const
    {
        std::string t;
        for (const auto& e : k.events)
            t += e.op;
        return t;
    }

    std::vector<int> Waits() const
    {
        std::vector<int> w;
        for (const auto& e : k.Ops('W'))
            w.push_back(e.pid);
        return w;
    }

    void ExpectBalanced()
    {
        EXPECT_EQ(k.Ops('S').size(), k.Ops('R').size());
        EXPECT_EQ(k.OpenHandles(), 0) << "every handle is closed when the thread ends";
        EXPECT_EQ(k.opsUnderLock, 0) << "no process operation or wait under ThrottleLock";
        EXPECT_EQ(k.lockDepth, 0);
    }

    ScriptedKernel k;
    std::unique_ptr<DriverGlobals> m_g;
};

TEST_F(ThrottleCycle, DutyCycleFollowsTheSlotPercentage)
{
    struct Case {
        unsigned percent;
        int suspendedMs, runMs;
    } cases[] = {{30, 700, 300}, {0, 990, 10}, {1, 990, 10}, {99, 10, 990}, {100, 0, 1000}, {150, 0, 1000}};
    for (const Case& t : cases) {
        SetUp();
        k = ScriptedKernel();
        g().services = &k;
        k.livePids = {5, 6};
        Send(L"R0");
        ASSERT_EQ(Send(L"R1" + Entry(3, 5) + L"," + Entry(3, 6)), L"3,0,2");
        ASSERT_EQ(Send(L"R4" + Entry(3, t.percent)), L"3");
        RunSlot(3, 3 * kSecond);
        std::vector<int> expected;
        for (int cycle = 0; cycle < 3; ++cycle) {
            if (t.suspendedMs > 0)
                expected.push_back(t.suspendedMs);
            expected.push_back(t.runMs);
        }
        EXPECT_EQ(Waits(), expected) << t.percent;
        // Each cycle suspends both processes, waits, resumes both, then runs.
        std::string cycle = t.suspendedMs > 0 ? "SSWRRW" : "SSRRW";
        std::string trace = Trace();
        EXPECT_NE(trace.find(cycle + (t.percent >= 100 ? "" : "CCOO") + cycle), std::string::npos)
            << t.percent << " " << trace;
        EXPECT_EQ(g().ActiveCounter[3], 6u) << t.percent;
        EXPECT_EQ(g().ProcessCounter[3], 2u) << t.percent;
        ExpectBalanced();
    }
}

TEST_F(ThrottleCycle, AtFullSpeedANewListWaitsForTheGeneration)
{
    Send(L"R1" + Entry(0, 1));
    Send(L"R4" + Entry(0, 100));
    k.onWait = [this](long long now) {
        if (now == 1 * kSecond)
            Send(L"R1" + Entry(0, 2));  // new list, no "R3"
        if (now == 3 * kSecond)
            Send(L"R3");
    };
    RunSlot(0, 5 * kSecond);
    std::vector<ScriptedKernel::Event> opens = k.Ops('O');
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].pid, 1);
    EXPECT_EQ(opens[1].pid, 2);
    EXPECT_EQ(opens[1].time, 3 * kSecond) << "loaded in the cycle after R3";
    EXPECT_EQ(g().RefreshCounter[0], 1u);
    // Process 1 was throttled in cycles 1-3, process 2 in cycles 4-5.
    int ones = 0;
    for (const auto& e : k.Ops('S'))
        ones += e.pid == 1;
    EXPECT_EQ(ones, 3);
    ExpectBalanced();
}

TEST_F(ThrottleCycle, BelowFullSpeedTheListReloadsEveryCycle)
{
    Send(L"R1" + Entry(9, 1));
    Send(L"R4" + Entry(9, 50));
    k.onWait = [this](long long now) {
        if (now == kSecond / 2)
            Send(L"R1" + Entry(9, 2));  // during the suspended phase
    };
    RunSlot(9, 2 * kSecond);
    std::vector<ScriptedKernel::Event> opens = k.Ops('O');
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].pid, 2);
    EXPECT_EQ(opens[1].time, kSecond);
    ExpectBalanced();
}

TEST_F(ThrottleCycle, OnlyTheSlotsOwnLivingProcessesAreThrottled)
{
    // Slot "Z" (42) and slot 16 ("@") exist in the table but belong to no thread;
    // process 999 has ended.
    Send(L"R1" + Entry(4, 7) + L",Z8,@9," + Entry(4, 999) + L"," + Entry(5, 10));
    std::wstring all;
    for (unsigned s = 0; s < kSlots; ++s)
        all += (s ? L"," : L"") + Entry(s, 40);
    Send(L"R4" + all);
    for (unsigned slot = 0; slot < kSlots; ++slot)
        RunSlot(slot, k.now + kSecond);
    std::vector<ScriptedKernel::Event> suspends = k.Ops('S');
    ASSERT_EQ(suspends.size(), 2u);
    EXPECT_EQ(suspends[0].pid, 7);
    EXPECT_EQ(suspends[1].pid, 10);
    EXPECT_EQ(g().ProcessCounter[4], 1u) << "the ended process counts nowhere";
    EXPECT_EQ(g().ActiveCounter[4], 1u);
    ExpectBalanced();
}

TEST_F(ThrottleCycle, IdleSystemAndCriticalProcessesAreNeverSuspended)
{
    // Any local user can send a list: pids 0 and 4 and a critical process are refused,
    // a task process beside them is throttled as usual.
    k.livePids.insert(0);
    k.criticalPids = {12};
    Send(L"R1" + Entry(6, 0) + L"," + Entry(6, 4) + L"," + Entry(6, 12) + L"," + Entry(6, 13));
    Send(L"R4" + Entry(6, 40));
    RunSlot(6, 2 * kSecond);
    for (const auto& e : k.Ops('S'))
        EXPECT_EQ(e.pid, 13);
    EXPECT_EQ(k.Ops('S').size(), 2u);
    for (const auto& e : k.Ops('O'))
        EXPECT_TRUE(e.pid == 12 || e.pid == 13) << "opened " << e.pid;
    EXPECT_EQ(g().ProcessCounter[6], 1u);
    ExpectBalanced();
}

TEST_F(ThrottleCycle, SwitchedOffTheThreadsIdle)
{
    Send(L"R1" + Entry(2, 3));
    Send(L"R4" + Entry(2, 20));
    // "R5" during the suspended phase: the phase ends, the process is resumed, the
    // run time is waited, then the thread idles.
    k.onWait = [this](long long now) {
        if (now == 800 * 10000LL)
            Send(L"R5" + Entry(2, 20));
    };
    RunSlot(2, 4 * kSecond);
    EXPECT_EQ(Waits(), (std::vector<int>{800, 200, 1000, 1000, 1000}));
    EXPECT_EQ(Trace(), "OSWRWWWWC");
    ExpectBalanced();
}

TEST_F(ThrottleCycle, StopResumesTwoHundredSuspendedProcesses)
{
    std::wstring batch;
    for (int b = 0; b < 19; ++b) {
        batch.clear();
        for (int i = 0; i < 11; ++i)
            batch += (i ? L"," : L"") + Entry(0, 10 + b * 11 + i);  // past the System process (4)
        Send(L"R2" + batch);
    }
    ASSERT_EQ(g().PairCount, 200u);
    Send(L"R4" + Entry(0, 10));
    // The driver is removed in the middle of the suspended phase.
    k.onWait = [this](long long) { g().StopFlag = 1; };
    RunThrottleSlot(g(), 0);
    EXPECT_EQ(k.Ops('S').size(), 200u);
    EXPECT_EQ(k.Ops('R').size(), 200u);
    EXPECT_EQ(Waits(), std::vector<int>{900}) << "no run phase after the stop";
    std::string trace = Trace();
    EXPECT_EQ(trace.substr(trace.size() - 400), std::string(200, 'R') + std::string(200, 'C'));
    ExpectBalanced();
}

TEST_F(ThrottleCycle, RecordingFillsTheSlotLog)
{
    Send(L"D\x01");
    k.suspendStatus = kStatusNotImplemented;
    std::wstring list;
    for (int i = 0; i < 11; ++i)
        list += (i ? L"," : L"") + Entry(6, 20 + i);
    Send(L"R1" + list);
    Send(L"R2" + list);  // 22 processes: only the first 20 are recorded
    Send(L"R4" + Entry(6, 0x200));
    RunSlot(6, kSecond);
    EXPECT_EQ(g().ThrottleLog[6][0].status, kStatusNotImplemented);
    EXPECT_EQ(g().ThrottleLog[6][0].percent, 100u) << "the clamped percentage";
    EXPECT_NE(g().ThrottleLog[6][19].handle, 0ull);
    std::wstring dump = Send(std::wstring(L"R8") + wchar_t(6));
    EXPECT_EQ(dump.substr(0, 2), L"6[");
    EXPECT_NE(dump.find(L",c0000002,64]"), std::wstring::npos) << std::string(dump.begin(), dump.end());
    EXPECT_EQ(dump.find(L"NULL"), std::wstring::npos);
    EXPECT_EQ(g().ActiveCounter[6], 22u) << "failed suspends still count";
    ExpectBalanced();
}

}  // namespace

TEST_F(ThrottleCycle, AClosedHandleReleasesEverySlotAndForgetsTheLists)
{
    // Two slots throttled; the program's handle closes in the middle of a suspended spell.
    Send(L"R1" + Entry(1, 11) + L"," + Entry(12, 12));
    Send(L"R4" + Entry(1, 30) + L"," + Entry(12, 30));
    RunSlot(12, kSecond);
    bool closed = false;
    // The close lands while slot 1's first spell is suspended (the wait ends after it).
    k.onWait = [this, &closed](long long now) {
        if (!closed && now > kSecond) {
            closed = true;
            ReleaseOnClose(g());
        }
    };
    RunSlot(1, 4 * kSecond);
    k.onWait = nullptr;
    RunSlot(12, 6 * kSecond);
    ASSERT_TRUE(closed);
    // Each process was suspended in the cycles before the close, and every suspend was
    // resumed; none is suspended after the close.
    for (int pid : {11, 12}) {
        int suspends = 0, resumes = 0;
        long long lastSuspend = 0;
        for (const auto& e : k.events) {
            if (e.pid != pid) continue;
            if (e.op == 'S') { ++suspends; lastSuspend = e.time; }
            if (e.op == 'R') ++resumes;
        }
        EXPECT_GE(suspends, 1) << pid;
        EXPECT_EQ(suspends, resumes) << pid;
        EXPECT_LT(lastSuspend, 2 * kSecond) << pid << ": suspended after the close";
    }
    EXPECT_EQ(g().RunState, 0u);
    EXPECT_EQ(g().PairCount, 0u);
    for (unsigned s = 0; s < kSlots; ++s)
        EXPECT_EQ(g().PercentBySlot[s], 100u) << s;
    ExpectBalanced();
}
