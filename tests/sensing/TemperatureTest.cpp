/*
 * Checks how CTemperature turns raw sensor register values into degrees, finds TjMax, forms
 * per-second smoothed averages, parses and packs the driver's per-processor lists, checks the
 * stored core layout and runs calibration. Each fixture test builds a store through Store(), which
 * hands it a scripted driver behind a CSystemDriver client, a CPU identity, a processor record,
 * settings, an optional outside source and a fake clock. Replies must be scripted before Store()
 * when the constructor itself asks the driver. The stored calibration layout lives in the
 * application profile, so SetUp and TearDown reset it around every test.
 */
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "sensing/CpuId.h"
#include "sensing/ExternSources.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "tests/sensing/ScriptedDriver.h"

#include <memory>
#include <map>
#include <string>
#include <vector>

namespace {

using kvtest::CFakeClock;
using kvtest::CoreReply;
using kvtest::CScriptedDriver;
using kvtest::CZeroCpu;

class CFakeOutside : public IOutsideCoreSource {
public:
    int GetHwinfoCpuReading() override { ++hwinfoAsked; return hwinfo; }
    int GetOpenHmCpuReading() override { ++openHmAsked; return openHm; }
    int hwinfo = -1, openHm = -1, hwinfoAsked = 0, openHmAsked = 0;
};

// A "21"/"A2" reply: raw values, then processor numbers 0..n-1.
std::wstring CoreList(const std::vector<uint32_t>& raw, std::vector<int> numbers = {}) {
    // With no numbers given, processor i reports number i, so two raw values produce
    // "raw0,raw1,|0;1;".
    if (numbers.empty())
        for (size_t i = 0; i < raw.size(); ++i) numbers.push_back(int(i));
    wchar_t buf[16];
    std::wstring s;
    // Every entry is written as lowercase hex with a trailing separator, "," for raw values and
    // ";" for processor numbers. The parser treats a missing final separator as a cut-off reply.
    for (uint32_t r : raw) { swprintf(buf, 16, L"%x,", r); s += buf; }
    s += L"|";
    for (int n : numbers) { swprintf(buf, 16, L"%x;", n); s += buf; }
    return s;
}

// The reply to a list of all 32: processors past the last one repeat its number.
std::wstring Answering(int cores, uint32_t raw) {
    std::vector<int> numbers;
    // With cores = 4 the numbers run 0,1,2,3,3,…,3. DetectCoreDelta and the constructor read that
    // repeat as the point where the real processors end.
    for (int i = 0; i < 32; ++i) numbers.push_back(std::min(i, cores - 1));
    return CoreList(std::vector<uint32_t>(32, raw), numbers);
}

// Intel thermal status with the valid bit and the distance to TjMax.
uint32_t IntelRaw(int below) { return 0x80000000u | (uint32_t(below) << 16); }

// The fixture writes the calibration layout into the application profile, and the constructor
// reads it back. The layout is always reset so one test's stored cores and delta cannot change
// another test's detection.
class TemperatureTest : public testing::Test {
protected:
    void SetUp() override {
        theApp.SetRegistryKey(L"Zandrel");
        // Default layout: cores -1 (nothing stored) and delta 1. TearDown writes the same pair
        // back.
        Layout(-1, 1);
        theApp.m_strCalibrationError.Empty();
    }
    void TearDown() override {
        theApp.WriteProfileInt(L"calibration", L"cores", -1);
        theApp.WriteProfileInt(L"calibration", L"core_delta", 1);
        theApp.m_strCalibrationError.Empty();
    }
    // Stores the processor count and step that the CTemperature constructor compares with what it
    // detects. These must be written before Store() so that construction sees them.
    static void Layout(int cores, int delta) {
        theApp.WriteProfileInt(L"calibration", L"cores", cores);
        theApp.WriteProfileInt(L"calibration", L"core_delta", delta);
    }
    void Identity(int vendor, int family, int model) {
        m_cpu.m_iVendor = vendor;
        m_cpu.m_iFamily = family;
        m_cpu.m_iModel = model;
    }
    // Builds the store from the fixture's current members. Change m_cpu, m_settings, m_processor
    // or m_outside first. withDriver false gives a store that never asks the driver, so its
    // constructor finds 0 processors.
    std::unique_ptr<CTemperature> Store(bool withDriver = true) {
        TemperatureSurroundings s;
        s.m_pDriver = withDriver ? &m_client : nullptr;
        s.m_pCpuId = &m_cpu;
        s.m_pProcessor = m_processor.get();
        s.m_settings = m_settings;
        s.m_pOutside = m_outside;
        s.m_pClock = &m_clock;
        return std::make_unique<CTemperature>(s);
    }
    // A store on an Intel processor (family 6, a model that has no TjMax register)
    // with the given number of processors answering.
    std::unique_ptr<CTemperature> IntelStore(int cores, int step) {
        // At construction the driver is asked for the full list ("21") and for sampling ("23").
        // Both replies must exist before Store(), or detection fails.
        Identity(1, 6, 0x17);
        m_driver.Clear();
        m_driver.Reply("21", Answering(cores, IntelRaw(50)));
        m_driver.Reply("23", L"");
        Layout(cores, step);
        auto t = Store();
        // Clears the construction replies and the sent log, so the tests see only their own
        // requests. The empty "23" reply is kept so that PrepareDriver and calibration can still
        // succeed.
        m_driver.Clear();
        m_driver.m_sent.clear();
        m_driver.Reply("23", L"");
        return t;
    }

    CZeroCpu m_zero;
    CcpuID m_cpu{m_zero};
    // Empty name and zero signature, so no table TjMax applies. Intel results here come out as 100
    // minus the distance, as the tests expect.
    std::unique_ptr<CProcessor> m_processor = std::make_unique<CProcessor>(L"", 0, 0, 0);
    TemperatureSettings m_settings;
    CScriptedDriver m_driver;
    CSystemDriver m_client{&m_driver};
    CFakeClock m_clock;
    // Null means no outside monitor, and the store then reads only through the driver.
    IOutsideCoreSource* m_outside = nullptr;
};

// One Convert case. k8 becomes m_iAmdFactor. The four correction values map an AMD read range onto
// a real range, where -1 means unset. coreAdjust is the per-core adjustment at position 3, and ok
// and degrees are the expected result and output.
struct ConvertCase {
    const char* what;
    int vendor, family;
    int tjMax, k8;
    int readLow, readHigh, realLow, realHigh;
    int coreAdjust, expertOffset;
    uint32_t raw;
    bool ok;
    int degrees;
};

}  // namespace

