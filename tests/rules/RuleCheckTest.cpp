// Rule evaluation: scripted temperatures, counts and clock drive the rules through
// their arming, firing and re-arming; power calls and boxes go to a recorder, while
// a batch file starts for real.
#include <gtest/gtest.h>

#include "tests/common/TestSupport.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/rules/RulesSupport.h"
#include "throttle/Rule.h"

#include <string>

namespace {

class RuleCheck : public ::testing::Test {
protected:
    void SetUp() override { rule.m_pSurroundings = &world; }
    void Add(const wchar_t* line) {
        CString error;
        ASSERT_TRUE(rule.ParseRule(line, error)) << error.GetString();
    }
    // n ticks with these readings; the throttle flag of the last one.
    BYTE Ticks(int n, int cpu, int gpu = 0, int number = 0) {
        BYTE throttle = 7;
        for (int i = 0; i < n; ++i) rule.Check(cpu, gpu, number, &throttle);
        return throttle;
    }

    rulestest::Texts texts;
    rulestest::ScriptedSurroundings world;
    CRule rule;
};

}  // namespace

TEST_F(RuleCheck, ThrottleActsFromTheThirdTickAndStopsAtTheThreshold) {
    Add(L"if cpu temperature > 70 throttle");
    EXPECT_EQ(Ticks(1, 71), 0);
    EXPECT_EQ(Ticks(1, 71), 0);
    EXPECT_EQ(rule.m_bHolds[0], 1);
    EXPECT_EQ(Ticks(1, 71), 1);
    EXPECT_EQ(rule.m_bMarked[0], 1);
    EXPECT_EQ(Ticks(1, 70), 0);  // strict: 70 is not above 70
    EXPECT_EQ(rule.m_bMarked[0], 0);
    EXPECT_EQ(rule.m_bHolds[0], 0);
    EXPECT_EQ(Ticks(2, 75), 0);  // the count starts again
    EXPECT_EQ(Ticks(1, 75), 1);
    // The GPU reading does not drive a CPU rule.
    EXPECT_EQ(Ticks(5, 20, 99), 0);
}

TEST_F(RuleCheck, EmailOnceAfterSixtyOneTicksAndAgainOnlyAfterTheReset) {
    world.temperatures = L"CPU0: 71.0 \u00B0C\r\n";
    Add(L"if cpu temperature > 70 email reset 60");
    Ticks(60, 71);
    EXPECT_TRUE(world.mails.empty());
    Ticks(1, 71);
    ASSERT_EQ(world.mails.size(), 1u);
    EXPECT_EQ(world.mails[0], L"Kelvane\r\n\r\nif cpu temperature > 70 email reset 60\r\n\r\nCPU0: 71.0 \u00B0C\r\n");
    Ticks(200, 71);
    EXPECT_EQ(world.mails.size(), 1u);
    Ticks(1, 65);  // below the threshold, above the reset: still fired
    Ticks(61, 71);
    EXPECT_EQ(world.mails.size(), 1u);
    Ticks(1, 60);  // at the reset
    EXPECT_EQ(rule.m_bMarked[0], 0);
    Ticks(61, 71);
    EXPECT_EQ(world.mails.size(), 2u);
}

TEST_F(RuleCheck, BelowRuleStartsDisarmedUntilTheValueReachedItsReset) {
    Add(L"if cpu temperature < 40 email");
    Ticks(200, 35);
    EXPECT_TRUE(world.mails.empty());
    Ticks(1, 44);
    Ticks(61, 35);
    EXPECT_TRUE(world.mails.empty());
    Ticks(1, 45);
    Ticks(60, 35);
    EXPECT_TRUE(world.mails.empty());
    Ticks(1, 35);
    EXPECT_EQ(world.mails.size(), 1u);
}

TEST_F(RuleCheck, NumberRulesCompareTheTargetCount) {
    Add(L"if gpu number > 3 sound");
    Add(L"if cpu number > 3 throttle");  // parses, and throttles nothing
    BYTE throttle = 0;
    for (int i = 0; i < 30; ++i) rule.Check(90, 90, 4, &throttle);
    EXPECT_EQ(world.alarms, 0);
    rule.Check(90, 90, 4, &throttle);
    EXPECT_EQ(world.alarms, 1);
    EXPECT_EQ(throttle, 0);
    for (int i = 0; i < 100; ++i) rule.Check(10, 10, 5, &throttle);
    EXPECT_EQ(world.alarms, 1);
    // Hot readings with few targets do not count for a number rule.
    rule.Check(10, 10, 2, &throttle);  // below the reset: armed again
    for (int i = 0; i < 40; ++i) rule.Check(99, 99, 3, &throttle);
    EXPECT_EQ(world.alarms, 1);
}

TEST_F(RuleCheck, PowerActionRetriesEveryTickButTellsOncePerEpisode) {
    Add(L"if cpu temperature > 80 shutdown");
    Ticks(60, 81);
    EXPECT_TRUE(world.exitCalls.empty());
    Ticks(1, 81);
    ASSERT_EQ(world.exitCalls.size(), 1u);
    EXPECT_EQ(world.exitCalls[0].first, UINT(EWX_POWEROFF | EWX_FORCE | EWX_FORCEIFHUNG));
    EXPECT_EQ(world.exitCalls[0].second, DWORD(0x8001000C));
    Ticks(10, 81);
    EXPECT_EQ(world.exitCalls.size(), 11u);  // tried again every tick
    ASSERT_EQ(world.messages.size(), 1u);     // but one notice
    EXPECT_EQ(world.messages[0], L"NoShutdown");
    EXPECT_EQ(rule.m_bFired[0], 0);

    Ticks(1, 50);  // the episode ends; the next one tells again
    Ticks(61, 81);
    ASSERT_EQ(world.messages.size(), 2u);
    EXPECT_EQ(world.messages[1], L"NoShutdown");
    world.powerSucceeds = true;
    Ticks(1, 81);
    EXPECT_EQ(world.messages.back(), L"Shutdown");
    EXPECT_EQ(rule.m_bFired[0], 1);
    const size_t calls = world.exitCalls.size();
    Ticks(100, 81);
    EXPECT_EQ(world.exitCalls.size(), calls);  // done once it succeeded
}

