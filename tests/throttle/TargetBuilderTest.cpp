// Building the target lists from names and scans, and handing them over.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "sensing/SystemDriver.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "throttle/Boinc.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/TargetBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the page that CTargetBuilder queries. It hands back a fixed program list, GPU flag
// and last scan, and counts the rescans it is asked for.
class FakePage : public ITargetPage {
public:
    std::vector<CString> programs;
    bool gpu = false;
    bool active = true;
    int rescans = 0;
    // Stays null unless a test supplies a scan, as the rule-mode test does.
    CProcessList* scan = nullptr;

    int ProgramCount() override { return int(programs.size()); }
    CString ProgramName(int i) override { return programs[size_t(i)]; }
    bool GpuPresent() override { return gpu; }
    bool IsActiveChecked() override { return active; }
    // The builder unticks Active through this when a build finds no targets, and tests read the
    // result back from the active field.
    void SetActiveChecked(bool c) override { active = c; }
    void RescanBoinc() override { ++rescans; }
    CProcessList* LastScan() override { return scan; }
};

class TargetBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(helper.ok());
        theApp.m_iGpuThreads = 2;
        theApp.m_iCpuThreads = 2;
        theApp.m_iCpuPercentage = 50;
        theApp.m_iGpuPercentageLowest = 100;
        // The fixture's page is shared by pointer, so tests change page fields between builds
        // without rebuilding the builder.
        builder = std::make_unique<CTargetBuilder>(&page, 2);
        builder->m_pBoinc = &boinc;
    }
    // Puts back the global application state that the tests change, so a later test sees no driver
    // mode and no regulators.
    void TearDown() override {
        theApp.m_iCpuPercentage = 0;
        theApp.m_bDriverRegulates = false;
        for (auto& r : theApp.m_pThreadRegulatorCpu) r = nullptr;
    }
    // Both lists are emptied first because FindTargetProcesses adds to them. The returned total is
    // checked against the sum of CPU and GPU rows.
    int Find(int& cpu, int& gpu) {
        CString text;
        builder->m_pCpuTargets->Reset();
        builder->m_pGpuTargets->Reset();
        return builder->FindTargetProcesses(builder->m_pCpuTargets, builder->m_pGpuTargets, cpu, gpu, text);
    }
    // Replaces the BOINC application names with the given ones, starting the count from zero.
    void SetApplications(std::initializer_list<CString> names) {
        boinc.m_iApplications = 0;
        for (const CString& n : names) boinc.m_strApplication[boinc.m_iApplications++] = n;
    }

    CString Name(const wchar_t* prefix = L"", const wchar_t* suffix = L"") {
        return CString(prefix) + helper.name().c_str() + suffix;
    }

    BusyProcess helper{1};  // found by its own name only
    FakePage page;
    Cboinc boinc;
    std::unique_ptr<CTargetBuilder> builder;
};

}  // namespace