TEST_F(TemperatureTest, ConvertsRawRegisterValues) {
    const ConvertCase cases[] = {
        {"intel", 1, 6, 100, 49, -1, -1, -1, -1, 0, 0, 0x88430000, true, 33},
        {"intel without valid bit", 1, 6, 100, 49, -1, -1, -1, -1, 0, 0, 0x08430000, false, 0},
        {"intel tjmax 85", 1, 6, 85, 49, -1, -1, -1, -1, 0, 0, 0x88430000, true, 18},
        {"intel above tjmax clamps", 1, 6, 50, 49, -1, -1, -1, -1, 0, 0, 0x807F0000, true, 0},
        {"amd k8", 2, 15, 70, 49, -1, -1, -1, -1, 0, 0, 0x00600000, true, 47},
        {"amd k8 below offset", 2, 15, 70, 49, -1, -1, -1, -1, 0, 0, 0x00200000, true, 0},
        {"amd k8 high bits subtract", 2, 15, 70, 49, -1, -1, -1, -1, 0, 0, 0x01600000, true, 45},
        {"amd k8 other factor", 2, 15, 70, 60, -1, -1, -1, -1, 0, 0, 0x00600000, true, 36},
        {"amd nothing read", 2, 15, 70, 49, -1, -1, -1, -1, 0, 0, 0xFFFFFFFF, false, 0},
        {"amd 10h", 2, 16, 70, 49, -1, -1, -1, -1, 0, 0, 0x2E400000, true, 46},
        {"amd 10h corrected", 2, 16, 70, 49, 30, 60, 35, 70, 0, 0, 0x2E400000, true, 53},
        {"amd 10h equal reads no correction", 2, 16, 70, 49, 30, 30, 35, 70, 0, 0, 0x2E400000, true, 46},
        {"amd 10h one setting unset", 2, 16, 70, 49, 30, 60, -1, 70, 0, 0, 0x2E400000, true, 46},
        {"amd family 17", 2, 17, 70, 49, -1, -1, -1, -1, 0, 0, 0xFF000000, true, 255},
        {"amd old family", 2, 14, 70, 49, -1, -1, -1, -1, 0, 0, 0x2E400000, false, 0},
        {"vendor 0", 0, 6, 100, 49, -1, -1, -1, -1, 0, 0, 0x88430000, false, 0},
        {"core adjust clamps before offset", 1, 6, 100, 49, -1, -1, -1, -1, -10, 0, IntelRaw(95), true, 0},
        {"expert offset may go negative", 1, 6, 100, 49, -1, -1, -1, -1, -10, -3, IntelRaw(95), true, -3},
        {"expert offset adds", 1, 6, 100, 49, -1, -1, -1, -1, 2, 4, IntelRaw(50), true, 56},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.what);
        Identity(c.vendor, c.family, 0x17);
        m_settings = TemperatureSettings();
        m_settings.m_iAmdFactor = c.k8;
        m_settings.m_iAmdCorrectionReadLow = c.readLow;
        m_settings.m_iAmdCorrectionReadHigh = c.readHigh;
        m_settings.m_iAmdCorrectionRealLow = c.realLow;
        m_settings.m_iAmdCorrectionRealHigh = c.realHigh;
        m_settings.m_iCoreAdjust[3] = c.coreAdjust;
        auto t = Store(false);
        t->m_iTjMax = c.tjMax;
        int offset = c.expertOffset;
        t->SetExpertOffset(&offset);
        // Starts at 77 so the test can check that a refused value resets the output to 0.
        int32_t d = 77;
        EXPECT_EQ(t->Convert(c.raw, d, 3), c.ok);
        EXPECT_EQ(d, c.degrees);
        // Without a position no per-core adjustment applies.
        if (c.ok && c.coreAdjust == 0) {
            int32_t d2 = 0;
            // Position -1 skips the per-core adjustment table, so it must match only when that
            // adjustment is zero.
            EXPECT_TRUE(t->Convert(c.raw, d2, -1));
            EXPECT_EQ(d2, c.degrees);
        }
    }
}

TEST_F(TemperatureTest, TjMaxFromTableDriverOrAmdMaximum) {
    // The table's 85 answers for a model without the target register; nothing is asked.
    m_processor = std::make_unique<CProcessor>(L"Intel(R) Core(TM)2 CPU 6700 @ 2.66GHz", 0x6F6, 1, 6);
    // That processor record's table TjMax is 85. Model 0x0F takes it directly, while model 0x1A
    // below asks register "91".
    ASSERT_EQ(m_processor->m_iTableTjMax, 85);
    Identity(1, 6, 0x0F);
    m_driver.Reply("91", L"690000");
    EXPECT_EQ(Store(false)->m_iTjMax, 85);
    auto t = Store();
    EXPECT_EQ(t->m_iTjMax, 85);
    // A model whose TjMax comes from the table must not cause a "91" request, even when a reply is
    // scripted.
    EXPECT_EQ(m_driver.Sent("91"), 0);

    struct {
        const wchar_t* reply;  // null: the request fails
        int tjMax, driver;
    } replies[] = {{L"690000", 105, 105}, {L"330000", 51, 51}, {L"770000", 119, 119}, {L"320000", 85, 0},
                   {L"780000", 85, 0},    {L"zz", 85, 0},      {L"", 85, 0},          {nullptr, 85, 0},
                   // Only the first 8 characters count: 0x00690000 and then junk.
                   {L"00690000ffff", 105, 105}};
    Identity(1, 6, 0x1A);
    for (const auto& r : replies) {
        SCOPED_TRACE(r.reply ? r.reply : L"(failed)");
        m_driver.Clear();
        if (r.reply) m_driver.Reply("91", r.reply);
        auto s = Store();
        EXPECT_EQ(s->m_iTjMax, r.tjMax);
        EXPECT_EQ(s->m_iTjMaxDriver, r.driver);
        EXPECT_FALSE(s->m_bTjMaxOverride);
    }

    // AMD: the catalogue's maximum, truncated.
    m_processor = std::make_unique<CProcessor>(L"AMD Phenom(tm) II X6 1090T Processor", 0x100FA0, 2, 16);
    Identity(2, 16, 10);
    // AMD takes TjMax from the catalogue maximum of the processor record rather than from the
    // driver. Setting 72.9 shows that the value is truncated, not rounded.
    EXPECT_EQ(Store()->m_iTjMax, 90);
    m_processor->m_dAmdMaxTemperature = 72.9;
    EXPECT_EQ(Store()->m_iTjMax, 72);
}

