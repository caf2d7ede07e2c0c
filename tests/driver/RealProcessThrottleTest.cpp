// The sixteen throttle threads on real helper processes: each slot's burner runs
// only its slot's share of every second, and every burner runs again after the stop.
#include <gtest/gtest.h>

#include <windows.h>

#include "driver/CommandInterpreter.h"
#include "driver/ThrottleThreads.h"
#include "driver/user/ProcessKernel.h"
#include "tests/common/TestSupport.h"
#include "tests/driver/CommandTable.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace heatprobe;

namespace {

class Burners {
public:
    explicit Burners(int n)
    {
        m_job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
        std::wstring exe = kvtest::ProgramFolder() + L"\\kv_burner.exe";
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
    ~Burners()
    {
        for (auto& pi : m_procs) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        if (m_job)
            CloseHandle(m_job);
    }
    size_t size() const { return m_procs.size(); }
    DWORD pid(size_t i) const { return m_procs[i].dwProcessId; }
    // Processor time of the burner's only thread, in ms (thread times work under Wine).
    double CpuMs(size_t i) const
    {
        FILETIME c, e, k, u;
        if (!GetThreadTimes(m_procs[i].hThread, &c, &e, &k, &u))
            return -1;
        ULARGE_INTEGER a, b;
        a.LowPart = k.dwLowDateTime;
        a.HighPart = k.dwHighDateTime;
        b.LowPart = u.dwLowDateTime;
        b.HighPart = u.dwHighDateTime;
        return double(a.QuadPart + b.QuadPart) / 10000.0;
    }

private:
    HANDLE m_job = nullptr;
    std::vector<PROCESS_INFORMATION> m_procs;
};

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

    Burners burners{int(kSlots)};
    ASSERT_EQ(burners.size(), size_t(kSlots));
    ASSERT_EQ(Send(g, L"R0"), L"20");

    // Slots 0-7 run 10 % of each second, slots 8-15 freely.
    std::wstring pids[2], percents;
    for (unsigned s = 0; s < kSlots; ++s) {
        std::wstring& list = pids[s / 8];
        list += (list.empty() ? L"" : L",") + Entry(s, burners.pid(s));
        percents += (s ? L"," : L"") + Entry(s, s < 8 ? 10 : 100);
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
    std::vector<double> before(kSlots);
    for (unsigned s = 0; s < kSlots; ++s)
        before[s] = burners.CpuMs(s);
    const DWORD t0 = GetTickCount();
    Sleep(4000);
    const double wallMs = double(GetTickCount() - t0);
    double slow = 0, fast = 0;
    for (unsigned s = 0; s < kSlots; ++s) {
        double used = burners.CpuMs(s) - before[s];
        (s < 8 ? slow : fast) += used / 8;
        if (s < 8) {
            EXPECT_LT(used, wallMs * 0.35) << "slot " << s << " at 10 % ran " << used << " ms of " << wallMs;
        }
    }
    EXPECT_GT(fast, slow * 2) << "free slots " << fast << " ms, throttled " << slow << " ms";
    for (unsigned s = 0; s < kSlots; ++s)
        EXPECT_EQ(g.ProcessCounter[s], 1u) << s;

    // Unload: every thread resumes its process and ends before the stop returns.
    StopThrottling(g);
    std::vector<double> stopped(kSlots);
    for (unsigned s = 0; s < kSlots; ++s)
        stopped[s] = burners.CpuMs(s);
    // Each burner computes again; one left suspended never reaches the bound.
    kvtest::WaitFor([&] {
        for (unsigned s = 0; s < kSlots; ++s)
            if (burners.CpuMs(s) - stopped[s] <= 25.0) return false;
        return true;
    });
    for (unsigned s = 0; s < kSlots; ++s)
        EXPECT_GT(burners.CpuMs(s) - stopped[s], 25.0) << "burner of slot " << s << " was left suspended";
}

}  // namespace
