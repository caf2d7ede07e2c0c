// AMD access against the stand-in atiadlxx.dll and atiadlxy.dll beside the test program.
#include <gtest/gtest.h>

#include "sensing/AmdAdl.h"
#include "sensing/Gpu.h"
#include "tests/common/TestSupport.h"
#include "tests/gpu/GpuTestSupport.h"

#include <string>

using kvtest::ScopedEnv;

namespace {
// Copies GetLog's text into a std::wstring so it can be searched and compared.
std::wstring Log(const CAmdAdl& amd) {
    CString log;
    amd.GetLog(log);
    return log.GetString();
}
bool Contains(const std::wstring& s, const wchar_t* part) { return s.find(part) != std::wstring::npos; }
}  // namespace

TEST(AmdAdl, KeepsReadableAdaptersAsPositions) {
    // Of four adapters only two become positions: the one failing its temperature and the one
    // failing the active check are dropped.
    ScopedEnv env(kvtest::kAdlConfig,
                  "adapter=index:3,name:Radeon RX 580,temp:65000,activity:42;"
                  "adapter=index:7,name:Radeon Broken,fail:temp;"
                  "adapter=index:9,name:Radeon Invalid,fail:active;"
                  "adapter=index:11,name:Radeon Second,temp:50000,present:0");
    CAmdAdl amd;
    ASSERT_EQ(2, amd.m_iPositionCount);
    EXPECT_TRUE(amd.m_bAdapterValid);
    // Each position stores its record in the adapter list, not the adapter's index: position 1 is
    // record 3, the adapter with index 11.
    EXPECT_EQ(0, amd.m_iAdapterRecord[0]);
    EXPECT_EQ(3, amd.m_iAdapterRecord[1]);
    std::wstring log = Log(amd);
    // A find result of 0 means the log starts with exactly this text.
    EXPECT_EQ(0u, log.find(L"AMD_ATI\r\nTry to load Library: atiadlxx.dll\r\nDll loaded\r\n"
                           L"NULL != ADL_Adapter_NumberOfAdapters_Get\r\nNumber of adapters: 4\r\n"
                           L"NULL != ADL_Adapter_AdapterInfo_Get\r\n"
                           L"Adapter index: 3, Radeon RX 580, OK\r\nAdapterActive: 0, Index: 3\r\n"
                           L"ReadGpuUsage: 0\r\nADL_Overdrive5_CurrentActivety_Get != NULL Activity: 42\r\n"));
    EXPECT_TRUE(Contains(log, L"Adapter index: 7, Radeon Broken, OK\r\nInvalid (no temperature): AdapterActive: 1, Index: 7\r\n"));
    EXPECT_TRUE(Contains(log, L"Adapter index: 9, Radeon Invalid, invalid\r\n"));

    int t = 0;
    CString text = L"old";
    // 65000 millidegrees read as 65 degrees.
    EXPECT_TRUE(amd.ReadTemperature(0, t, text));
    EXPECT_EQ(65, t);
    EXPECT_STREQ(L"AdapterInfo: Pos: 0, Valid adapter: 0, Index: 3, Radeon RX 580", text.GetString());
    EXPECT_TRUE(amd.m_bTemperatureRead);
    EXPECT_TRUE(amd.ReadTemperature(1, t, text));
    EXPECT_EQ(50, t);
    // Position 2 lies past the two found, so the read fails.
    EXPECT_FALSE(amd.ReadTemperature(2, t, text));

    CString usage;
    EXPECT_EQ(42, amd.ReadGpuUsage(0, usage));
    EXPECT_EQ(0, amd.ReadGpuUsage(2, usage));
    // Only the first adapter shows "Present", since the second was configured with present:0.
    EXPECT_STREQ(L"Radeon RX 580 Present (Pos: 0, Valid adapter: 0)", amd.GetAdapterName(0).GetString());
    EXPECT_STREQ(L"Radeon Second (Pos: 1, Valid adapter: 3)", amd.GetAdapterName(1).GetString());
    EXPECT_STREQ(L"Invalid adapter number", amd.GetAdapterName(2).GetString());
    EXPECT_STREQ(L"Invalid adapter number", amd.GetAdapterName(-1).GetString());
}

