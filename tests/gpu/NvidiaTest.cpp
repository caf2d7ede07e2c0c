// NVIDIA access against the stand-in nvapi64.dll beside the test program.
#include <gtest/gtest.h>

#include "sensing/Nvidia.h"
#include "tests/gpu/GpuTestSupport.h"

#include <string>

using kvtest::ScopedEnv;

namespace {
// GetLog fills a CString; the copy lets tests search it with std::wstring::find.
std::wstring Log(const Cnvidia& nv) {
    CString log;
    nv.GetLog(log);
    return log.GetString();
}
}  // namespace

// The second card's logical:1 gives two logical GPUs with one physical each; bus slots fill the
// first two entries and the third is -1. ReadTemperature returns 1 on success and fills max and
// the text when pointers are given.
TEST(Nvidia, DetectsCardsAndReadsTheirTemperature) {
    ScopedEnv env(kvtest::kNvapiConfig,
                  "gpu=name:GeForce GTX 1080,temp:61,max:98,bus:3,slot:1,usage:37,count:1;"
                  "gpu=name:GeForce GTX 970,temp:55,bus:5,logical:1");
    Cnvidia nv;
    EXPECT_TRUE(nv.m_bNvapiPresent);
    EXPECT_EQ(2, nv.m_iLogicalGpuCount);
    EXPECT_EQ(2u, nv.m_iPhysicalGpuCount);
    EXPECT_STREQ(L"GeForce GTX 1080, GeForce GTX 970", nv.m_strNames.GetString());
    EXPECT_EQ(3, nv.m_iBusSlot[0]);
    EXPECT_EQ(5, nv.m_iBusSlot[1]);
    EXPECT_EQ(-1, nv.m_iBusSlot[2]);
    std::wstring log = Log(nv);
    EXPECT_EQ(0u, log.find(L"NVidia\r\nLogicalGpu: 0, PhysicalGpuCount: 1\r\nLogicalGpu: 1, PhysicalGpuCount: 1\r\n"));
    EXPECT_NE(std::wstring::npos, log.find(L"\r\nGeForce GTX 1080,Pos: 0, ID: "));
    EXPECT_NE(std::wstring::npos, log.find(L" | busId: 3 | busSlot: 3"));
    EXPECT_NE(std::wstring::npos, log.find(L"\r\nTotal PhysicalGpuCount: 2\r\n"));

    int t = -1, max = -1;
    CString text;
    EXPECT_EQ(1, nv.ReadTemperature(0, t, &max, &text));
    EXPECT_EQ(61, t);
    EXPECT_EQ(98, max);
    EXPECT_STREQ(L"NrGpu: 0,  SensorNr: 0, TCount 1 - TMax: 98,  Temp: 61 ", text.GetString());
    EXPECT_EQ(1, nv.ReadTemperature(1, t));
    EXPECT_EQ(55, t);

    ASSERT_NE(nullptr, nv.m_pGpuUsages);
    // The first word is set to nvapi::kUsageVersion before the call, and the percent is read back
    // from word kUsageWordPercent.
    uint32_t usage[nvapi::kUsageWords] = {nvapi::kUsageVersion};
    EXPECT_EQ(nvapi::kOk, nv.m_pGpuUsages(nv.m_hPhysicalGpu[0], usage));
    EXPECT_EQ(37u, usage[nvapi::kUsageWordPercent]);
}

// A failed thermal query returns 0 and sets the temperature to 0 but leaves max unwritten. An
// index equal to the physical count, here 1, is handled the same way.
TEST(Nvidia, FailedReadsLeaveTemperatureZero) {
    ScopedEnv env(kvtest::kNvapiConfig, "gpu=name:A,temp:61,fail:thermal");
    Cnvidia nv;
    int t = 77, max = 77;
    EXPECT_EQ(0, nv.ReadTemperature(0, t, &max));
    EXPECT_EQ(0, t);
    EXPECT_EQ(77, max);  // not written
    t = 77;
    EXPECT_EQ(0, nv.ReadTemperature(1, t, &max));  // at the physical count
    EXPECT_EQ(0, t);
}