TEST_F(TemperatureTest, AveragesFormOncePerSecondWithSmoothing) {
    Identity(1, 6, 0x17);
    auto t = Store(false);
    EXPECT_FALSE(t->m_bAverageValid[0]);
    t->AddReading(0, 40);
    t->AddReading(0, 42);
    EXPECT_FALSE(t->m_bAverageValid[0]);
    m_clock.t += 1;
    // The clock has reached the due second. This reading still joins the open second before the
    // average is formed, so all three readings count.
    t->AddReading(0, 42);  // the second's third value closes it: (40 + 42 + 42) / 3
    ASSERT_TRUE(t->m_bAverageValid[0]);
    EXPECT_FLOAT_EQ(t->m_fAverage[0], 124.0f / 3);
    EXPECT_TRUE(t->m_bAverageChanged[0]);

    // The Part's figures: 40 and 42 in one second give 41; the next second's 43 gives 42.
    auto u = Store(false);
    u->AddReading(5, 40);
    m_clock.t += 1;
    u->AddReading(5, 42);
    // A first average has no previous value: (40 + 42) / 2 = 41. Later averages are smoothed as
    // (mean of the second + previous average) / 2, so (43 + 41) / 2 = 42.
    EXPECT_FLOAT_EQ(u->m_fAverage[5], 41.0f);
    m_clock.t += 1;
    u->AddReading(5, 43);
    EXPECT_FLOAT_EQ(u->m_fAverage[5], 42.0f);
    // A neighbouring position never read keeps no valid average.
    EXPECT_FALSE(u->m_bAverageValid[6]);
}

TEST_F(TemperatureTest, ShortStallCatchesUpLongStallAndClockBackPickUpAtPresent) {
    Identity(1, 6, 0x17);
    auto t = Store(false);
    m_clock.t += 1;
    t->AddReading(0, 50);  // first average
    // After the first average the next one is due one second on. This value is the base for the
    // catch-up check.
    const int64_t due = t->m_tAverageDue[0];

    // A 5-second stall: the next five readings each form an average from one value.
    m_clock.t += 5;
    float expected = 50;
    for (int i = 0; i < 5; ++i) {
        t->m_bAverageChanged[0] = false;
        t->AddReading(0, 60);
        EXPECT_TRUE(t->m_bAverageChanged[0]) << i;
        // Each catch-up reading forms an average from itself alone and halves toward it: 50 → 55 →
        // 57.5 → …
        expected = (60 + expected) * 0.5f;
        EXPECT_FLOAT_EQ(t->m_fAverage[0], expected);
    }
    // Over a short stall the due time advances one second per average, so the five missed averages
    // are made up. The next reading then has nothing due.
    EXPECT_EQ(t->m_tAverageDue[0], due + 5);
    t->m_bAverageChanged[0] = false;
    t->AddReading(0, 60);
    EXPECT_FALSE(t->m_bAverageChanged[0]);

    // An hour asleep: one average, then one a second as usual.
    m_clock.t += 3600;
    t->AddReading(0, 70);
    // After a long gap the store forms a single average and restarts the schedule from the present
    // time instead of making up an hour of averages.
    EXPECT_EQ(t->m_tAverageDue[0], m_clock.t + 1);
    t->m_bAverageChanged[0] = false;
    t->AddReading(0, 70);
    EXPECT_FALSE(t->m_bAverageChanged[0]);

    // The clock set back an hour: averaging goes on within a second.
    m_clock.t -= 3600;
    t->AddReading(0, 30);
    // After the clock is set back, the due time is again at most a second away, so averaging waits
    // at most one second instead of an hour.
    EXPECT_FALSE(t->m_bAverageChanged[0]);
    m_clock.t += 1;
    t->AddReading(0, 30);
    EXPECT_TRUE(t->m_bAverageChanged[0]);
}

TEST_F(TemperatureTest, HottestCoreAndCard) {
    Identity(1, 6, 0x17);
    auto t = Store(false);
    // m_bNewCpuPass makes the next core reading start a fresh maximum, so the second pass reports
    // 40 even though 70 was seen before.
    t->m_bNewCpuPass = true;
    t->AddReading(0, 50);
    t->AddReading(1, 70);
    t->AddReading(2, 60);
    EXPECT_EQ(t->m_iHottestCpu, 70);
    t->m_bNewCpuPass = true;
    t->AddReading(0, 40);
    EXPECT_EQ(t->m_iHottestCpu, 40);

    // Cards 0 and 1 at 60 and 70: 70; next tick card 0 alone at 55: 55.
    t->AddReading(32, 60);
    t->AddReading(33, 70);
    EXPECT_EQ(t->m_iHottestGpu, 70);
    t->AddReading(32, 55);
    EXPECT_EQ(t->m_iHottestGpu, 55);
    EXPECT_EQ(t->m_iGpuTemperature[0], 55);
    EXPECT_EQ(t->m_iGpuTemperature[1], 70);
    EXPECT_EQ(t->m_iHottestCpu, 40);  // cards leave the cores alone

    // Positions outside the store are ignored.
    t->AddReading(40, 99);
    t->AddReading(-1, 99);
    EXPECT_EQ(t->m_iHottestCpu, 40);
    EXPECT_EQ(t->m_iHottestGpu, 55);
}