TEST_F(RuleCheck, RebootHibernateAndNumberLimits) {
    world.powerSucceeds = true;
    Add(L"if gpu temperature > 80 reboot");
    Add(L"if cpu number > 2 hibernate");
    Add(L"if cpu temperature < 30 shutdown");
    for (int i = 0; i < 61; ++i) rule.Check(20, 81, 3, nullptr);
    ASSERT_EQ(world.exitCalls.size(), 1u);
    EXPECT_EQ(world.exitCalls[0].first, UINT(EWX_REBOOT | EWX_FORCE | EWX_FORCEIFHUNG));
    EXPECT_EQ(world.hibernateCalls, 0);  // a number rule waits 120 ticks
    for (int i = 0; i < 60; ++i) rule.Check(20, 81, 3, nullptr);
    EXPECT_EQ(world.hibernateCalls, 1);
    // The "<" shutdown rule was disarmed from the start: the core never reached 35.
    EXPECT_EQ(world.exitCalls.size(), 1u);
}

TEST_F(RuleCheck, TimeRuleActsOnceInItsMinuteAndRulesAfterItStillRun) {
    Add(L"if time 23:12 email");
    Add(L"if cpu temperature > 70 throttle");
    world.now.wHour = 23;
    world.now.wMinute = 11;
    EXPECT_EQ(Ticks(3, 80), 1);
    EXPECT_TRUE(world.mails.empty());
    world.now.wMinute = 12;
    Ticks(120, 80);
    ASSERT_EQ(world.mails.size(), 1u);
    EXPECT_EQ(world.mails[0].find(L"Kelvane\r\n\r\nif time 23:12 email\r\n\r\n"), 0u);
    world.now.wMinute = 13;
    Ticks(1, 80);
    world.now.wHour = 23;
    world.now.wMinute = 12;  // the next day
    Ticks(1, 80);
    EXPECT_EQ(world.mails.size(), 2u);
}

TEST_F(RuleCheck, TemperatureLinesOfTheMail) {
    float average[40] = {};
    bool valid[40] = {};
    average[0] = 61.3f;
    average[1] = 58.0f;
    average[3] = 99.0f;  // after a gap: not listed
    valid[0] = valid[1] = valid[3] = true;
    average[32] = 70.5f;
    valid[32] = true;
    EXPECT_EQ(std::wstring(RuleTemperaturesText(average, valid, false).GetString()),
              L"CPU0: 61.3 \u00B0C\r\nCPU1: 58.0 \u00B0C\r\nGPU0: 70.5 \u00B0C\r\n");
    average[33] = 50.0f;
    valid[33] = true;
    EXPECT_EQ(std::wstring(RuleTemperaturesText(average, valid, true).GetString()),
              L"CPU0: 142.3 \u00B0F\r\nCPU1: 136.4 \u00B0F\r\nGPU0: 158.9 \u00B0F\r\nGPU1: 122.0 \u00B0F\r\n");
}

TEST_F(RuleCheck, BatchFileRunsForRealAndAFailedStartIsReported) {
    kvtest::TempDir dir;
    const std::wstring marker = dir.file(L"ran.txt");
    ASSERT_TRUE(kvtest::WriteFileBytes(dir.file(L"execute1.bat"),
                                       "@echo off\r\necho ran > \"" + std::string(CStringA(marker.c_str())) + "\"\r\n"));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(dir.path().c_str());
    rulestest::StartsForReal world2;
    rule.m_pSurroundings = &world2;
    Add(L"if cpu temperature > 70 execute1");
    Add(L"if cpu temperature > 70 execute2");  // no such file
    for (int i = 0; i < 31; ++i) rule.Check(75, 0, 0, nullptr);
    const bool ran = kvtest::WaitFor([&] { return kvtest::FileExists(marker); });
    SetCurrentDirectoryW(before);
    EXPECT_TRUE(ran) << "the batch file wrote no marker";
    ASSERT_EQ(world2.messages.size(), 1u);
    EXPECT_EQ(world2.messages[0], L"Not started: execute2.bat");
    for (int i = 0; i < 100; ++i) rule.Check(75, 0, 0, nullptr);
    EXPECT_EQ(world2.messages.size(), 1u);  // once until the rule re-arms
}

// The user reads the shipped English text, with the name of the file that did not start.
TEST(RuleBatchFile, AFailedStartNamesTheFileInTheShippedText) {
    ASSERT_TRUE(kvsettings::EnsureLanguage());
    kvtest::TempDir dir;  // no batch file here, nor beside the program
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(dir.path().c_str());
    rulestest::StartsForReal world;
    CRule rule;
    rule.m_pSurroundings = &world;
    CString error;
    ASSERT_TRUE(rule.ParseRule(L"if gpu temperature > 80 execute3", error)) << error.GetString();
    for (int i = 0; i < 31; ++i) rule.Check(0, 85, 0, nullptr);
    SetCurrentDirectoryW(before);
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0], L"The rule could not start the batch file execute3.bat.");
}
