// The driver hand-over texts, checked against a recording driver transport.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "sensing/SystemDriver.h"
#include "throttle/DriverHandOver.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every request as "R1:81a2c,92b" and answers list commands as the driver does.
class RecordingTransport : public IDriverTransport {
public:
    // Each request is kept as text: the two command units, plus, for 'R' commands, the text that
    // follows them.
    std::vector<std::wstring> sent;
    std::wstring listReply = L"3,0,2";

    bool Control(const SensorCommand& c, WCHAR* reply, DWORD, DWORD* returned) override {
        std::wstring s;
        s += c.units[0];
        s += c.units[1];
        if (c.units[0] == L'R') {
            s += L':';
            s += &c.units[2];
        }
        sent.push_back(s);
        std::wstring answer;
        // R1 and R2 are answered with listReply, R4 and R5 with "3", and every other command gets
        // an empty answer.
        if (c.units[0] == L'R' && (c.units[1] == L'1' || c.units[1] == L'2')) answer = listReply;
        if (c.units[0] == L'R' && (c.units[1] == L'4' || c.units[1] == L'5')) answer = L"3";
        for (size_t i = 0; i < answer.size(); ++i) reply[i] = answer[i];
        *returned = DWORD((answer.size() + 1) * 2);
        return true;
    }
    // The two-unit command code of each request, in the order sent.
    std::vector<std::wstring> Codes() const {
        std::vector<std::wstring> v;
        for (const auto& s : sent) v.push_back(s.substr(0, 2));
        return v;
    }
};

std::vector<CString> g_log;
// Takes the place of the throttle log, so the errors from SendPidList can be counted.
void RecordLog(const CString& text, bool) { g_log.push_back(text); }

class DriverHandOver : public ::testing::Test {
protected:
    RecordingTransport transport;
    std::unique_ptr<CSystemDriver> driver;
    CSystemDriver* savedDriver = nullptr;

    // theApp's driver is swapped for one over the recorder and restored in TearDown; each test
    // starts with a list reset pending, GPU percentages at 100 and the CPU at 37.
    void SetUp() override {
        driver = std::make_unique<CSystemDriver>(&transport);
        savedDriver = theApp.m_pSystemDriver;
        theApp.m_pSystemDriver = driver.get();
        theApp.m_bDriverListReset = true;
        theApp.m_bDriverDebug = false;
        theApp.m_bDriverRecording = false;
        for (auto& g : theApp.m_iGpuPercentage) g = 100;
        theApp.m_iCpuPercentage = 37;
        g_log.clear();
        g_pfnThrottleLog = &RecordLog;
    }
    void TearDown() override {
        theApp.m_pSystemDriver = savedDriver;
        // Undoes the StopAllSuspending of the release test, so that SendDriverPercentages(true)
        // sends R4 again in later tests.
        AllowSuspending();
        theApp.m_iCpuPercentage = 0;
        theApp.m_bDriverRegulates = false;
    }
};

// Builds cpuRows rows with consecutive pids from firstPid, all sharing the same GPU index.
std::unique_ptr<CProcessList> Rows(int cpuRows, int gpuIndexForAll, int slotLimit, int firstPid = 1000) {
    auto list = std::make_unique<CProcessList>(slotLimit);
    for (int i = 0; i < cpuRows; ++i) list->Add(firstPid + i, 4, gpuIndexForAll, L"task.exe", 0);
    return list;
}

}  // namespace

TEST_F(DriverHandOver, PercentagesOfTheSixteenSlots) {
    theApp.SendDriverPercentages(true);
    theApp.m_iGpuPercentage[3] = 10;
    theApp.SendDriverPercentages(false);
    ASSERT_EQ(transport.sent.size(), 2u);
    // The sixteen entries are eight GPU slots at 100 (hex 64) and eight CPU slots at 37 (hex 25);
    // true sends R4 and false sends R5.
    EXPECT_EQ(transport.sent[0], L"R4:064,164,264,364,464,564,664,764,825,925,:25,;25,<25,=25,>25,?25");
    // Only GPU slot 3 changes, to 10 (hex a).
    EXPECT_EQ(transport.sent[1], L"R5:064,164,264,3a,464,564,664,764,825,925,:25,;25,<25,=25,>25,?25");
}

TEST_F(DriverHandOver, AfterTheReleaseEveryTickSwitchesTheDriverOff) {
    StopAllSuspending();  // as the crash handler and the end of the session do
    theApp.SendDriverPercentages(true);
    AllowSuspending();  // an end of session that another program cancelled
    theApp.SendDriverPercentages(true);
    ASSERT_EQ(transport.sent.size(), 2u);
    // Once released, even a call with true sends R5; after AllowSuspending it sends R4 again.
    EXPECT_EQ(transport.sent[0].substr(0, 3), L"R5:");
    EXPECT_EQ(transport.sent[1].substr(0, 3), L"R4:");
}