TEST(TemperatureParse, CoreListReplies) {
    struct {
        const wchar_t* reply;
        int n;
        bool ok;
        // raw and number for the first two entries. -7 marks an entry that must be left untouched.
        int32_t raw0, raw1, number0, number1;
    } cases[] = {
        {L"2a,2b,|0;1;", 2, true, 0x2A, 0x2B, 0, 1},
        {L"88430000,88420000,|3;21;", 2, true, int32_t(0x88430000), int32_t(0x88420000), 3, 1},  // 0x21 > 32
        {L"2a,2b,|0;20;", 2, true, 0x2A, 0x2B, 0, 32},
        {L"2a,2b,", 2, false, -7, -7, -7, -7},               // no "|"
        {L"", 2, false, -7, -7, -7, -7},                     // empty
        {L"2a,|0;", 2, false, -7, -7, -7, -7},               // too few entries
        {L"2a,2b,|0;1", 2, false, -7, -7, -7, -7},           // cut off
        {L"2a,zz,|0;1;", 2, false, -7, -7, -7, -7},          // not hexadecimal
        {L"2a,,|0;1;", 2, false, -7, -7, -7, -7},            // empty entry
        {L"2a,123456789,|0;1;", 2, false, -7, -7, -7, -7},   // more than 32 bits
        {L"2a,2b,|0;x;", 2, false, -7, -7, -7, -7},
        {L"2a,2b,extra|0;1;", 2, true, 0x2A, 0x2B, 0, 1},    // text before "|" is skipped
        {L"|", 0, true, -7, -7, -7, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(CString(c.reply)).GetString());
        int32_t raw[32], numbers[32];
        std::fill(raw, raw + 32, -7);
        std::fill(numbers, numbers + 32, -7);
        EXPECT_EQ(CTemperature::ParseCoreList(c.reply, c.n, raw, numbers), c.ok);
        EXPECT_EQ(raw[0], c.raw0);
        EXPECT_EQ(raw[1], c.raw1);
        EXPECT_EQ(numbers[0], c.number0);
        EXPECT_EQ(numbers[1], c.number1);
    }
}

TEST_F(TemperatureTest, ReadAllPacksTheSampledProcessors) {
    auto t = IntelStore(16, 1);
    ASSERT_EQ(t->m_iCores, 16);
    ASSERT_EQ(t->m_iCoreStep, 1);
    std::vector<uint32_t> raw(16, IntelRaw(60));
    // Distance 20 below TjMax 100 gives 80, the hottest core. All other processors give 100 - 60 =
    // 40.
    raw[14] = IntelRaw(20);  // 80 degrees
    m_driver.Reply("21", CoreList(raw));
    ASSERT_TRUE(t->ReadAll());
    EXPECT_EQ(t->m_iHottestCpu, 80);
    EXPECT_EQ(t->m_iTemperature[14], 80);
    EXPECT_EQ(t->m_iTemperature[0], 40);
    for (int p = 0; p < 16; ++p) EXPECT_TRUE(t->m_bPresent[p]) << p;
    EXPECT_FALSE(t->m_bPresent[16]);
    const SensorCommand* list = m_driver.Last("21");
    ASSERT_NE(list, nullptr);
    // Each pass lists only the sampled processors, so the request count matches m_iCores (16), not
    // all 32.
    EXPECT_EQ(list->Count(), 16);

    // The driver's sampling request for the next tick.
    t->PrepareDriver();
    ASSERT_NE(m_driver.Last("23"), nullptr);
    // PrepareDriver sends the sampling request ("23") for the same 16 processors ahead of the next
    // pass.
    EXPECT_EQ(m_driver.Last("23")->Count(), 16);

    // The ordering: processors 0, 2, 4, … go to positions 0, 1, 2, …
    auto s = IntelStore(8, 2);
    ASSERT_EQ(s->m_iCoreStep, 2);
    // With step 2 only processors 0, 2, 4 and 6 are read, and they go to positions 0 through 3.
    // The 99 values at odd processors must never show up as 1 degree.
    m_driver.Reply("21", CoreList({IntelRaw(50), IntelRaw(99), IntelRaw(45), IntelRaw(99), IntelRaw(40),
                                   IntelRaw(99), IntelRaw(35), IntelRaw(99)}));
    ASSERT_TRUE(s->ReadAll());
    EXPECT_EQ(s->m_iTemperature[0], 50);
    EXPECT_EQ(s->m_iTemperature[1], 55);
    EXPECT_EQ(s->m_iTemperature[2], 60);
    EXPECT_EQ(s->m_iTemperature[3], 65);
    EXPECT_TRUE(s->m_bPresent[3]);
    EXPECT_FALSE(s->m_bPresent[4]);
    EXPECT_EQ(s->m_iHottestCpu, 65);
}