// The first two GTX 295 entries form a pair whose second card reads its second sensor (offset 1,
// temp1 70). The third starts again at offset 0 and reads 60, and the fifth, after the 580, also
// stays at 0.
TEST(Nvidia, DoubleCardsReadTheSecondSensorInTurn) {
    ScopedEnv env(kvtest::kNvapiConfig,
                  "gpu=name:GeForce GTX 295,temp:60,temp1:70;gpu=name:GeForce GTX 295,temp:60,temp1:70;"
                  "gpu=name:GeForce GTX 295,temp:60,temp1:70;gpu=name:GeForce GTX 580;"
                  "gpu=name:GeForce GTX 295,temp:60,temp1:70");
    Cnvidia nv;
    ASSERT_EQ(5u, nv.m_iPhysicalGpuCount);
    const int expected[] = {0, 1, 0, 0, 0};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(expected[j], nv.m_iSensorOffset[j]) << j;
    int t = 0;
    nv.ReadTemperature(1, t);
    EXPECT_EQ(70, t);
    nv.ReadTemperature(2, t);
    EXPECT_EQ(60, t);
}

// The failed name query is skipped with no empty entry, and the 70-letter name is cut to
// kShortStringMax - 1 characters.
TEST(Nvidia, NamesSkipAFailedQueryAndAreTerminated) {
    std::string longName(70, 'N');
    std::string config = "gpu=name:First;gpu=name:Second,fail:name;gpu=name:" + longName;
    ScopedEnv env(kvtest::kNvapiConfig, config.c_str());
    Cnvidia nv;
    std::wstring expected = L"First, " + std::wstring(nvapi::kShortStringMax - 1, L'N');
    EXPECT_EQ(expected, nv.m_strNames.GetString());
}

// The log shows 64 physical GPUs for the reported 100, while the table keeps 40; slot 39, the
// last, still reads.
TEST(Nvidia, PhysicalTableStopsAtForty) {
    ScopedEnv env(kvtest::kNvapiConfig, "report_physical=100;gpu=name:A,temp:40");
    Cnvidia nv;
    EXPECT_EQ(40u, nv.m_iPhysicalGpuCount);
    EXPECT_NE(std::wstring::npos, Log(nv).find(L"LogicalGpu: 0, PhysicalGpuCount: 64\r\n"));
    int t = 0;
    EXPECT_EQ(1, nv.ReadTemperature(39, t));
    EXPECT_EQ(40, t);
}

// With no library, the second constructor argument alone sets the physical count, no usage
// function is set, and a read returns 0 without writing the temperature. In many, the first
// argument becomes the logical count and 90 is held to 40.
TEST(Nvidia, WithoutNvapiOnlyTheOverridesMakeRows) {
    ScopedEnv env(kvtest::kNvapiConfig, "absent");
    Cnvidia nv(-1, 2);
    EXPECT_FALSE(nv.m_bNvapiPresent);
    EXPECT_EQ(2u, nv.m_iPhysicalGpuCount);
    EXPECT_EQ(nullptr, nv.m_pGpuUsages);
    EXPECT_EQ(L"NVidia\r\n\r\nOverride: PhysicalGpuCount: 2\r\n\r\n", Log(nv));
    int t = 77;
    EXPECT_EQ(0, nv.ReadTemperature(0, t));
    EXPECT_EQ(77, t);  // nothing written

    Cnvidia many(3, 90);
    EXPECT_EQ(3, many.m_iLogicalGpuCount);
    EXPECT_EQ(40u, many.m_iPhysicalGpuCount);  // the handle table's size
}

// Failing at initialisation or enumeration leaves NVAPI marked absent and lets the physical-count
// argument apply.
TEST(Nvidia, FailingInitOrEnumerationFindsNothing) {
    for (const char* config : {"init_fail", "enum_fail"}) {
        ScopedEnv env(kvtest::kNvapiConfig, (std::string(config) + ";gpu=name:A").c_str());
        Cnvidia nv(-1, 1);
        EXPECT_FALSE(nv.m_bNvapiPresent) << config;
        EXPECT_EQ(1u, nv.m_iPhysicalGpuCount) << config;
    }
}

// With zero logical GPUs reported, both arguments are ignored and the log has only its heading.
TEST(Nvidia, NoLogicalGpuIgnoresTheOverrides) {
    ScopedEnv env(kvtest::kNvapiConfig, "logical_count=0");
    Cnvidia nv(2, 2);
    EXPECT_FALSE(nv.m_bNvapiPresent);
    EXPECT_EQ(0, nv.m_iLogicalGpuCount);
    EXPECT_EQ(0u, nv.m_iPhysicalGpuCount);
    EXPECT_EQ(L"NVidia\r\n", Log(nv));
}
