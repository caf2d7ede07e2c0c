// The trace gate: which of the driver's calls go out for the flags and level that the
// service key switches on, and while tracing runs.
#include <gtest/gtest.h>

#include "driver/TraceGate.h"

#include <string>

namespace {

// Every call the driver makes, as flag and level: D driver and file events, R read and
// write, I device control; 2 a failure, 5 verbose.
const struct Message {
    unsigned long flag, level;
    const char* name;
} kMessages[] = {
    {KV_TRACE_DRIVER, KV_LEVEL_ERROR, "D2 "}, {KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, "D5 "},
    {KV_TRACE_RW, KV_LEVEL_ERROR, "R2 "},     {KV_TRACE_RW, KV_LEVEL_VERBOSE, "R5 "},
    {KV_TRACE_IOCTL, KV_LEVEL_ERROR, "I2 "},  {KV_TRACE_IOCTL, KV_LEVEL_VERBOSE, "I5 "},
};

TEST(TraceGate, PassesOnlyTheCallsOfTheFlagsAndLevelSwitchedOnWhileTracingRuns)
{
    const unsigned long all = KV_TRACE_DRIVER | KV_TRACE_RW | KV_TRACE_IOCTL;
    const struct Case {
        unsigned long flagsOn, levelOn;
        int tracing;
        const char* passed;
    } cases[] = {
        {0, KV_LEVEL_VERBOSE, 1, ""},
        {KV_TRACE_DRIVER, KV_LEVEL_VERBOSE, 1, "D2 D5 "},
        {KV_TRACE_RW, KV_LEVEL_VERBOSE, 1, "R2 R5 "},
        {KV_TRACE_IOCTL, KV_LEVEL_VERBOSE, 1, "I2 I5 "},
        {all, KV_LEVEL_VERBOSE, 1, "D2 D5 R2 R5 I2 I5 "},
        {all, KV_LEVEL_ERROR, 1, "D2 R2 I2 "},
        {KV_TRACE_RW | KV_TRACE_IOCTL, KV_LEVEL_ERROR, 1, "R2 I2 "},
        {all, KV_LEVEL_VERBOSE, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flagsOn << " level " << c.levelOn << " tracing " << c.tracing);
        std::string passed;
        for (const Message& m : kMessages)
            if (kv_trace_passes(c.flagsOn, c.levelOn, c.tracing, m.flag, m.level))
                passed += m.name;
        EXPECT_EQ(passed, c.passed);
    }
}

}  // namespace
