// Both shared-memory readers against the stand-in publisher program, which runs as
// its own process and ends while the readers still hold the blocks.
#include <gtest/gtest.h>

#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace {
// Runs the publisher program from the program folder with its standard input and output on pipes;
// each command is one line and each answer one line back.
class Publisher {
public:
    Publisher() {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        // Both pipes are created inheritable for the child. The test's own ends are then made
        // non-inheritable, so the child holds no copy of them and its input closes when the test
        // closes m_in.
        if (!CreatePipe(&childIn, &m_in, &sa, 0) || !CreatePipe(&m_out, &childOut, &sa, 0)) return;
        SetHandleInformation(m_in, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_out, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = childIn;
        si.hStdOutput = childOut;
        si.hStdError = childOut;
        std::wstring cmd = L"\"" + kvtest::ProgramFolder() + L"\\kv_standin_monitors.exe\"";
        if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &m_pi))
            m_started = true;
        // The child's ends are closed once the child has its copies, so a read on m_out ends
        // instead of blocking after the child exits.
        CloseHandle(childIn);
        CloseHandle(childOut);
    }
    ~Publisher() {
        // A publisher still running is told to quit before its handles are closed.
        if (m_started && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) Quit();
        if (m_started) {
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
        if (m_in) CloseHandle(m_in);
        if (m_out) CloseHandle(m_out);
    }
    // Reads one byte at a time up to a newline and drops carriage returns. A closed pipe or failed
    // read ends the line early, giving what was read so far, possibly nothing.
    std::string Line() {
        std::string line;
        char c;
        DWORD n = 0;
        while (ReadFile(m_out, &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }
    std::string Send(const std::string& command) {
        std::string text = command + "\n";
        DWORD n = 0;
        WriteFile(m_in, text.data(), DWORD(text.size()), &n, nullptr);
        return Line();
    }
    // True only if the process ends within kvtest::kWaitMs of the quit command.
    bool Quit() {
        Send("quit");
        return WaitForSingleObject(m_pi.hProcess, kvtest::kWaitMs) == WAIT_OBJECT_0;
    }
    bool started() const { return m_started; }

private:
    HANDLE m_in = nullptr, m_out = nullptr;
    PROCESS_INFORMATION m_pi = {};
    bool m_started = false;
};
}  // namespace

TEST(MonitorPublisher, ReadersFollowThePublishedValuesAndNoticeItsEnd) {
    Publisher publisher;
    ASSERT_TRUE(publisher.started());
    // The ready line means both blocks are published before any reader opens.
    ASSERT_EQ("ready", publisher.Line());

    CHwinfoSharedMemory hwinfo;
    ASSERT_TRUE(hwinfo.Open());
    ASSERT_EQ(3u, hwinfo.m_readings.size());
    EXPECT_STREQ(L"GPU Hot Spot", hwinfo.m_readings[2]->m_strLabel.GetString());
    EXPECT_EQ(45, hwinfo.ReadTemperature(0));
    EXPECT_EQ(60, hwinfo.ReadTemperature(1));
    EXPECT_EQ(60, hwinfo.ReadTemperature(2));  // 140 F
    EXPECT_EQ("ok", publisher.Send("hwinfo-value 2 71.6"));
    // 71.6 comes back as 71, cut like the other Celsius values.
    EXPECT_EQ(71, hwinfo.ReadTemperature(1));

    CGpuzSharedMemory* gpuz = new CGpuzSharedMemory;
    ASSERT_TRUE(gpuz->Open());
    ASSERT_EQ(1u, gpuz->m_records.size());
    EXPECT_EQ(2, gpuz->m_records[0]->m_iIndex);
    EXPECT_EQ(65, gpuz->ReadTemperature(0));
    EXPECT_EQ("ok", publisher.Send("gpuz-busy 1"));
    EXPECT_EQ("ok", publisher.Send("gpuz-value 2 47.2"));
    // The value written while busy isn't taken; 65 stands until busy is cleared.
    EXPECT_EQ(65, gpuz->ReadTemperature(0));
    EXPECT_EQ("ok", publisher.Send("gpuz-busy 0"));
    EXPECT_EQ(47, gpuz->ReadTemperature(0));

    ASSERT_TRUE(publisher.Quit());
    // The blocks stay mapped through the readers' own handles.
    EXPECT_EQ(47, gpuz->ReadTemperature(0));
    EXPECT_FALSE(gpuz->m_bLost);
    gpuz->Close();
    int calls = 0;
    // The mutex goes away with the process, and the HWiNFO tests show it is noticed on the 52nd
    // call. The cap of 60 keeps the loop finite, and values keep coming meanwhile.
    while (!hwinfo.m_bLost && calls < 60) {
        EXPECT_EQ(71, hwinfo.ReadTemperature(1));
        ++calls;
    }
    EXPECT_TRUE(hwinfo.m_bLost);
    EXPECT_LE(calls, 52);
}
