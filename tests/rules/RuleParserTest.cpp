// The rule language: one table of lines with what the parser makes of them, from the
// language's own examples, its error cases and hostile input.
#include <gtest/gtest.h>

#include "tests/rules/RulesSupport.h"
#include "throttle/Rule.h"

#include <string>

namespace {

// One row of the table: a rule line, the message expected when it is refused (null when accepted),
// and the fields the single parsed entry must hold. Refused rows leave the fields at zero, which
// TableOfLines never reads for them.
struct ParseCase {
    const wchar_t* line;
    const wchar_t* error;  // null: accepted
    int kind = 0, measure = 0, compare = 0, value = 0, action = 0, reset = 0, fired = 0;
};

// Rows put X in measure, compare or reset to skip that check. The time rows do this, since a time
// rule has no measure, comparison or reset to look at.
const int X = -99;  // not looked at

// A time value is hour times 256 plus minute, so 23:12 expects 23 * 256 + 12 = 5900. Rows without
// "reset" expect a reset 5 below a ">" temperature threshold (70 gives 65) and 5 above a "<" one
// (40 gives 45). Every accepted "<" row expects fired 1.
const ParseCase kCases[] = {
    // Accepted, with the values they give.
    {L"If CPU Temperature > 70 Throttle", nullptr, RULE_CPU, 0, 0, 70, RULE_THROTTLE, 65, 0},
    {L"if gpu number > 3 email", nullptr, RULE_GPU, 1, 0, 3, RULE_EMAIL, 4, 0},
    {L"if cpu temperature > 70 sound", nullptr, RULE_CPU, 0, 0, 70, RULE_SOUND, 65, 0},
    {L"if cpu temperature < 40 email", nullptr, RULE_CPU, 0, 1, 40, RULE_EMAIL, 45, 1},
    {L"if cpu temperature < 40 shutdown", nullptr, RULE_CPU, 0, 1, 40, RULE_SHUTDOWN, 45, 1},
    {L"if cpu temperature > 80 email reset 70", nullptr, RULE_CPU, 0, 0, 80, RULE_EMAIL, 70, 0},
    {L"if gpu temperature > 90 execute2", nullptr, RULE_GPU, 0, 0, 90, RULE_EXECUTE2, 85, 0},
    {L"if cpu temperature >75 throttle", nullptr, RULE_CPU, 0, 0, 5, RULE_THROTTLE, 0, 0},  // the 7 is passed over
    {L"if time 0:05 email", nullptr, RULE_TIME, X, X, 5, RULE_EMAIL, X, 0},
    {L"if time 12:00 reboot", nullptr, RULE_TIME, X, X, 12 * 256, RULE_REBOOT, X, 0},
    {L"if time 23:12 execute3", nullptr, RULE_TIME, X, X, 23 * 256 + 12, RULE_EXECUTE3, X, 0},
    // Refused, with the message as the user sees it.
    {L"if cpu temperature > 80 email reset 85", L"ResetL"},
    {L"if cpu temperature < 40 email reset 35", L"ResetH"},
    {L"if cpu temperature < 40 sound", L"OnlyMore"},
    {L"if cpu temperature < 40 reboot", L"OnlyMore"},
    {L"if cpu temperature >70 throttle", L"Missing or zero value."},
    {L"if cpu temperature > throttle", L"Missing or zero value."},
    {L"if cpu temperature > 80 email reset", L"Missing or zero value."},
    {L"if cpu gpu temperature > 70 throttle", L"Missing Cpu, Gpu or Time"},
    {L"if cpu temperature > 70", L"Missing: throttle , email , shutdown"},
    {L"if cpu > 70 throttle", L"Missing: temperature , number"},
    {L"if cpu temperature 70 throttle", L"Missing: > , <"},
    {L"if cpu temperature > 70 throttle email", L"Only one of: throttle , email"},
    {L"if cpu temperature > 70 < 60 email", L"Only one of: > , <"},
    {L"cpu temperature > 70 throttle", L"Missing: if"},
    {L"if time 24:00 shutdown", L"Hour between 0-23"},
    {L"if time 23:60 shutdown", L"Minute between 0-59"},
    {L"if time 23 12 email", L"missing : 23:12"},
    {L"if time :12 email", L"expected hour 23:12"},
    {L"if time 23: email", L"expected minute 23:12"},
    {L"if time 23:12 sound", L"Throttle or Sound not allowed with time"},
    {L"if time 23:12 throttle", L"Throttle or Sound not allowed with time"},
    {L"if time 23:12", L"Missing: throttle , email , shutdown"},
    // Numbers that do not fit are refused, never wrapped into a valid threshold.
    {L"if cpu temperature > 4294967366 throttle", L"Missing or zero value."},
    {L"if cpu temperature > 99999999999999999999999 throttle", L"Missing or zero value."},
    {L"if time 4294967296:00 email", L"expected hour 23:12"},
    {L"if time 23:4294967308 email", L"expected minute 23:12"},
    {L"", L"Missing: if"},
};

class RuleParser : public ::testing::Test {
protected:
    rulestest::Texts texts;
    // One rule object serves every row of the table, so each row must clear it first.
    CRule rule;
};

}  // namespace

