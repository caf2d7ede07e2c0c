// The Open Hardware Monitor reader through a scripted WMI (Wine has no such
// namespace), and once against the real WMI, where the namespace is missing.
#include <gtest/gtest.h>

#include "sensing/OpenHardwareMonitor.h"
#include "tests/gpu/ScriptedWmi.h"

#include <string>

using kvtest::Hardware;
using kvtest::ScriptedWmi;
using kvtest::Sensor;

namespace {
// A reader over one processor and one graphics card with a sensor each.
struct Fixture {
    // wmi is declared first, so it exists before reader takes ownership. The raw pointer stays
    // valid while reader lives and lets tests script results and failures.
    ScriptedWmi* wmi = new ScriptedWmi;
    COpenHm reader{std::unique_ptr<COpenHmWmi>(wmi)};
    Fixture() {
        wmi->results[COpenHmWmi::kQueryCpu] = {Hardware(L"Intel Core i7", L"/intelcpu/0")};
        wmi->results[COpenHmWmi::kQueryGpu] = {Hardware(L"GeForce GTX 1080", L"/nvidiagpu/0")};
        wmi->results[COpenHmWmi::kQuerySensor] = {Sensor(L"CPU Package", L"/intelcpu/0/temperature/0", L"/intelcpu/0", 45),
                                                  Sensor(L"GPU Core", L"/nvidiagpu/0/temperature/0", L"/nvidiagpu/0", 60)};
    }
    // Changes the values that the next ReadTemperatures will receive.
    void SetValues(float cpu, float gpu) {
        auto& s = wmi->results[COpenHmWmi::kQuerySensor];
        s[0].m_fValue = cpu;
        s[1].m_fValue = gpu;
    }
};
}  // namespace

// Hardware is numbered CPUs first, then GPUs: CPU A 0, CPU B 1, Radeon 2. Disk has no listed
// parent and Case's parent differs in case, so neither is kept, and of the 120 Core sensors only
// 100 are taken. Sensor 0 (i = 0, i % 3 == 0) belongs to /atigpu/0, index 2, and sensor 1 to
// /amdcpu/1, index 1.
TEST(OpenHm, ListsProcessorAndGraphicsSensorsOnly) {
    ScriptedWmi* wmi = new ScriptedWmi;
    COpenHm reader{std::unique_ptr<COpenHmWmi>(wmi)};
    wmi->results[COpenHmWmi::kQueryCpu] = {Hardware(L"CPU A", L"/amdcpu/0"), Hardware(L"CPU B", L"/amdcpu/1")};
    wmi->results[COpenHmWmi::kQueryGpu] = {Hardware(L"Radeon", L"/atigpu/0")};
    auto& sensors = wmi->results[COpenHmWmi::kQuerySensor];
    sensors.push_back(Sensor(L"Disk", L"/hdd/0/temperature/0", L"/hdd/0", 35));
    sensors.push_back(Sensor(L"Case", L"/x/0", L"/AMDCPU/0", 35));  // Parent compared case-sensitively
    for (int i = 0; i < 120; ++i)
        sensors.push_back(Sensor(L"Core", L"/amdcpu/" + std::to_wstring(i % 2) + L"/t/" + std::to_wstring(i),
                                 i % 3 ? (i % 2 ? L"/amdcpu/1" : L"/amdcpu/0") : L"/atigpu/0", 50));
    ASSERT_TRUE(reader.Connect());
    EXPECT_EQ(3, reader.m_iHardwareCount);
    EXPECT_EQ(COpenHm::kMaxSensors, reader.m_iSensorCount);
    EXPECT_STREQ(L"2 CPUs, 1 GPUs, 100 Sensors", reader.m_strInfo.GetString());
    EXPECT_STREQ(L"2 CPUs, 1 GPUs, 100 Sensors", reader.GetInfo().GetString());
    EXPECT_STREQ(L"Core", reader.m_sensors[0].m_strName.GetString());
    EXPECT_EQ(2, reader.m_iSensorHardware[0]);  // sensor 0 belongs to the graphics card
    EXPECT_EQ(1, reader.m_iSensorHardware[1]);
}

// step points at one of the setup HRESULT fields; nullptr puts the failure on the given query
// instead. Each failure must leave its own text, close the connection and match every init with an
// uninit.
TEST(OpenHm, EachFailingStepLeavesItsTextAndClosesCom) {
    struct Case {
        HRESULT ScriptedWmi::*step;
        COpenHmWmi::Query query;
        const wchar_t* error;
    } cases[] = {
        {&ScriptedWmi::hrInit, COpenHmWmi::kQueries, L"Failed to initialize COM library. "},
        {&ScriptedWmi::hrSecurity, COpenHmWmi::kQueries, L"Security"},
        {&ScriptedWmi::hrLocator, COpenHmWmi::kQueries, L"CoCreate"},
        {&ScriptedWmi::hrConnect, COpenHmWmi::kQueries, L"Failed to Connect Server"},
        {&ScriptedWmi::hrBlanket, COpenHmWmi::kQueries, L"Failed Proxy Blanket"},
        {nullptr, COpenHmWmi::kQueryCpu, L"CPU query no CPUs found: "},
        {nullptr, COpenHmWmi::kQueryGpu, L"GPU query no GPUs found: "},
        {nullptr, COpenHmWmi::kQuerySensor, L"No temperature sensors found: "},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.step) f.wmi->*c.step = E_FAIL;
        else f.wmi->hrQuery[c.query] = E_FAIL;
        EXPECT_FALSE(f.reader.Connect()) << c.error;
        EXPECT_STREQ(c.error, f.reader.m_strError.GetString());
        EXPECT_FALSE(f.wmi->Connected()) << c.error;
        EXPECT_EQ(f.wmi->inits, f.wmi->uninits) << c.error;
    }
    Fixture f;
    f.wmi->hrQuery[COpenHmWmi::kQueryCpu] = E_FAIL;
    f.reader.Connect();
    // After a failed Connect, GetInfo gives the error text followed by a comma and space.
    EXPECT_STREQ(L"CPU query no CPUs found: , ", f.reader.GetInfo().GetString());

    // Security set once for the process is no failure.
    Fixture again;
    // COM returns RPC_E_TOO_LATE when process security was already set, and Connect accepts it.
    again.wmi->hrSecurity = RPC_E_TOO_LATE;
    EXPECT_TRUE(again.reader.Connect());
}

