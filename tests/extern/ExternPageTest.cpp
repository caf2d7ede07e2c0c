// The Extern page: switching a source on reaches the store and the arbiter and the
// page shows the chosen sensor; switching it off clears it; the connection attempts
// follow the growing wait; a lost reader is dropped and reconnected; hostile blocks.
#include "tests/extern/ExternFixture.h"

#include <vector>

namespace {

using kvtest::ExternFixture;
using kvtest::HwinfoBlock;

class ExternPage : public ExternFixture {};

TEST_F(ExternPage, HwinfoSwitchedOnFeedsStoreAndArbiterAndOffClearsThem) {
    HwinfoBlock block(82, 55);
    ASSERT_TRUE(block.ok());
    theApp.WriteProfileString(L"extern", L"cpu", L"cpu - cpu package");  // case ignored
    theApp.WriteProfileString(L"extern", L"gpu2", L"GPU - renamed sensor");
    Open(true);
    EXPECT_FALSE(m_page->m_bHwinfo);

    // Off, but the block exists: the caption says so and nothing reaches the store.
    Tick();
    EXPECT_EQ(Text(IDC_EXTERN_HWINFO), L"HWiNFO (running)");
    EXPECT_FALSE(Shown(IDC_EXTERN_HWINFO_CPU));
    EXPECT_EQ(StoreCpu(), -1);

    // Switched on: connected on the second tick after the click, whatever the wait was.
    Tick(3);
    Click(IDC_EXTERN_HWINFO);
    EXPECT_EQ(theApp.GetProfileInt(L"extern", L"hwinfo", 9), 1);
    Tick();
    EXPECT_FALSE(m_page->m_bHwinfoConnected);
    Tick();
    ASSERT_TRUE(m_page->m_bHwinfoConnected);
    ASSERT_EQ(Count(IDC_EXTERN_HWINFO_CPU), 3);
    EXPECT_EQ(Entry(IDC_EXTERN_HWINFO_CPU, 0), L"Deactivated");
    EXPECT_EQ(Entry(IDC_EXTERN_HWINFO_CPU, 1), L"CPU - CPU Package");
    EXPECT_EQ(Entry(IDC_EXTERN_HWINFO_CPU, 2), L"GPU - GPU Temperature");
    EXPECT_EQ(Selected(IDC_EXTERN_HWINFO_CPU), 1);
    EXPECT_EQ(m_page->m_iHwinfoCpu, 0);
    // A stored text the list no longer holds: none, and the profile keeps it.
    EXPECT_EQ(Selected(IDC_EXTERN_HWINFO_GPU2), 0);
    EXPECT_EQ(m_page->m_iHwinfoGpu[1], -1);
    EXPECT_EQ(Profile(L"gpu2"), L"GPU - renamed sensor");
    EXPECT_TRUE(Shown(IDC_EXTERN_HWINFO_CPU) && Shown(IDC_EXTERN_HWINFO_GPU4_VALUE));
    EXPECT_EQ(Text(IDC_EXTERN_HWINFO_CPU_VALUE), L"82 \u00B0C");
    EXPECT_EQ(StoreCpu(), 82);
    block.SetCpu(91.7);
    EXPECT_EQ(StoreCpu(), 91);

    // The user picks the GPU reading for GPU 1: the arbiter follows, the text is stored.
    EXPECT_EQ(ArbiterGpu(0), -1);
    Pick(IDC_EXTERN_HWINFO_GPU1, 2);
    EXPECT_EQ(Profile(L"gpu1"), L"GPU - GPU Temperature");
    EXPECT_EQ(ArbiterGpu(0), 55);
    Tick();
    EXPECT_EQ(Text(IDC_EXTERN_HWINFO_GPU1_VALUE), L"55 \u00B0C");

    // Off: the source stops at once, its rows go, the store and arbiter lose it.
    Click(IDC_EXTERN_HWINFO);
    EXPECT_EQ(theApp.GetProfileInt(L"extern", L"hwinfo", 9), 0);
    EXPECT_FALSE(m_page->m_bHwinfoConnected);
    EXPECT_EQ(m_page->m_pHwinfo, nullptr);
    EXPECT_FALSE(Shown(IDC_EXTERN_HWINFO_CPU));
    EXPECT_EQ(Count(IDC_EXTERN_HWINFO_CPU), 0);
    EXPECT_EQ(StoreCpu(), -1);
    EXPECT_EQ(ArbiterGpu(0), -1);
    EXPECT_EQ(m_page->m_iHwinfoCpu, 0);  // choices stay until the next start
}

TEST_F(ExternPage, GpuzFromTheProfileServesTheArbiterAndNoneIsStoredEmpty) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    ASSERT_TRUE(block.ok());
    standin::WriteGpuzRecord(block.data(), 0, L"GPU Core Clock", 1500);
    standin::WriteGpuzRecord(block.data(), 2, L"GPU Temperature", 64.4);
    theApp.WriteProfileInt(L"extern", L"gpuz", 1);
    Open(false);
    Tick(2);
    ASSERT_TRUE(m_page->m_bGpuzConnected);
    ASSERT_GE(Count(IDC_EXTERN_GPUZ_GPU1), 2);
    const CString sensor = Entry(IDC_EXTERN_GPUZ_GPU1, 1);
    EXPECT_EQ(sensor, L"2 - GPU Temperature");
    EXPECT_EQ(ArbiterGpu(0), -1);  // nothing chosen yet