TEST(AmdAdl, TemperatureIsWholeDegreesAndZeroIsNoReading) {
    struct Case {
        const char* millidegrees;
        bool ok;
        int degrees;
        const wchar_t* tail;
    } cases[] = {
        {"999", false, 0, L"Invalide temperature: 0"},
        {"1000", true, 1, L"Radeon"},
        {"-1500", true, -1, L"Radeon"},
        {"64999", true, 64, L"Radeon"},
    };
    // 999 divides down to 0, which counts as no reading; -1500 truncates toward zero to -1, and
    // 64999 gives 64.
    for (const Case& c : cases) {
        std::string config = std::string("adapter=index:0,name:Radeon,temp:") + c.millidegrees;
        ScopedEnv env(kvtest::kAdlConfig, config.c_str());
        CAmdAdl amd;
        ASSERT_EQ(1, amd.m_iPositionCount) << c.millidegrees;
        int t = 99;
        CString text;
        EXPECT_EQ(c.ok, amd.ReadTemperature(0, t, text)) << c.millidegrees;
        EXPECT_EQ(c.degrees, t) << c.millidegrees;
        // The flag is set even when the reading is rejected.
        EXPECT_TRUE(amd.m_bTemperatureRead) << c.millidegrees;
        EXPECT_TRUE(Contains(text.GetString(), c.tail)) << c.millidegrees;
    }
}

TEST(AmdAdl, FallsBackToTheSecondLibrary) {
    // Only the second library is found, so loading tries atiadlxx.dll first and then succeeds with
    // atiadlxy.dll.
    ScopedEnv env(kvtest::kAdlConfig, "only_xy;adapter=index:0,temp:40000");
    CAmdAdl amd;
    EXPECT_EQ(0u, Log(amd).find(L"AMD_ATI\r\nTry to load Library: atiadlxx.dll\r\n"
                                L"Try to load Library: atiadlxy.dll\r\nDll loaded\r\n"));
    EXPECT_EQ(1, amd.m_iPositionCount);
}

TEST(AmdAdl, WithoutLibraryOnlyTheOverrideMakesPositions) {
    ScopedEnv env(kvtest::kAdlConfig, "absent");
    // With no library, only the second argument creates positions; at 545 a count of 500 is capped
    // at kMaxPositions.
    CAmdAdl amd(0, 1);
    EXPECT_EQ(L"AMD_ATI\r\nTry to load Library: atiadlxx.dll\r\nTry to load Library: atiadlxy.dll\r\n"
              L"Library not found\r\n",
              Log(amd));
    EXPECT_EQ(1, amd.m_iPositionCount);
    int t = 5;
    CString text;
    EXPECT_FALSE(amd.ReadTemperature(0, t, text));
    // A failed read still writes 0 to the temperature.
    EXPECT_EQ(0, t);
    EXPECT_EQ(0, amd.ReadGpuUsage(0, text));
    EXPECT_STREQ(L"NULL", amd.GetAdapterName(0).GetString());
    // Forced positions do not make a GPU present.
    EXPECT_FALSE(GpuPresent(nullptr, nullptr, &amd));

    CAmdAdl forced(0, 500);
    EXPECT_EQ(CAmdAdl::kMaxPositions, forced.m_iPositionCount);
}

TEST(AmdAdl, InitialisationErrorEndsDetection) {
    ScopedEnv env(kvtest::kAdlConfig, "init_fail;adapter=index:0");
    CAmdAdl amd(0, 3);
    EXPECT_TRUE(Contains(Log(amd), L"Dll loaded\r\nADL Initialization error!\r\n"));
    EXPECT_EQ(0, amd.m_iPositionCount);  // the override is not applied
}