TEST_F(TemperatureTest, BadDriverRepliesGiveNoReadingForTheTick) {
    auto t = IntelStore(4, 1);
    m_driver.Reply("21", CoreList({IntelRaw(50), IntelRaw(51), IntelRaw(52), IntelRaw(53)}));
    ASSERT_TRUE(t->ReadAll());
    // Bad replies in order: empty, no "|", too few entries, a non-hex value, and a cut-off number
    // list.
    const std::wstring bad[] = {L"", L"32,33,", L"32,33,|0;1;", L"32,zz,34,35,|0;1;2;3;", L"32,33,34,35,|0;1;2;3"};
    for (const std::wstring& reply : bad) {
        SCOPED_TRACE(CStringA(CString(reply.c_str())).GetString());
        m_driver.Clear();
        m_driver.Reply("21", reply);
        t->m_iHottestCpu = -5;
        EXPECT_FALSE(t->ReadAll());
        for (int p = 0; p < 40; ++p) EXPECT_FALSE(t->m_bPresent[p]) << p;
        EXPECT_EQ(t->m_iHottestCpu, -5);
        // A failed pass clears every present flag but keeps the last stored degrees. Position 1
        // still holds 100 - 51 = 49 from the good pass.
        EXPECT_EQ(t->m_iTemperature[1], 49);  // the last good value stays
    }
    // A failed request, and a refused conversion part-way: the positions before it keep their values.
    m_driver.Clear();
    EXPECT_FALSE(t->ReadAll());
    // 0x00100000 lacks the valid bit, so conversion stops at position 2. Positions 0 and 1 have
    // already taken 70 and 69, and positions 2 and 3 are not present.
    m_driver.Reply("21", CoreList({IntelRaw(30), IntelRaw(31), 0x00100000, IntelRaw(33)}));
    EXPECT_FALSE(t->ReadAll());
    EXPECT_TRUE(t->m_bPresent[1]);
    EXPECT_EQ(t->m_iTemperature[1], 69);
    EXPECT_FALSE(t->m_bPresent[2]);
    EXPECT_FALSE(t->m_bPresent[3]);
}

TEST_F(TemperatureTest, OutsideMonitorsComeBeforeTheDriver) {
    CFakeOutside outside;
    m_outside = &outside;
    auto t = IntelStore(8, 2);
    m_driver.Reply("21", CoreList(std::vector<uint32_t>(8, IntelRaw(60))));

    outside.hwinfo = 55;
    outside.openHm = 44;
    ASSERT_TRUE(t->ReadAll());
    // A reading from the first outside monitor ends the pass. The second monitor and the driver
    // are never asked.
    EXPECT_EQ(outside.openHmAsked, 0);
    EXPECT_EQ(m_driver.Sent("21"), 0);
    // One value at the positions of the sensor-bearing processors: 0, 2, 4, 6.
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(t->m_bPresent[p], p % 2 == 0) << p;
        // An outside value is one number for the whole package. It is written at each
        // sensor-bearing processor's own position (0, 2, 4, 6), unlike the packed positions of the
        // driver path.
        if (p % 2 == 0) EXPECT_EQ(t->m_iTemperature[p], 55);
    }

    outside.hwinfo = -1;
    ASSERT_TRUE(t->ReadAll());
    // With hwinfo at -1 the second monitor is asked once, and its 44 is used.
    EXPECT_EQ(outside.openHmAsked, 1);
    EXPECT_EQ(t->m_iTemperature[0], 44);
    EXPECT_EQ(m_driver.Sent("21"), 0);

    outside.openHm = -1;
    ASSERT_TRUE(t->ReadAll());
    EXPECT_EQ(m_driver.Sent("21"), 1);
    // With both monitors empty, the store falls back to the driver list: 100 - 60 = 40.
    EXPECT_EQ(t->m_iTemperature[0], 40);
    EXPECT_TRUE(t->m_bPresent[3]);  // the driver packs positions
    EXPECT_FALSE(t->m_bPresent[4]);
}

TEST_F(TemperatureTest, ExternStateWithNoReaderGivesNoReading) {
    CExternSources sources;
    EXPECT_EQ(sources.GetHwinfoCpuReading(), -1);
    EXPECT_EQ(sources.GetOpenHmCpuReading(), -1);
    sources.m_bHwinfoConnected = true;  // connected, yet no reader and no choice
    sources.m_bOpenHmConnected = true;
    EXPECT_EQ(sources.GetHwinfoCpuReading(), -1);
    EXPECT_EQ(sources.GetOpenHmCpuReading(), -1);
    // Defaults of an unconnected CExternSources: no card reading, and a GPU check value of 1000.
    EXPECT_EQ(sources.m_iHwinfoGpu[3], -1);
    EXPECT_EQ(sources.m_iGpuzGpuCheck, 1000);

    m_outside = &sources;
    auto t = IntelStore(2, 1);
    m_driver.Reply("21", CoreList({IntelRaw(50), IntelRaw(40)}));
    ASSERT_TRUE(t->ReadAll());
    // An outside source that yields -1 lets the driver answer: 100 - 40 = 60 at position 1.
    EXPECT_EQ(t->m_iTemperature[1], 60);
}

TEST_F(TemperatureTest, AmdReadsThroughTheNorthbridgeRegister) {
    struct {
        int family;
        WCHAR registerUnit;
    } families[] = {{15, 0xE5}, {16, 0xA5}};
    for (const auto& f : families) {
        SCOPED_TRACE(f.family);
        Identity(2, f.family, 2);
        m_driver.Clear();
        m_driver.Reply("A2", Answering(1, 0x2E400000));
        m_driver.Reply("A3", L"");
        Layout(1, 1);
        auto t = Store();
        // One processor answers every request; AMD reads position 0 only.
        EXPECT_EQ(t->m_iCores, 1);
        // The AMD step of 16 keeps only position 0, so the whole package has one reading.
        EXPECT_EQ(t->m_iCoreStep, 16);
        t->PrepareDriver();
        const SensorCommand* a3 = m_driver.Last("A3");
        ASSERT_NE(a3, nullptr);
        EXPECT_EQ(a3->Count(), 1);
        EXPECT_EQ(a3->units[3], 1);
        EXPECT_EQ(a3->units[4], 25);
        EXPECT_EQ(a3->units[5], 4);
        EXPECT_EQ(a3->units[6], f.registerUnit);
        EXPECT_EQ(a3->units[7], 0);
        // Family 15 uses the K8 formula (0x60 - 49 = 47), and family 16 uses eighths from bits 21
        // and up (370 / 8 = 46).
        m_driver.Reply("A2", CoreList({f.family == 15 ? 0x00600000u : 0x2E400000u}));
        ASSERT_TRUE(t->ReadAll());
        EXPECT_EQ(t->m_iTemperature[0], f.family == 15 ? 47 : 46);
        EXPECT_TRUE(t->m_bPresent[0]);
        EXPECT_FALSE(t->m_bPresent[1]);
    }
}

