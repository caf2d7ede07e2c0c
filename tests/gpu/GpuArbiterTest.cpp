// The GPU source arbiter over the stand-in vendor libraries and real outside-monitor
// readers.
#include <gtest/gtest.h>

#include "sensing/AmdAdl.h"
#include "sensing/ExternSources.h"
#include "sensing/Gpu.h"
#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "sensing/Nvidia.h"
#include "standins/MonitorBlocks.h"
#include "tests/gpu/GpuTestSupport.h"
#include "tests/gpu/ScriptedWmi.h"

using kvtest::ScopedEnv;

namespace {
struct Reading {
    int result, temperature, maximum;
};
Reading Read(CGpu& gpu, int index) {
    // The -99 values show whether ReadTemperature wrote its outputs at all.
    Reading r = {0, -99, -99};
    r.result = gpu.ReadTemperature(index, r.temperature, r.maximum);
    return r;
}

// NVIDIA and AMD cards as the stand-ins present them, wired into the application object.
struct Cards {
    // Members are built in declaration order, so both environments are set before nvidia and amd
    // are constructed, and wired comes after the objects exist.
    ScopedEnv nv, adl;
    Cnvidia nvidia;
    CAmdAdl amd;
    kvtest::ScopedGpuObjects wired{&nvidia, &amd};
    Cards(const char* nvConfig, const char* adlConfig) : nv(kvtest::kNvapiConfig, nvConfig), adl(kvtest::kAdlConfig, adlConfig) {}
};

// HWiNFO's block with one temperature reading, and a reader connected to it.
struct HwinfoSource {
    // The block and the mutex carry HWiNFO's names and must exist before Open.
    standin::SharedBlock block{hwinfo::kMappingName, standin::HwinfoBlockSize(1, 1)};
    HANDLE mutex = CreateMutexW(nullptr, FALSE, hwinfo::kMutexName);
    HwinfoSource(CExternSources& sources, double value) {
        standin::WriteHwinfoBlock(block.data(), {{"GPU [#0]", "GPU"}}, {{1, 0, "GPU", "\xB0" "C", value}}, 1);
        sources.m_pHwinfo = new CHwinfoSharedMemory;
        sources.m_bHwinfoConnected = sources.m_pHwinfo->Open();
    }
    ~HwinfoSource() { CloseHandle(mutex); }
    void Set(double value) { standin::SetHwinfoValue(block.data(), 0, value); }
};
}  // namespace

TEST(GpuArbiter, ReadsEveryIndexFromItsDeviceRow) {
    Cards cards("gpu=name:GeForce GTX 1080,temp:61,max:98,count:2",
                "adapter=index:0,temp:50000;adapter=index:1,temp:52000");
    CGpu gpu;
    struct Expect {
        int index, result, temperature, maximum;
    } expected[] = {{0, 2, 61, 98}, {1, 1, 50, 0}, {2, 1, 52, 0}, {3, 0, 0, 0}};
    for (const Expect& e : expected) {
        Reading r = Read(gpu, e.index);
        EXPECT_EQ(e.result, r.result) << e.index;
        EXPECT_EQ(e.temperature, r.temperature) << e.index;
        EXPECT_EQ(e.maximum, r.maximum) << e.index;
    }
    EXPECT_TRUE(GpuPresent());
}

TEST(GpuArbiter, PositionTableReordersTheRows) {
    Cards cards("gpu=name:A,temp:61;gpu=name:B,temp:72", "adapter=index:0,temp:45000");
    CGpu gpu;
    // Each entry gives the device row read for that index.
    GpuPositions table;
    table[0] = 1;
    table[1] = 0;
    table[2] = 2;
    EXPECT_TRUE(gpu.SetPositions(table));
    EXPECT_EQ(72, Read(gpu, 0).temperature);
    EXPECT_EQ(61, Read(gpu, 1).temperature);
    EXPECT_EQ(45, Read(gpu, 2).temperature);  // row 2 is AMD position 0

    struct Case {
        GpuPositions table;
        bool differs;
    } cases[] = {
        {{}, false},
        {{{0, 1, 2, -1, 4, -1, 6, 7}}, false},
        {{{1, -1, -1, -1, -1, -1, -1, -1}}, true},
        {{{-1, -1, -1, -1, -1, -1, -1, 3}}, true},
    };
    // Each table is applied in turn, and differs is SetPositions's expected return.
    for (const Case& c : cases) EXPECT_EQ(c.differs, gpu.SetPositions(c.table)) << c.table[0];
}