TEST(AmdAdl, InactiveAdaptersAreTriedOnlyWhenAsked) {
    ScopedEnv env(kvtest::kAdlConfig, "adapter=index:4,name:Radeon Idle,active:0,temp:45000");
    // A first argument of 0 skips inactive adapters; 1 retries them and accepts them, as the log
    // at 565 shows.
    CAmdAdl skip(0);
    EXPECT_EQ(0, skip.m_iPositionCount);
    EXPECT_TRUE(Contains(Log(skip), L"Adapter index: 4, Radeon Idle, not active\r\n"));
    EXPECT_FALSE(Contains(Log(skip), L"OK\r\n"));

    CAmdAdl tried(1);
    EXPECT_EQ(1, tried.m_iPositionCount);
    EXPECT_TRUE(Contains(Log(tried), L"Adapter index: 4, Radeon Idle, not active\r\n"
                                     L"Adapter index: 4, Radeon Idle, OK\r\nAdapterActive: 0, Index: 4\r\n"));
}

TEST(AmdAdl, CountsAreClampedToTheTables) {
    std::string config;
    // 21 adapters, more than the position table takes, so the count is capped at kMaxPositions.
    for (int i = 0; i < 21; ++i) config += "adapter=index:" + std::to_string(i) + ",temp:50000;";
    ScopedEnv env(kvtest::kAdlConfig, config.c_str());
    CAmdAdl amd;
    EXPECT_EQ(CAmdAdl::kMaxPositions, amd.m_iPositionCount);
    EXPECT_EQ(19, amd.m_iAdapterRecord[19]);

    // A library that claims far more adapters than it fills.
    env.Set("adapters_reported=100000000;adapter=index:5,temp:50000");
    CAmdAdl lying;
    // A huge reported count is logged as 256, and only the one adapter that was really filled
    // becomes a position.
    EXPECT_TRUE(Contains(Log(lying), L"Number of adapters: 256\r\n"));
    EXPECT_EQ(1, lying.m_iPositionCount);

    // A name that fills its whole field arrives terminated.
    std::string longName(300, 'R');
    // A 300-character name exceeds the field, and the result keeps exactly kAdapterNameBytes
    // characters.
    env.Set(("adapter=index:0,temp:50000,present:0,name:" + longName).c_str());
    CAmdAdl named;
    EXPECT_EQ(std::wstring(adl::kAdapterNameBytes, L'R') + L" (Pos: 0, Valid adapter: 0)",
              named.GetAdapterName(0).GetString());
}

TEST(VendorLibrary, LoadsFromTheProgramFolderNeverFromTheCurrentDirectory) {
    ScopedEnv env(kvtest::kAdlConfig, "adapter=index:0,temp:50000");
    kvtest::TempDir dir;
    std::wstring beside = kvtest::ProgramFolder() + L"\\atiadlxx.dll";
    // Copies the library under a new name into a temporary folder, which then becomes the current
    // directory.
    ASSERT_TRUE(CopyFileW(beside.c_str(), dir.file(L"kv_cwd_probe.dll").c_str(), FALSE));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));

    HMODULE plain = LoadLibraryW(L"kv_cwd_probe.dll");  // the ordinary search finds it
    EXPECT_NE(nullptr, plain);
    if (plain) FreeLibrary(plain);
    // LoadLibraryW found the copy through the current directory, but LoadVendorLibrary refuses it,
    // while loading from the program folder and the system folder still works.
    EXPECT_EQ(nullptr, LoadVendorLibrary(L"kv_cwd_probe.dll"));
    HMODULE ours = LoadVendorLibrary(L"atiadlxx.dll");
    EXPECT_NE(nullptr, ours);
    if (ours) FreeLibrary(ours);
    HMODULE system = LoadVendorLibrary(L"version.dll");
    EXPECT_NE(nullptr, system);
    if (system) FreeLibrary(system);

    // Restores the directory so later tests are unaffected.
    SetCurrentDirectoryW(previous);
}