TEST_F(DriverHandOver, CpuListAfterResetIsOneReplaceBatch) {
    CProcessList list(4);
    list.Add(6700, 3, -1, L"a.exe", 0);
    list.Add(43, 3, -1, L"b.exe", 0);
    // The first batch after a reset goes out as R1 and clears m_bDriverListReset; a CPU list sends
    // no R3.
    theApp.SendPidList(false, &list);
    ASSERT_EQ(transport.sent.size(), 1u);
    // The pids 6700 and 43 appear in hex, as 1a2c and 2b, each after a slot character.
    EXPECT_EQ(transport.sent[0], L"R1:81a2c,92b");
    EXPECT_FALSE(theApp.m_bDriverListReset);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DriverHandOver, BatchesOfTenThenGpuListAndReopen) {
    auto cpu = Rows(25, -1, 4);
    auto gpu = Rows(3, 1, 4, 5000);
    theApp.SendPidList(false, cpu.get());
    theApp.SendPidList(true, gpu.get());
    // 25 CPU rows go out as batches of 10, 10 and 5, and only the first is R1. The GPU list
    // follows as R2 because the reset has already been cleared, and R3 closes the GPU send.
    const std::vector<std::wstring> codes = {L"R1", L"R2", L"R2", L"R2", L"R3"};
    EXPECT_EQ(transport.Codes(), codes);
    // 10, 10 and 5 CPU pairs, then the three GPU pairs on slot 1.
    EXPECT_EQ(std::count(transport.sent[1].begin(), transport.sent[1].end(), L','), 9);
    EXPECT_EQ(std::count(transport.sent[2].begin(), transport.sent[2].end(), L','), 4);
    EXPECT_EQ(transport.sent[3], L"R2:11388,11389,1138a");
    EXPECT_EQ(transport.sent[4], L"R3:");
}

TEST_F(DriverHandOver, EmptyListsSendOnlyTheReopenAndKeepTheReset) {
    CProcessList empty(4);
    // An empty CPU list sends nothing, so the reset stays pending and the first GPU batch becomes
    // R1.
    theApp.SendPidList(false, &empty);
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_TRUE(theApp.m_bDriverListReset);
    auto gpu = Rows(2, 0, 4);
    theApp.SendPidList(true, gpu.get());
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[0], L"R1:03e8,03e9");  // the GPU batch replaces the table
    EXPECT_EQ(transport.sent[1], L"R3:");
}

TEST_F(DriverHandOver, ThreadsNotStartedIsAnError) {
    transport.listReply = L"3e7,0,0";  // 999: the driver's threads never started
    CProcessList list(4);
    list.Add(100, 3, -1, L"a.exe", 0);
    theApp.SendPidList(false, &list);
    ASSERT_EQ(g_log.size(), 1u);
    // The log line carries the driver's reply unchanged.
    EXPECT_EQ(g_log[0], L"MakePidList Error: 3e7,0,0\r\n");
    g_log.clear();
    transport.listReply = L"4,a,1";  // table full
    theApp.SendPidList(false, &list);
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(DriverHandOver, NeverTheOwnProcessAndCpuSlotsFoldOntoTheDriversEight) {
    CProcessList list(12);
    for (int i = 0; i < 11; ++i) list.Add(200 + i, 1, -1, L"x.exe", 0);
    list.Add(int(GetCurrentProcessId()), 1, -1, L"self.exe", 0);  // slot 11
    theApp.SendPidList(false, &list);
    ASSERT_EQ(transport.sent.size(), 2u);
    // The own process is skipped, which leaves 11 pairs: ten in R1 and the last, pid 210 (hex d2),
    // alone in R2. The slot characters repeat after every eight rows.
    EXPECT_EQ(transport.sent[0], L"R1:8c8,9c9,:ca,;cb,<cc,=cd,>ce,?cf,8d0,9d1");
    EXPECT_EQ(transport.sent[1], L"R2::d2");
    // CPU slot 31 folds onto driver slot 15, GPU index 9 onto slot 1, and a GPU row with no GPU
    // index gets −1.
    EXPECT_EQ(DriverSlotOf(false, 31, -1), 15);
    EXPECT_EQ(DriverSlotOf(true, 0, 9), 1);
    EXPECT_EQ(DriverSlotOf(true, 0, -1), -1);
    // A first field of 3 is accepted with or without further fields, while "3e7" and an empty
    // reply are refused.
    EXPECT_TRUE(DriverListReplyOk(L"3"));
    EXPECT_TRUE(DriverListReplyOk(L"3,0,2"));
    EXPECT_FALSE(DriverListReplyOk(L"3e7"));
    EXPECT_FALSE(DriverListReplyOk(L""));
}

TEST_F(DriverHandOver, CrashHookSwitchesTheDriverOff) {
    theApp.m_bDriverRegulates = true;
    // With m_bDriverRegulates set, this call sends exactly one R5.
    ResumeAllSuspendedThreads();
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].substr(0, 3), L"R5:");
}

TEST_F(DriverHandOver, DebugDumpSwitchesRecordingOnAndOff) {
    theApp.m_bDriverDebug = true;
    CProcessList list(4);
    list.Add(10, 1, -1, L"a.exe", 0);
    // With m_bDriverDebug set, sending a list also sends D followed by 1 as its last request and
    // sets m_bDriverRecording; once the flag is cleared, the next send ends with D followed by 0
    // and clears it.
    theApp.SendPidList(false, &list);
    EXPECT_TRUE(theApp.m_bDriverRecording);
    EXPECT_EQ(transport.sent.back(), L"D\x01");
    theApp.m_bDriverDebug = false;
    transport.sent.clear();
    theApp.SendPidList(false, &list);
    EXPECT_FALSE(theApp.m_bDriverRecording);
    EXPECT_EQ(transport.sent.back(), std::wstring(1, L'D') + L'\0');
}