    Pick(IDC_EXTERN_GPUZ_GPU1, 1);
    Pick(IDC_EXTERN_GPUZ_GPU2, 1);
    EXPECT_EQ(Profile(L"gpuz1"), sensor);
    EXPECT_EQ(ArbiterGpu(0), 64);
    EXPECT_EQ(ArbiterGpu(1), 64);
    EXPECT_TRUE(GpuPresent(m_page.get(), nullptr, nullptr));

    Pick(IDC_EXTERN_GPUZ_GPU2, 0);
    EXPECT_EQ(Profile(L"gpuz2"), L"");
    EXPECT_EQ(m_page->m_iGpuzGpu[1], -1);
    EXPECT_EQ(ArbiterGpu(1), -1);

    // Off and on again: the choice comes back from the profile.
    Click(IDC_EXTERN_GPUZ);
    EXPECT_EQ(ArbiterGpu(0), -1);
    Click(IDC_EXTERN_GPUZ);
    Tick(2);
    EXPECT_EQ(m_page->m_iGpuzGpu[0], 0);
    EXPECT_EQ(ArbiterGpu(0), 64);
}

TEST_F(ExternPage, OpenHardwareMonitorGivesTheCpuWhenHwinfoHasNone) {
    m_openHm.available = true;
    m_openHm.cpu = 73;
    theApp.WriteProfileInt(L"extern", L"openhm", 1);
    theApp.WriteProfileString(L"extern", L"cpu_hm", L"/intelcpu/0: Stand-in CPU: CPU Package");
    Open(true);
    Tick(2);
    ASSERT_TRUE(m_page->m_bOpenHmConnected);
    EXPECT_EQ(Text(IDC_EXTERN_OPENHM), L"Open Hardware Monitor (running, " + m_page->m_pOpenHm->GetInfo() + L")");
    EXPECT_EQ(Entry(IDC_EXTERN_OPENHM_GPU1, 2), L"/nvidiagpu/0: Stand-in GPU: GPU Core");
    EXPECT_EQ(m_page->m_iOpenHmCpu, 0);
    EXPECT_EQ(Text(IDC_EXTERN_OPENHM_CPU_VALUE), L"73 \u00B0C");
    EXPECT_EQ(StoreCpu(), 73);

    Click(IDC_EXTERN_OPENHM);
    EXPECT_EQ(StoreCpu(), -1);
    EXPECT_FALSE(Shown(IDC_EXTERN_OPENHM_CPU));
    EXPECT_EQ(Text(IDC_EXTERN_OPENHM), L"Open Hardware Monitor");
}

