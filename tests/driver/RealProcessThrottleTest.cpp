// The sixteen throttle threads on real helper processes: each slot's helper is held
// for its slot's share of every cycle and free for the rest, and every helper is free
// again after the stop. The helpers only wait: what is measured is whether each one is
// held, read from its suspend count, not the processor time the machine grants it.
#include <gtest/gtest.h>

#include <windows.h>

#include "driver/CommandInterpreter.h"
#include "driver/ThrottleThreads.h"
#include "driver/user/ProcessKernel.h"
#include "tests/common/TestSupport.h"
#include "tests/driver/CommandTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace heatprobe;

namespace {

class Helpers {
public:
    explicit Helpers(int n)
    {
        m_job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
        std::wstring exe = kvtest::ProgramFolder() + L"\\kv_idle_helper.exe";
        for (int i = 0; i < n; ++i) {
            STARTUPINFOW si = {};
            si.cb = sizeof(si);
            PROCESS_INFORMATION pi = {};
            std::wstring cmd = L"\"" + exe + L"\"";
            if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                break;
            AssignProcessToJobObject(m_job, pi.hProcess);
            m_procs.push_back(pi);
        }
    }
    ~Helpers()
    {
        for (auto& pi : m_procs) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, kvtest::kWaitMs);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        if (m_job)
            CloseHandle(m_job);
    }
    size_t size() const { return m_procs.size(); }
    DWORD pid(size_t i) const { return m_procs[i].dwProcessId; }
    // The suspend count of the helper's only thread, which a suspended process raises:
    // SuspendThread's previous count, undone at once. -1 when it cannot be read.
    DWORD SuspendCount(size_t i) const
    {
        const DWORD previous = SuspendThread(m_procs[i].hThread);
        if (previous != DWORD(-1))
            ResumeThread(m_procs[i].hThread);
        return previous;
    }

private:
    HANDLE m_job = nullptr;
    std::vector<PROCESS_INFORMATION> m_procs;
};

// One reading of a helper's state, between two readings of the performance counter,
// which runs on the same clock as the throttle threads' timers.
struct Sample {
    LONGLONG before, after;
    bool held;
};

// A run of samples in one state with a sample of the other state on either side.
struct Spell {
    bool held;
    double longestMs;  // the most it can have lasted: from the sample before to the one after
};

std::vector<Spell> Spells(const std::vector<Sample>& samples, double msPerCount)
{
    std::vector<Spell> spells;
    size_t i = 0;
    while (i < samples.size() && samples[i].held == samples[0].held)
        ++i;  // the first run began before the sampling
    while (i < samples.size()) {
        size_t j = i;
        while (j + 1 < samples.size() && samples[j + 1].held == samples[i].held)
            ++j;
        if (j + 1 == samples.size())
            break;  // the last run goes on after it
        spells.push_back({samples[i].held, double(samples[j + 1].after - samples[i - 1].before) * msPerCount});
        i = j + 1;
    }
    return spells;
}

std::wstring Send(DriverGlobals& g, const std::wstring& text)
{
    SensorCommand c = kvdriver::MakeCommand(std::vector<wchar_t>(text.begin(), text.end()));
    wchar_t out[kClientReplyUnits] = {};
    unsigned long info = 0;
    ServeDeviceControl(g, kIoctlSensorCommand, &c, sizeof(c), out, sizeof(out), &info);
    return out;
}

std::wstring Entry(unsigned slot, unsigned value)
{
    wchar_t buf[16];
    swprintf(buf, 16, L"%c%x", SlotChar(slot), value);
    return buf;
}