TEST_F(RuleParser, TableOfLines) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(std::wstring(L"line: ") + c.line);
        // Without Clear the count would keep growing across rows. Entry 0 would then stay the
        // first accepted row's entry, and the checks of rule.m_iRules would fail.
        rule.Clear();
        CString error;
        const bool ok = rule.ParseRule(c.line, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::wstring(error.GetString()), c.error);
            // A refusal must add nothing: after Clear the count stays at zero.
            EXPECT_EQ(rule.m_iRules, 0);
            continue;
        }
        ASSERT_TRUE(ok) << error.GetString();
        // Exactly one entry, so m_entry[0] and m_strRule[0] are the ones this line produced.
        ASSERT_EQ(rule.m_iRules, 1);
        const RuleEntry& e = rule.m_entry[0];
        EXPECT_EQ(e.iKind, c.kind);
        EXPECT_EQ(e.iValue, c.value);
        EXPECT_EQ(e.iAction, c.action);
        if (c.measure != X) { EXPECT_EQ(e.iMeasure, c.measure); }
        if (c.compare != X) { EXPECT_EQ(e.iCompare, c.compare); }
        if (c.reset != X) { EXPECT_EQ(e.iReset, c.reset); }
        EXPECT_EQ(rule.m_bFired[0], c.fired);
        // The parser keeps the line in lower case, e.g. "If CPU Temperature > 70 Throttle" is
        // stored as "if cpu temperature > 70 throttle".
        CString lower(c.line);
        lower.MakeLower();
        EXPECT_EQ(rule.m_strRule[0], lower);
    }
}

// The first line is refused and leaves the count at 0. The loop then adds exactly kMaxRules lines,
// which the test expects to be 20.
TEST_F(RuleParser, TwentyRulesAtMostAndRefusalsKeepTheCount) {
    CString error;
    EXPECT_FALSE(rule.ParseRule(L"if cpu temperature > 70", error));
    for (int i = 0; i < CRule::kMaxRules; ++i) ASSERT_TRUE(rule.ParseRule(L"if cpu temperature > 70 email", error));
    EXPECT_EQ(rule.m_iRules, 20);
    // At the limit a further line is refused with its own message. A time rule is refused the same
    // way, and neither refusal changes the count.
    EXPECT_FALSE(rule.ParseRule(L"if cpu temperature > 70 email", error));
    EXPECT_EQ(std::wstring(error.GetString()), L"Unexpected: max numer of rules");
    EXPECT_FALSE(rule.ParseRule(L"if time 10:00 email", error));
    EXPECT_EQ(std::wstring(error.GetString()), L"Unexpected: max numer of rules");
    EXPECT_EQ(rule.m_iRules, 20);
}

// Lines far longer than any rule must end in the ordinary messages.
TEST_F(RuleParser, VeryLongAndBinaryLinesGiveAMessageNotACrash) {
    std::wstring longLine = L"if cpu temperature > 70 ";
    longLine.append(100000, L'x');
    CString error;
    EXPECT_FALSE(rule.ParseRule(longLine.c_str(), error));
    EXPECT_EQ(std::wstring(error.GetString()), L"Missing: throttle , email , shutdown");

    // Fifty thousand nines must be refused as a missing value, as the too-large rows of the table
    // are, rather than wrapped into some threshold.
    std::wstring digits = L"if cpu temperature > ";
    digits.append(50000, L'9');
    digits += L" throttle";
    EXPECT_FALSE(rule.ParseRule(digits.c_str(), error));
    EXPECT_EQ(std::wstring(error.GetString()), L"Missing or zero value.");

    // A number at the very end of the line, and a keyword as the last characters.
    EXPECT_FALSE(rule.ParseRule(L"if cpu temperature email >", error));
    // A keyword as the last word of a line, a line not starting with "if", and "if time" with
    // nothing after it are each refused.
    EXPECT_FALSE(rule.ParseRule(L"email cpu temperature > 5 reset", error));
    EXPECT_FALSE(rule.ParseRule(L"if time", error));
    // None of these refusals may leave an entry behind.
    EXPECT_EQ(rule.m_iRules, 0);
}