TEST_F(TemperatureTest, ReadOneForStartUp) {
    Identity(1, 6, 0x17);
    // The single-read request "90" answers with one hex value. 0x88430000 converts as in the Intel
    // case: 100 - 67 = 33.
    m_driver.Reply("90", L"88430000");
    auto t = Store();
    int32_t d = -1;
    uint32_t raw = 0;
    ASSERT_TRUE(t->ReadOne(d, raw));
    EXPECT_EQ(d, 33);
    EXPECT_EQ(raw, 0x88430000u);
    m_driver.Clear();
    m_driver.Reply("90", L"08430000");
    // Without the valid bit ReadOne fails even though a value was read. An empty reply fails as
    // well.
    EXPECT_FALSE(t->ReadOne(d, raw));
    m_driver.Clear();
    m_driver.Reply("90", L"");
    EXPECT_FALSE(t->ReadOne(d, raw));

    // AMD: byte count 4, then each byte plus one.
    Identity(2, 15, 2);
    m_driver.Clear();
    auto a = Store();
    // The first unit is the byte count, and each byte is sent plus one. Units 1,1,0x61,1 become
    // bytes 0,0,0x60,0, taken least significant first, which gives 0x00600000. The trailing text
    // is not part of the value.
    m_driver.Reply("A0", std::wstring{4, 1, 1, 0x61, 1} + L"AX");  // 0x00600000
    ASSERT_TRUE(a->ReadOne(d, raw));
    EXPECT_EQ(raw, 0x00600000u);
    EXPECT_EQ(d, 47);
    const SensorCommand* a0 = m_driver.Last("A0");
    ASSERT_NE(a0, nullptr);
    EXPECT_EQ(a0->Count(), 8);
    // The "A0" request holds 8 units, and the tail from unit 3 onward has a fixed expected layout.
    EXPECT_EQ(std::wstring(a0->units + 3), (std::wstring{1, 25, 4, 0xE5, 5}));
    m_driver.Clear();
    m_driver.Reply("A0", std::wstring{2, 1, 1} + L"AX");  // two bytes read
    // A reply with only two bytes is refused, and so is a missing reply.
    EXPECT_FALSE(a->ReadOne(d, raw));
    m_driver.Clear();
    EXPECT_FALSE(a->ReadOne(d, raw));
}

TEST_F(TemperatureTest, DetectCoreDeltaFromProcessorNumbers) {
    struct {
        std::vector<int> numbers;
        int found;
        int remembered;
    } cases[] = {
        {{0, 1, 2, 3, 3, 3}, 4, -1},
        {{0, 1, 2, 3, 4, 5}, 6, -1},
        {{0, 0, 1, 1, 2, 2}, 1, -1},
        {{0, 0, 2, 3, 4, 5, 6, 7, 6}, 6, 6},  // k 1, then even pairs: 6 repeats from 6
        {{0, 0, 2, 2, 2, 5}, 2, -1},       // k 1, then 2 repeats at 2: no memory
        {{0}, 1, -1},
        {{0, 0, 0, 0, 0, 0}, 1, -1},  // one processor answers every request
    };
    Identity(1, 6, 0x17);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numbers.size() << " asked, " << c.found << " found");
        auto t = Store(false);
        m_driver.Clear();
        m_driver.Reply("23", L"");
        m_driver.Reply("21", CoreList(std::vector<uint32_t>(c.numbers.size(), IntelRaw(50)), c.numbers));
        t = Store();
        // Forces a fresh detection, with no remembered delta, over exactly as many processors as
        // the scripted list holds.
        t->m_iCoreDelta = -1;
        t->m_iCores = int(c.numbers.size());
        const size_t before = m_driver.m_sent.size();
        EXPECT_EQ(t->DetectCoreDelta(true), c.found);
        EXPECT_EQ(t->m_iCores, c.found);
        EXPECT_EQ(t->m_iCoreDelta, c.remembered);
        ASSERT_EQ(m_driver.m_sent.size(), before + 2);
        EXPECT_EQ(m_driver.m_sent[before].Letter(), L'2');
        // DetectCoreDelta sends two requests, sampling first and listing second. The second letter
        // of the first one is checked.
        EXPECT_EQ(m_driver.m_sent[before].SubCode(), L'3');  // sampled first, then listed
        // A remembered result above 2 answers at once.
        if (c.remembered > 2) {
            t->m_iCores = 32;
            // A remembered delta above 2 is returned without asking the driver, and m_iCores is
            // left as it was.
            EXPECT_EQ(t->DetectCoreDelta(true), c.remembered);
            EXPECT_EQ(m_driver.m_sent.size(), before + 2);
            EXPECT_EQ(t->m_iCores, 32);
        }
    }
    // No driver: every number stays -1 and nothing is found.
    auto none = Store(false);
    none->m_iCores = 8;
    // Without a driver DetectCoreDelta returns 0 and leaves m_iCores alone.
    EXPECT_EQ(none->DetectCoreDelta(false), 0);
    EXPECT_EQ(none->m_iCores, 8);
}