// Attempt k waits min(k, 31) + 2 ticks for the next one; the first comes on tick 2.
TEST_F(ExternPage, AttemptsFollowTheGrowingWaitAndAClickRestartsIt) {
    theApp.WriteProfileInt(L"extern", L"openhm", 1);
    theApp.WriteProfileInt(L"extern", L"hwinfo", 2);  // only 1 means on
    Open(false);
    EXPECT_FALSE(m_page->m_bHwinfo);
    EXPECT_EQ(m_page->m_checkSource[EXTERN_HWINFO].GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(m_page->m_checkSource[EXTERN_OPENHM].GetCheck(), BST_CHECKED);

    std::vector<int> attempts;
    for (int tick = 1; tick <= 700; ++tick) {
        const int before = m_openHm.connects;
        Tick();
        if (m_openHm.connects != before) attempts.push_back(tick);
    }
    ASSERT_GE(attempts.size(), 33u);
    EXPECT_EQ(std::vector<int>(attempts.begin(), attempts.begin() + 6), (std::vector<int>{2, 5, 9, 14, 20, 27}));
    for (size_t k = 31; k < attempts.size(); ++k) EXPECT_EQ(attempts[k] - attempts[k - 1], 33) << k;
    EXPECT_EQ(Text(IDC_EXTERN_OPENHM), L"Open Hardware Monitor (Status: " + m_page->m_pOpenHm->GetInfo() + L")");

    // Switching a source on brings the next attempt two ticks later; the back-off stays.
    Click(IDC_EXTERN_HWINFO);
    const int before = m_openHm.connects;
    Tick();
    EXPECT_EQ(m_openHm.connects, before);
    Tick();
    EXPECT_EQ(m_openHm.connects, before + 1);
    EXPECT_EQ(m_page->m_iConnectBackoff, 31);
}

TEST_F(ExternPage, ALostReaderIsDroppedAndReconnectsWithItsChoices) {
    auto block = std::make_unique<HwinfoBlock>(70);
    theApp.WriteProfileInt(L"extern", L"hwinfo", 1);
    theApp.WriteProfileString(L"extern", L"cpu", L"CPU - CPU Package");
    Open(false);
    Tick(2);
    ASSERT_TRUE(m_page->m_bHwinfoConnected);
    EXPECT_EQ(StoreCpu(), 70);

    // HWiNFO stops updating its block: the reader marks itself lost, the next tick
    // drops the source and the store falls back.
    for (int i = 0; i < 100 && !m_page->m_pHwinfo->m_bLost; ++i) StoreCpu();
    ASSERT_TRUE(m_page->m_pHwinfo->m_bLost);
    Tick();
    EXPECT_FALSE(m_page->m_bHwinfoConnected);
    EXPECT_EQ(m_page->m_pHwinfo, nullptr);
    EXPECT_EQ(StoreCpu(), -1);

    // While the switch stays on, a later attempt connects again with the stored choice.
    block->SetCpu(66);
    for (int i = 0; i < 40 && !m_page->m_bHwinfoConnected; ++i) Tick();
    ASSERT_TRUE(m_page->m_bHwinfoConnected);
    EXPECT_EQ(m_page->m_iHwinfoCpu, 0);
    EXPECT_EQ(StoreCpu(), 66);
}

// Blocks that HWiNFO or a hostile program might leave: never a crash, a log line, and
// only values that lie inside the block.
TEST_F(ExternPage, HostileBlocksGiveNoValueAndALogLine) {
    struct Case {
        const char* name;
        size_t size;
        void (*spoil)(BYTE* block);
        int readings;  // listed temperature readings
        int cpu;       // the store's CPU value, -1 none
    };
    static const Case cases[] = {
        {"reading count past the mapping", standin::HwinfoBlockSize(2, 2),
         [](BYTE* b) { standin::HwinfoHeader(b)->readingCount = 0x7FFFFFFF; }, 2, 82},
        {"reading section past the mapping", standin::HwinfoBlockSize(2, 2),
         [](BYTE* b) { standin::HwinfoHeader(b)->readingSection = 0xFFFFFF00u; }, 0, -1},
        {"mapping smaller than its header", 16, nullptr, 0, -1},
        {"texts without an end", standin::HwinfoBlockSize(2, 2),
         [](BYTE* b) {
             const hwinfo::Header* h = standin::HwinfoHeader(b);
             std::memset(b + h->sensorSection + hwinfo::kSensorNameUser, 'S', hwinfo::kStringBytes);
             std::memset(b + h->readingSection + hwinfo::kReadingLabelUser, 'L', hwinfo::kStringBytes);
         },
         2, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            standin::SharedBlock block(hwinfo::kMappingName, c.size);
            HANDLE mutex = CreateMutexW(nullptr, FALSE, hwinfo::kMutexName);
            ASSERT_TRUE(block.ok());
            if (c.size >= standin::HwinfoBlockSize(2, 2))
                standin::WriteHwinfoBlock(block.data(), {{"CPU [#0]: X", "CPU"}, {"GPU [#0]: X", "GPU"}},
                                          {{hwinfo::kTypeTemperature, 0, "CPU Package", "\xB0" "C", 82},
                                           {hwinfo::kTypeTemperature, 1, "GPU Temperature", "\xB0" "C", 50}},
                                          1);
            else
                std::memset(block.data(), 0x48, c.size);
            if (c.spoil) c.spoil(block.data());
            theApp.WriteProfileInt(L"extern", L"hwinfo", 1);
            Open(false);
            Tick(2);
            ASSERT_TRUE(m_page->m_bHwinfoConnected);
            if (c.readings > 0) Pick(IDC_EXTERN_HWINFO_CPU, 1);
            m_page->ShowHwinfoValues();  // what the visible page's tick shows
            EXPECT_EQ(Count(IDC_EXTERN_HWINFO_CPU), c.readings + 1);
            EXPECT_EQ(StoreCpu(), c.cpu);
            EXPECT_EQ(Text(IDC_EXTERN_HWINFO_CPU_VALUE), c.cpu < 0 ? CString() : CString(L"82 \u00B0C"));
            wchar_t line[80];
            swprintf(line, 80, L"HWiNFO: connected, %d temperature sensors", c.readings);
            EXPECT_NE(Logged().find(line), std::wstring::npos) << Logged().size();
            if (c.readings > 0) {
                EXPECT_LE(Entry(IDC_EXTERN_HWINFO_CPU, 1).GetLength(), 2 * int(hwinfo::kStringBytes) + 3);
            }
            m_store.SetOutsideSource(nullptr);
            m_gpu.SetExternSources(nullptr);
            m_page.Close();
            CloseHandle(mutex);
        }
    }
}

}  // namespace

namespace {

TEST_F(ExternPage, StartUpHandsThePageToTheStoreAndTheArbiter) {
    m_openHm.available = true;
    m_openHm.cpu = 64;
    CDlgExtern page;
    page.m_pOpenHm = new COpenHm(std::make_unique<kvtest::CCountingWmi>(m_openHm));
    ASSERT_TRUE(page.m_pOpenHm->Connect());
    page.m_bOpenHmConnected = true;
    page.m_iOpenHmCpu = 0;
    theApp.m_pTemperature = &m_store;
    theApp.m_pGpu = &m_gpu;
    theApp.m_pDlgExtern = &page;
    ConnectExternSources(theApp);
    EXPECT_EQ(m_gpu.GetExternSources(), &page);
    EXPECT_EQ(StoreCpu(), 64);
    theApp.m_pTemperature = nullptr;
    theApp.m_pGpu = nullptr;
    theApp.m_pDlgExtern = nullptr;
}

}  // namespace