TEST(GpuArbiter, NvidiaIsAskedOnceInFiveReads) {
    Cards cards("gpu=name:A,temp:61,max:90", "absent");
    CGpu gpu;
    // The first read asks NVIDIA and gives result 1; the next four give result 2 with the kept 61,
    // and the fifth asks again and sees 70.
    EXPECT_EQ(1, Read(gpu, 0).result);
    cards.nv.Set("gpu=name:A,temp:70,max:90");
    for (int i = 0; i < 4; ++i) {
        Reading r = Read(gpu, 0);
        EXPECT_EQ(2, r.result);
        EXPECT_EQ(61, r.temperature);
        EXPECT_EQ(90, r.maximum);
    }
    EXPECT_EQ(70, Read(gpu, 0).temperature);

    cards.nv.Set("gpu=name:A,fail:thermal");
    for (int i = 0; i < 4; ++i) Read(gpu, 0);
    // The fifth read after the change asks again and fails, with result 0 and temperature 0; the
    // following four keep that 0 with result 2.
    Reading failed = Read(gpu, 0);
    EXPECT_EQ(0, failed.result);
    EXPECT_EQ(0, failed.temperature);
    for (int i = 0; i < 4; ++i) {
        Reading r = Read(gpu, 0);
        EXPECT_EQ(2, r.result);
        EXPECT_EQ(0, r.temperature);
    }
}

TEST(GpuArbiter, WithoutCardsNothingIsReadAndNothingWritten) {
    Cards cards("absent", "absent");
    CGpu gpu;
    // Without devices every index reads nothing and leaves the -99 values untouched.
    for (int i = 0; i < kGpuIndexes; ++i) {
        Reading r = Read(gpu, i);
        EXPECT_EQ(0, r.result) << i;
        EXPECT_EQ(-99, r.temperature) << i;
        EXPECT_EQ(-99, r.maximum) << i;
    }
    EXPECT_FALSE(GpuPresent());
    EXPECT_EQ(0, Read(gpu, -1).result);
    EXPECT_EQ(0, Read(gpu, kGpuIndexes).result);

    // Rows forced by the count overrides exist but read nothing; AMD follows them.
    Cnvidia forced(-1, 1);
    ScopedEnv adl(kvtest::kAdlConfig, "adapter=index:0,temp:48000");
    CAmdAdl amd;
    kvtest::ScopedGpuObjects wired(&forced, &amd);
    EXPECT_EQ(0, Read(gpu, 0).result);
    EXPECT_EQ(48, Read(gpu, 1).temperature);
}

TEST(GpuArbiter, OutsideMonitorsComeFirstForTheFirstFourIndexes) {
    Cards cards("gpu=name:A,temp:61;gpu=name:B,temp:62;gpu=name:C,temp:63;gpu=name:D,temp:64;gpu=name:E,temp:65",
                "absent");
    CExternSources sources;
    HwinfoSource hw(sources, 75.0);
    ASSERT_TRUE(sources.m_bHwinfoConnected);
    // Every outside index selects HWiNFO's reading 0.
    for (int i = 0; i < CExternSources::kGpuIndexes; ++i) sources.m_iHwinfoGpu[i] = 0;
    CGpu gpu;
    gpu.SetExternSources(&sources);

    Reading r = Read(gpu, 0);
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(75, r.temperature);
    EXPECT_EQ(0, r.maximum);
    EXPECT_EQ(75, Read(gpu, 3).temperature);
    EXPECT_EQ(65, Read(gpu, 4).temperature);  // index 4 never asks an outside monitor

    struct Case {
        double value;
        int temperature;
    } cases[] = {{200.0, 200}, {201.0, 0}};
    for (const Case& c : cases) {
        hw.Set(c.value);
        Reading v = Read(gpu, 1);
        EXPECT_EQ(1, v.result) << c.value;
        EXPECT_EQ(c.temperature, v.temperature) << c.value;
    }
    hw.Set(0.0);  // no value from HWiNFO: the device row answers
    EXPECT_EQ(62, Read(gpu, 1).temperature);
    // -1 deselects HWiNFO for index 1, so the device row answers even with a value present.
    sources.m_iHwinfoGpu[1] = -1;
    hw.Set(80.0);
    EXPECT_EQ(62, Read(gpu, 1).temperature);
    // A lost reader is skipped, and the device row's 61 answers.
    sources.m_pHwinfo->m_bLost = true;
    EXPECT_EQ(61, Read(gpu, 0).temperature);
}