TEST_F(TemperatureTest, StoredLayoutIsCheckedAgainstTheProcessors) {
    struct {
        int vendor;
        int storedCores, storedDelta;
        int found;
        bool ok;
        int cores, step;
        const char* error;
    } cases[] = {
        {1, 8, 2, 8, true, 8, 2, ""},
        {2, 8, 2, 8, true, 8, 16, ""},
        {1, -1, 1, 8, false, 16, 1, "Cores found:8 != cores:-1"},
        {2, -1, -1, 8, false, 16, 16, "Cores found:8 != cores:-1"},
        {1, 8, 0, 8, false, 16, 1, "core delta (iCoreDelta) <= 0"},
        {1, 8, 33, 8, false, 16, 1, "core delta (iCoreDelta) > max cores"},
        {1, 4, 1, 8, false, 16, 1, "Cores found:8 != cores:4"},
        {1, -1, 1, 2, true, 2, 1, "Cores found:2 != cores:-1"},
        {2, -1, 1, 1, true, 1, 16, "Cores found:1 != cores:-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedCores << "/" << c.storedDelta << " found " << c.found);
        theApp.m_strCalibrationError.Empty();
        Identity(c.vendor, c.vendor == 1 ? 6 : 16, 2);
        m_driver.Clear();
        m_driver.Reply(c.vendor == 1 ? "21" : "A2", Answering(c.found, c.vendor == 1 ? IntelRaw(50) : 0x30000000u));
        m_driver.Reply(c.vendor == 1 ? "23" : "A3", L"");
        Layout(c.storedCores, c.storedDelta);
        auto t = Store();
        EXPECT_EQ(t->m_bCalibrationValid, c.ok);
        EXPECT_EQ(t->m_iCores, c.cores);
        EXPECT_EQ(t->m_iCoreStep, c.step);
        EXPECT_EQ(theApp.m_strCalibrationError, c.error);
    }

    // No driver: 0 processors, no calibration needed, and the pass succeeds with no value.
    Layout(8, 2);
    Identity(1, 6, 0x17);
    auto none = Store(false);
    EXPECT_TRUE(none->m_bCalibrationValid);
    EXPECT_EQ(none->m_iCores, 0);
    // A store without a driver needs no calibration and has 0 processors. ReadAll succeeds but
    // marks nothing present.
    EXPECT_TRUE(none->ReadAll());
    EXPECT_FALSE(none->m_bPresent[0]);
}

TEST_F(TemperatureTest, CalibrationSamplesFindTheShortestRun) {
    auto t = IntelStore(6, 1);
    // 50 50 52 52 53 53: changes after positions 1 and 3, runs 2 and 2.
    auto sample = [&](std::vector<int> degrees) {
        std::vector<uint32_t> raw;
        // IntelRaw(100 - d) makes each processor read exactly d degrees with TjMax 100.
        for (int d : degrees) raw.push_back(IntelRaw(100 - d));
        m_driver.Clear();
        m_driver.Reply("21", CoreList(raw));
        m_driver.Reply("23", L"");
    };
    sample({50, 50, 52, 52, 53, 53});
    int32_t step = -9;
    CStringA log;
    // Calibrate returns the next sample number and keeps m_iCalibrationDelta per sample, which is
    // the shortest run of equal neighbours or -1 when nothing changes. step is written only when a
    // series ends.
    EXPECT_EQ(t->Calibrate(step, log, false), 1);
    EXPECT_EQ(t->m_iCalibrationDelta[0], 2);
    EXPECT_EQ(t->m_iCalibrationDelta[1], -1);
    EXPECT_EQ(log, "Temperature: 50 50 52 52 53 53 ");
    EXPECT_EQ(m_driver.Sent("23"), 1);  // the next sample is asked for
    EXPECT_EQ(step, -9);

    // 50 51 51 51 52 52: runs 1 (from position 0) and 3: the shortest is 1.
    sample({50, 51, 51, 51, 52, 52});
    log.Empty();
    EXPECT_EQ(t->Calibrate(step, log, false), 2);
    // The last run reaches the end of the list, so it is not counted. Only the runs of 1 and 3 are
    // compared.
    EXPECT_EQ(t->m_iCalibrationDelta[1], 1);

    // The rest of the series: 28 more with run 2, then 30 without change.
    sample({40, 40, 41, 41, 42, 42});
    for (int i = 2; i < 30; ++i) t->Calibrate(step, log, false);
    sample({45, 45, 45, 45, 45, 45});
    // A series is 60 calls. Calls 1 to 59 return 1 to 59, and the 60th returns 0 and writes the
    // result.
    for (int i = 30; i < 59; ++i) EXPECT_EQ(t->Calibrate(step, log, false), i + 1);
    log.Empty();
    EXPECT_EQ(t->Calibrate(step, log, false), 0);
    // 30 valid entries (2, 1, then 28 × 2) sum 59: 59 / 30 + 0.5 = 2.4667 → 2.
    EXPECT_EQ(step, 2);
    std::string text = log.GetString();
    // The log line lists the run length of each valid sample in order: 2, 1, then 28 twos.
    EXPECT_NE(text.find("\r\nRetry: 60 Delta: 21" + std::string(28, '2')), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCoreDelta: 2.466667, 2, Valid core readings: 30"), std::string::npos) << text;
    EXPECT_EQ(t->m_iCalibrationSample, 0);

    // A series with fewer than 30 changing samples gives the processor count; the line shows the sum.
    sample({50, 50, 52, 52, 53, 53});
    for (int i = 0; i < 29; ++i) t->Calibrate(step, log, false);
    sample({45, 45, 45, 45, 45, 45});
    for (int i = 29; i < 59; ++i) t->Calibrate(step, log, false);
    log.Empty();
    EXPECT_EQ(t->Calibrate(step, log, false), 0);
    // With only 29 valid samples the series falls below 30. step becomes the processor count (6),
    // and the CoreDelta line shows the plain sum 29 × 2 = 58.
    EXPECT_EQ(step, 6);
    EXPECT_NE(std::string(log.GetString()).find("CoreDelta: 58.000000, 6, Valid core readings: 29"), std::string::npos)
        << log.GetString();
    sample({45, 45, 45, 45, 45, 45});
    for (int i = 0; i < 59; ++i) t->Calibrate(step, log, false);
    log.Empty();
    EXPECT_EQ(t->Calibrate(step, log, false), 0);
    EXPECT_EQ(step, 6);
    // A series with no changes at all also gives the processor count, with a sum of 0.
    EXPECT_NE(std::string(log.GetString()).find("CoreDelta: 0.000000, 6, Valid core readings: 0"), std::string::npos);

    // A reset starts the series again.
    t->Calibrate(step, log, false);
    log.Empty();
    // A reset call returns 0, logs "Reset." and sets the sample counter back to 0, no matter how
    // far the series had gone.
    EXPECT_EQ(t->Calibrate(step, log, true), 0);
    EXPECT_EQ(log, "\r\nReset.");
    EXPECT_EQ(t->m_iCalibrationSample, 0);

    // A list that cannot be fetched counts as a sample without change, never as the end of a series.
    m_driver.Clear();
    log.Empty();
    // A missing list is logged as all zeros and stored as -1. It advances the series by one sample
    // instead of ending it.
    EXPECT_EQ(t->Calibrate(step, log, false), 1);
    EXPECT_EQ(t->m_iCalibrationDelta[0], -1);
    EXPECT_EQ(log, "Temperature: 0 0 0 0 0 0 ");
}

TEST_F(TemperatureTest, StartUpListOfAllProcessorsWithReplyCopy) {
    auto t = IntelStore(4, 1);
    const std::wstring reply = Answering(4, IntelRaw(50));
    m_driver.Reply("21", reply);
    int32_t raw[32], numbers[32];
    WCHAR copy[600];
    // With the last argument true the request lists all 32 processors, and the raw reply is copied
    // into the buffer.
    ASSERT_TRUE(t->ReadCores(raw, numbers, copy, true));
    EXPECT_EQ(m_driver.Last("21")->Count(), 32);
    EXPECT_EQ(std::wstring(copy), reply);
    EXPECT_EQ(numbers[31], 3);
    EXPECT_EQ(uint32_t(raw[31]), IntelRaw(50));
    // Vendor 0 asks nothing.
    Identity(0, 6, 0x17);
    auto other = Store();
    m_driver.m_sent.clear();
    // Vendor 0 sends no request. ReadCores fails, and PrepareDriver sends nothing.
    EXPECT_FALSE(other->ReadCores(raw, numbers, nullptr, true));
    other->PrepareDriver();
    EXPECT_TRUE(m_driver.m_sent.empty());
}

TEST_F(TemperatureTest, TicksThroughTheClientGiveDegreesAveragesAndHottest) {
    struct {
        const char* what;
        int vendor, family;
        const char* list;
        // Intel reads 100 - distance. AMD 10h uses eighths from bits 21 and up, so 0x28000000
        // gives 320 / 8 = 40 and 0x2C000000 gives 352 / 8 = 44.
        uint32_t first[2], second[2];  // raw values of two processors in two seconds
        int degrees[2][2];
        // The second average is (mean of the second + first average) / 2: (44 + 40) / 2 = 42 and
        // (48 + 50) / 2 = 49.
        float average[2];
    } cases[] = {
        {"intel", 1, 6, "21", {IntelRaw(60), IntelRaw(50)}, {IntelRaw(56), IntelRaw(52)}, {{40, 50}, {44, 48}},
         {42.0f, 49.0f}},
        // AMD reads position 0 only: one value for the whole processor.
        {"amd 10h", 2, 16, "A2", {0x28000000, 0x50000000}, {0x2C000000, 0x50000000}, {{40, -1}, {44, -1}},
         {42.0f, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Identity(c.vendor, c.family, 0x17);
        m_driver.Clear();
        m_driver.Reply(c.list, Answering(2, c.first[0]));
        m_driver.Reply(c.vendor == 1 ? "23" : "A3", L"");
        Layout(2, 1);
        auto t = Store();
        ASSERT_EQ(t->m_iCores, 2);
        const int positions = c.vendor == 1 ? 2 : 1;
        const uint32_t* raw[2] = {c.first, c.second};
        for (int second = 0; second < 2; ++second) {
            // Each pass is one second later, so every pass closes an average.
            m_clock.t += 1;
            m_driver.Reply(c.list, CoreList({raw[second][0], raw[second][1]}));
            ASSERT_TRUE(t->ReadAll());
            t->PrepareDriver();
            int hottest = -1;
            for (int p = 0; p < positions; ++p) {
                EXPECT_EQ(t->m_iTemperature[p], c.degrees[second][p]) << p;
                EXPECT_TRUE(t->m_bAverageChanged[p]);
                hottest = std::max(hottest, c.degrees[second][p]);
            }
            EXPECT_EQ(t->m_iHottestCpu, hottest);
            // AMD reports only position 0, so position 1 stays absent even though two processors
            // answer.
            EXPECT_EQ(t->m_bPresent[1], positions == 2);
        }
        for (int p = 0; p < positions; ++p) EXPECT_FLOAT_EQ(t->m_fAverage[p], c.average[p]) << p;
        EXPECT_FALSE(t->m_bAverageValid[positions]);
    }
}

TEST_F(TemperatureTest, DefaultStoreUsesTheApplicationObject) {
    Identity(1, 6, 0x17);
    m_driver.Reply("21", Answering(4, IntelRaw(30)));
    m_driver.Reply("23", L"");
    m_processor = std::make_unique<CProcessor>(L"Intel(R) Core(TM)2 CPU 6700 @ 2.66GHz", 0x6F6, 1, 6);
    Layout(4, 2);
    // The default constructor takes the driver, the CPU identity and the processor from theApp.
    // The pointers are cleared right after construction, so the store must not need them later in
    // this test.
    theApp.m_pSystemDriver = &m_client;
    theApp.m_pCpuId = &m_cpu;
    theApp.m_pProcessor = m_processor.get();
    CTemperature t;
    theApp.m_pSystemDriver = nullptr;
    theApp.m_pCpuId = nullptr;
    theApp.m_pProcessor = nullptr;
    EXPECT_EQ(t.m_iVendor, 1);
    // The table TjMax of 85 from this processor record applies, along with the default K8 offset
    // of 49.
    EXPECT_EQ(t.m_iTjMax, 85);
    EXPECT_EQ(t.m_iK8Offset, 49);
    EXPECT_TRUE(t.m_bCalibrationValid);
    EXPECT_EQ(t.m_iCores, 4);
    EXPECT_EQ(t.m_iCoreStep, 2);
    m_driver.Reply("21", CoreList({IntelRaw(30), IntelRaw(99), IntelRaw(25), IntelRaw(99)}));
    ASSERT_TRUE(t.ReadAll());
    // Step 2 reads processors 0 and 2 against TjMax 85: 85 - 30 = 55 and 85 - 25 = 60.
    EXPECT_EQ(t.m_iTemperature[0], 55);
    EXPECT_EQ(t.m_iTemperature[1], 60);
}