// No mark gives CPU rows only. "$" gives GPU rows, and only with a GPU. "+" gives both with a GPU,
// and CPU rows alone without one. A bare mark matches nothing, and upper case still matches.
TEST_F(TargetBuilder, MarksChooseTheLists) {
    // entry: the mark, then the helper's name (upper-cased when asked) unless it is a bare mark.
    struct Case { const wchar_t* mark; bool withName; bool upper; bool gpu; int cpuRows; int gpuRows; };
    const Case cases[] = {
        {L"", true, true, false, 1, 0},  {L"", true, false, true, 1, 0},  {L"$", true, false, true, 0, 1},
        {L"$", true, false, false, 0, 0}, {L"+", true, false, true, 1, 1}, {L"+", true, false, false, 1, 0},
        {L"$", false, false, true, 0, 0}, {L"+", false, false, true, 0, 0},
        {L"nothing_like_it", false, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        CString name = Name();
        if (c.upper) name.MakeUpper();
        const CString entry = c.withName ? CString(c.mark) + name : CString(c.mark);
        page.programs = {entry};
        page.gpu = c.gpu;
        int cpu = 0, gpu = 0;
        const int total = Find(cpu, gpu);
        EXPECT_EQ(builder->m_pCpuTargets->m_iCount, c.cpuRows) << entry.GetString() << " gpu " << c.gpu;
        EXPECT_EQ(builder->m_pGpuTargets->m_iCount, c.gpuRows) << entry.GetString() << " gpu " << c.gpu;
        EXPECT_EQ(total, c.cpuRows + c.gpuRows) << entry.GetString();
        if (c.cpuRows) {
            EXPECT_EQ(builder->m_pCpuTargets->m_iPid[0], helper.pid());
        }
    }
}

TEST_F(TargetBuilder, ShorterNameCoversLongerOne) {
    page.programs = {Name()};
    // The program name is contained in the first application name, so that longer name adds no
    // row. The "#" name is skipped, which leaves one row.
    SetApplications({Name(L"", L".e"), Name(L"#", L".exe")});  // contained, and left out
    int cpu = 0, gpu = 0;
    Find(cpu, gpu);
    EXPECT_EQ(builder->m_pCpuTargets->m_iCount, 1);

    // This program name contains the application name, so the shorter application name is searched
    // instead and finds the helper.
    page.programs = {Name(L"", L".exe_gpu")};  // replaced by the application name
    SetApplications({Name()});
    Find(cpu, gpu);
    EXPECT_EQ(builder->m_pCpuTargets->m_iCount, 1);

    page.programs = {};
    // Neither name contains the other, so both are searched and the same process is added twice.
    SetApplications({Name().Left(8), Name().Mid(2) + L".exe"});  // two names, one process: two rows
    Find(cpu, gpu);
    EXPECT_EQ(builder->m_pCpuTargets->m_iCount, 2);
}

TEST_F(TargetBuilder, RescanLimitsDifferByMode) {
    theApp.m_iCpuPercentage = 5;
    CString text;
    // At a CPU percentage of 5, below 6, every rule-mode build asks the page to rescan.
    for (int i = 0; i < 3; ++i) builder->BuildRuleTargets(text);
    EXPECT_EQ(page.rescans, 3);  // below 6: every rule build rescans
    page.rescans = 0;
    for (int i = 0; i < 3; ++i) builder->BuildApplicationTargets(text);
    EXPECT_EQ(page.rescans, 0);  // 5 is not below 4
    theApp.m_iCpuPercentage = 50;
    // The counter is zeroed so the 16-build cycle starts fresh: 32 builds give exactly 2 rescans.
    builder->m_iRescanCounter = 0;
    for (int i = 0; i < 32; ++i) builder->BuildApplicationTargets(text);
    EXPECT_EQ(page.rescans, 2);  // every 16th build
    // A lowest GPU percentage below 4 makes the very next application build rescan, off the
    // 16-build cycle.
    theApp.m_iGpuPercentageLowest = 3;
    builder->BuildApplicationTargets(text);
    EXPECT_EQ(page.rescans, 3);
}

// Shows the scan's threshold: 5 counts as busy and 4 does not. The program's own process is left
// out even at 90. The helper is already a target by name, so it is not added twice but has its
// idle flag set in the scan.
TEST_F(TargetBuilder, RuleModeAddsBusyScannedProcesses) {
    CProcessList scan(1);
    scan.Add(helper.pid(), 2, -1, Name(L"", L".exe"), 0);
    scan.m_iCpuTimeUsed[0] = 50;  // already a target by name
    scan.Add(424242, 3, -1, L"busy5.exe", 0);
    scan.m_iCpuTimeUsed[1] = 5;
    scan.Add(434343, 3, -1, L"busy4.exe", 0);
    scan.m_iCpuTimeUsed[2] = 4;
    scan.Add(int(GetCurrentProcessId()), 3, -1, L"kv_tests_throttle.exe", 0);
    scan.m_iCpuTimeUsed[3] = 90;
    page.scan = &scan;
    page.programs = {Name()};
    CString text;
    EXPECT_EQ(builder->BuildRuleTargets(text), 2);
    ASSERT_EQ(builder->m_pCpuTargets->m_iCount, 2);
    EXPECT_EQ(builder->m_pCpuTargets->m_iPid[1], 424242);
    EXPECT_EQ(scan.m_bIdle[0], 1);
    // The added process appears in the report text with its percentage.
    EXPECT_GE(text.Find(L"5%: "), 0);
    EXPECT_TRUE(page.active);
}

TEST_F(TargetBuilder, EmptyBuildUnchecksActive) {
    page.programs = {L"nothing_like_it"};
    CString text;
    EXPECT_EQ(builder->BuildApplicationTargets(text), 0);
    EXPECT_FALSE(page.active);
}

// With two devices, rows holding -1 get indexes in rotation (0, then 1, then 0), while row b keeps
// its 1. The call returns false here; a row holding -11 makes it return true.
TEST_F(TargetBuilder, GpuIndexesInRotation) {
    CProcessList gpu(2);
    gpu.Add(1, 0, -1, L"a", 0);
    gpu.Add(2, 0, 1, L"b", 0);
    gpu.Add(3, 0, -1, L"c", 0);
    gpu.Add(4, 0, -1, L"d", 0);
    EXPECT_FALSE(builder->AssignGpuIndexes(&gpu));
    EXPECT_EQ(gpu.m_iGpu[0], 0);
    EXPECT_EQ(gpu.m_iGpu[1], 1);  // kept
    EXPECT_EQ(gpu.m_iGpu[2], 1);
    EXPECT_EQ(gpu.m_iGpu[3], 0);
    gpu.m_iGpu[0] = -11;
    EXPECT_TRUE(builder->AssignGpuIndexes(&gpu));
}

// The helper's only row has slot 0. Regulator 0 gets it and is active, while regulator 1 still
// gets a list, empty and inactive.
TEST_F(TargetBuilder, HandOverToRegulatorsBySlot) {
    CThreadRegulatorCPU r0, r1;  // not started: the hand-over only fills their pending lists
    theApp.m_pThreadRegulatorCpu[0] = &r0;
    theApp.m_pThreadRegulatorCpu[1] = &r1;
    page.programs = {Name()};
    CString text;
    builder->BuildApplicationTargets(text);
    int ids[5001], n = 0;
    ASSERT_TRUE(r0.m_handOver.TakeOver(ids, n));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ids[0], helper.pid());
    EXPECT_TRUE(r0.m_handOver.m_bActive);
    ASSERT_TRUE(r1.m_handOver.TakeOver(ids, n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(r1.m_handOver.m_bActive);
}

namespace {
// Records the first two units of each driver command's code. Every call succeeds, with a reply
// starting '3' and a returned length of 4.
class Recorder : public IDriverTransport {
public:
    std::vector<std::wstring> codes;
    bool Control(const SensorCommand& c, WCHAR* reply, DWORD, DWORD* returned) override {
        codes.push_back(std::wstring{c.units[0], c.units[1]});
        reply[0] = L'3';
        *returned = 4;
        return true;
    }
};
}  // namespace

// The global driver pointer is saved here and put back at the end of the test, so later tests keep
// the original driver.
TEST_F(TargetBuilder, DriverModeHandOver) {
    Recorder rec;
    CSystemDriver driver(&rec);
    CSystemDriver* saved = theApp.m_pSystemDriver;
    theApp.m_pSystemDriver = &driver;
    theApp.m_bDriverRegulates = true;
    page.gpu = true;
    page.programs = {Name(L"+")};
    CString text;
    builder->BuildApplicationTargets(text);
    EXPECT_EQ(rec.codes, (std::vector<std::wstring>{L"R1", L"R2", L"R3", L"R4"}));
    rec.codes.clear();
    page.programs = {L"nothing_like_it"};
    // Active is ticked again so the empty build takes its unticking path, which sends only R3 and
    // R5.
    page.active = true;
    builder->BuildApplicationTargets(text);  // empty: the driver's table stays, throttling stops
    EXPECT_EQ(rec.codes, (std::vector<std::wstring>{L"R3", L"R5"}));
    theApp.m_pSystemDriver = saved;
}