// A result with no kept sensor makes Connect fail and disconnect even though both hardware queries
// succeeded.
TEST(OpenHm, NoListedSensorIsAFailedConnection) {
    Fixture f;
    f.wmi->results[COpenHmWmi::kQuerySensor] = {Sensor(L"Disk", L"/hdd/0/t/0", L"/hdd/0", 30)};
    EXPECT_FALSE(f.reader.Connect());
    EXPECT_STREQ(L"No Sensors Found, 1 CPUs, 1 GPUs, 0 Sensors", f.reader.GetInfo().GetString());
    EXPECT_FALSE(f.wmi->Connected());
}

// Values round half up: 47.5 to 48, 47.49 to 47, -0.5 to 0 and -0.6 to -1. TakeValue gives a value
// once and -1 after that until the next refresh, and -1 for indexes outside the list.
TEST(OpenHm, ValuesRoundHalfUpAndAreTakenOnce) {
    Fixture f;
    ASSERT_TRUE(f.reader.Connect());
    struct Case {
        float value;
        int degrees;
    } cases[] = {{47.5f, 48}, {47.49f, 47}, {-0.5f, 0}, {-0.6f, -1}};
    for (const Case& c : cases) {
        f.SetValues(c.value, 60);
        EXPECT_TRUE(f.reader.ReadTemperatures());
        EXPECT_EQ(c.degrees, f.reader.TakeValue(0)) << c.value;
        EXPECT_EQ(-1, f.reader.TakeValue(0)) << c.value;
    }
    EXPECT_EQ(60, f.reader.TakeValue(1));
    EXPECT_EQ(-1, f.reader.TakeValue(2));
    EXPECT_EQ(-1, f.reader.TakeValue(-1));
}

// sensors is a copy kept to restore the results, while live edits them. Three empty refreshes
// return false without marking loss, one good refresh sets m_iFailedReads back to 0, and the
// fourth empty refresh in a row sets m_bLost.
TEST(OpenHm, FourEmptyRefreshesInARowMarkTheReaderLost) {
    Fixture f;
    ASSERT_TRUE(f.reader.Connect());
    auto sensors = f.wmi->results[COpenHmWmi::kQuerySensor];
    auto& live = f.wmi->results[COpenHmWmi::kQuerySensor];
    live.clear();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.reader.ReadTemperatures());
    live = sensors;
    EXPECT_TRUE(f.reader.ReadTemperatures());
    EXPECT_EQ(0, f.reader.m_iFailedReads);
    live.clear();
    for (int i = 0; i < 3; ++i) f.reader.ReadTemperatures();
    EXPECT_FALSE(f.reader.m_bLost);
    f.reader.ReadTemperatures();
    EXPECT_TRUE(f.reader.m_bLost);
}

// A failed query during refresh stores its error and releases the connection without counting a
// failed read. The refreshes after it, with no connection, do count, and the fourth marks the
// reader lost.
TEST(OpenHm, FailedRefreshQueryReleasesTheConnection) {
    Fixture f;
    ASSERT_TRUE(f.reader.Connect());
    f.wmi->hrQuery[COpenHmWmi::kQuerySensor] = E_FAIL;
    EXPECT_FALSE(f.reader.ReadTemperatures());
    EXPECT_STREQ(L"OpenHm Sensor query no temperature Sensors found: ", f.reader.m_strError.GetString());
    EXPECT_FALSE(f.wmi->Connected());
    EXPECT_EQ(0, f.reader.m_iFailedReads);
    // Without a connection the refreshes stay empty and the reader is dropped in time.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(f.reader.ReadTemperatures());
    EXPECT_TRUE(f.reader.m_bLost);
    EXPECT_EQ(f.wmi->inits, f.wmi->uninits);
}

// A second Connect drops the first connection's counts and values rather than adding to them; COM
// was initialised twice and uninitialised once, for the dropped connection.
TEST(OpenHm, ReconnectStartsFromScratch) {
    Fixture f;
    ASSERT_TRUE(f.reader.Connect());
    ASSERT_TRUE(f.reader.ReadTemperatures());
    ASSERT_TRUE(f.reader.Connect());
    EXPECT_EQ(2, f.reader.m_iHardwareCount);
    EXPECT_EQ(2, f.reader.m_iSensorCount);
    EXPECT_EQ(-1, f.reader.TakeValue(0));  // values of the old connection are gone
    EXPECT_EQ(2, f.wmi->inits);
    EXPECT_EQ(1, f.wmi->uninits);
}

// The default constructor uses the system's WMI, where the namespace is missing, so Connect fails
// with an error text and no sensors, and refreshes fail too.
TEST(OpenHm, RealWmiWithoutTheNamespaceFails) {
    COpenHm reader;
    EXPECT_FALSE(reader.Connect());
    EXPECT_FALSE(reader.m_strError.IsEmpty());
    EXPECT_EQ(0, reader.m_iSensorCount);
    EXPECT_FALSE(reader.ReadTemperatures());
}