TEST(GpuArbiter, GpuzValueServesWhileItIsAboveZero) {
    Cards cards("gpu=name:A,temp:61", "absent");
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    standin::WriteGpuzRecord(block.data(), 3, L"GPU Temperature", 57.6);
    CExternSources sources;
    sources.m_pGpuz = new CGpuzSharedMemory;
    ASSERT_TRUE(sources.m_pGpuz->Open());
    sources.m_bGpuzConnected = true;
    sources.m_iGpuzGpu[0] = 0;
    sources.m_iGpuzGpu[1] = 5;  // not in the reader's list
    CGpu gpu;
    gpu.SetExternSources(&sources);
    // 57.6 rounds to 58.
    EXPECT_EQ(58, Read(gpu, 0).temperature);
    EXPECT_EQ(0, Read(gpu, 1).result);  // no NVIDIA row 1, and GPU-Z's choice is not read
    // 0.2 is not taken: the NVIDIA row answers and the reader is marked lost.
    standin::SetGpuzValue(block.data(), 3, 0.2);
    EXPECT_EQ(61, Read(gpu, 0).temperature);
    EXPECT_TRUE(sources.m_pGpuz->m_bLost);
}

TEST(GpuArbiter, OpenHardwareMonitorValueServesOneRead) {
    Cards cards("gpu=name:A,temp:61", "absent");
    auto* wmi = new kvtest::ScriptedWmi;
    wmi->results[COpenHmWmi::kQueryGpu] = {kvtest::Hardware(L"GeForce", L"/nvidiagpu/0")};
    wmi->results[COpenHmWmi::kQuerySensor] = {kvtest::Sensor(L"GPU Core", L"/nvidiagpu/0/t/0", L"/nvidiagpu/0", 66)};
    CExternSources sources;
    sources.m_pOpenHm = new COpenHm(std::unique_ptr<COpenHmWmi>(wmi));
    ASSERT_TRUE(sources.m_pOpenHm->Connect());
    ASSERT_TRUE(sources.m_pOpenHm->ReadTemperatures());
    sources.m_bOpenHmConnected = true;
    sources.m_iOpenHmGpu[0] = 0;
    CGpu gpu;
    gpu.SetExternSources(&sources);
    // The Open Hardware Monitor value serves one read; the next falls back to the NVIDIA row's 61.
    EXPECT_EQ(66, Read(gpu, 0).temperature);
    EXPECT_EQ(61, Read(gpu, 0).temperature);
}

TEST(GpuArbiter, PresenceLooksAtTheSelectionsEveryFiftyFirstCall) {
    Cards cards("absent", "absent");
    CExternSources sources;
    HwinfoSource hw(sources, 70.0);
    // Only index 2 selects HWiNFO, and the check counter starts at 0.
    sources.m_iHwinfoGpu[2] = 0;
    sources.m_iHwinfoGpuCheck = 0;
    // The first 50 calls only count up, without looking at the selections.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(GpuPresent(&sources, &cards.nvidia, &cards.amd)) << i;
    EXPECT_EQ(50, sources.m_iHwinfoGpuCheck);
    EXPECT_TRUE(GpuPresent(&sources, &cards.nvidia, &cards.amd));  // looks, finds the selection
    EXPECT_EQ(0, sources.m_iHwinfoGpuCheck);

    for (int i = 0; i < 50; ++i) GpuPresent(&sources, &cards.nvidia, &cards.amd);
    sources.m_iHwinfoGpu[2] = -1;
    // The 51st call after the reset looks, finds no selection, returns false, and sets both
    // counters to 1000.
    EXPECT_FALSE(GpuPresent(&sources, &cards.nvidia, &cards.amd));
    EXPECT_EQ(1000, sources.m_iHwinfoGpuCheck);
    EXPECT_EQ(1000, sources.m_iGpuzGpuCheck);

    // The arbiter's own presence test uses the sources installed on the application's CGpu.
    CGpu gpu;
    gpu.SetExternSources(&sources);
    // The no-argument GpuPresent reads the sources from theApp.m_pGpu; GPU-Z's counter goes from 0
    // to 1.
    theApp.m_pGpu = &gpu;
    sources.m_iGpuzGpu[0] = 0;
    sources.m_bGpuzConnected = true;
    sources.m_iGpuzGpuCheck = 0;
    EXPECT_TRUE(GpuPresent());
    EXPECT_EQ(1, sources.m_iGpuzGpuCheck);
}