TEST(RealProcessThrottle, SixteenSlotsHoldTheirDutyCycle)
{
    ProcessKernel kernel;
    auto holder = std::make_unique<DriverGlobals>();
    DriverGlobals& g = *holder;
    std::memset(&g, 0, sizeof(g));
    g.services = &kernel;
    ClearThrottleState(g);

    Helpers helpers{int(kSlots)};
    ASSERT_EQ(helpers.size(), size_t(kSlots));
    ASSERT_EQ(Send(g, L"R0"), L"20");

    // A run percentage of its own for most slots, so that a slot that follows another's
    // percentage shows; two slots run freely.
    const unsigned percent[kSlots] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 15, 35, 55, 75, 85, 100};
    std::wstring pids[2], percents;
    for (unsigned s = 0; s < kSlots; ++s) {
        std::wstring& list = pids[s / 8];
        list += (list.empty() ? L"" : L",") + Entry(s, helpers.pid(s));
        percents += (s ? L"," : L"") + Entry(s, percent[s]);
    }
    EXPECT_EQ(Send(g, L"R1" + pids[0]), L"3,0,8");
    EXPECT_EQ(Send(g, L"R2" + pids[1]), L"3,8,8");
    Send(g, L"R3");
    EXPECT_EQ(Send(g, L"R4" + percents), L"3");

    // Every thread has loaded its list and finished a cycle.
    ASSERT_TRUE(kvtest::WaitFor([&] {
        for (unsigned s = 0; s < kSlots; ++s)
            if (LoadShared(g.ProcessCounter[s]) != 1u) return false;
        return true;
    }));

    // Each helper's state every 20 ms until every throttled slot has been held and
    // freed over ten whole cycles. A busy machine only wakes the throttle threads later:
    // that lengthens spells, never shortens them. So each held spell lasts at least the
    // slot's suspended share of a second and each free spell at least its run share,
    // however busy the machine; a late sample only makes the spell seen longer.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double msPerCount = 1000.0 / double(frequency.QuadPart);
    constexpr size_t kCycles = 10;
    std::vector<std::vector<Sample>> samples(kSlots);
    // The whole spells seen, free and held, of each slot.
    auto spellCounts = [&](unsigned s) {
        std::pair<size_t, size_t> n{0, 0};
        for (const Spell& spell : Spells(samples[s], msPerCount))
            (spell.held ? n.second : n.first) += 1;
        return n;
    };
    auto enoughCycles = [&] {
        for (unsigned s = 0; s < kSlots; ++s) {
            const auto n = spellCounts(s);
            if (percent[s] < 100 && (n.first < kCycles || n.second < kCycles)) return false;
        }
        return true;
    };
    kvtest::WaitFor([&] {
        for (unsigned s = 0; s < kSlots; ++s) {
            Sample sample;
            LARGE_INTEGER t;
            QueryPerformanceCounter(&t);
            sample.before = t.QuadPart;
            const DWORD count = helpers.SuspendCount(s);
            QueryPerformanceCounter(&t);
            sample.after = t.QuadPart;
            if (count == DWORD(-1)) return true;  // reported below
            sample.held = count > 0;
            samples[s].push_back(sample);
        }
        Sleep(10);  // with WaitFor's own 10 ms
        return enoughCycles();
    }, 2 * kvtest::kWaitMs);
    for (unsigned s = 0; s < kSlots; ++s)
        ASSERT_NE(helpers.SuspendCount(s), DWORD(-1)) << "the helper of slot " << s << " cannot be probed";
    for (unsigned s = 0; s < kSlots; ++s) {
        const auto n = spellCounts(s);
        EXPECT_TRUE(percent[s] >= 100 || (n.first >= kCycles && n.second >= kCycles))
            << "slot " << s << " at " << percent[s] << " % was held " << n.second << " and freed " << n.first
            << " times, not " << kCycles;
    }

    // A timer never ends its wait early; the counter and the timers can differ by a tick.
    constexpr double kSlackMs = 5.0;
    for (unsigned s = 0; s < kSlots; ++s) {
        double shortest[2] = {1e9, 1e9};  // free, held
        for (const Spell& spell : Spells(samples[s], msPerCount))
            shortest[spell.held] = std::min(shortest[spell.held], spell.longestMs);
        EXPECT_GE(shortest[1], (100.0 - percent[s]) * 10 - kSlackMs)
            << "the shortest held spell of slot " << s << " at " << percent[s] << " %";
        EXPECT_GE(shortest[0], percent[s] * 10.0 - kSlackMs)
            << "the shortest free spell of slot " << s << " at " << percent[s] << " %";
        // At full speed a helper is held only between a suspend and its resume.
        if (percent[s] >= 100) {
            size_t held = 0;
            for (const Sample& sample : samples[s])
                held += sample.held;
            EXPECT_LT(held * 2, samples[s].size())
                << "slot " << s << " at 100 % held in " << held << " of " << samples[s].size() << " samples";
        }
        EXPECT_EQ(g.ProcessCounter[s], 1u) << s;
    }

    // Unload while slot 0 holds its helper (most of each cycle): every thread resumes
    // its process and ends before the stop returns.
    ASSERT_TRUE(kvtest::WaitFor([&] { return helpers.SuspendCount(0) > 0; }));
    StopThrottling(g);
    for (unsigned s = 0; s < kSlots; ++s)
        EXPECT_EQ(helpers.SuspendCount(s), 0u) << "the helper of slot " << s << " was left suspended";
}

}  // namespace
