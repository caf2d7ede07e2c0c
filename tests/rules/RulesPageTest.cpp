// The Rules page as a real window under Xvfb: its profile keys, the add, remove and
// build buttons, the idle-program test, the scan hand-over, the running-process view,
// and a typed rule that makes a real regulator suspend a busy helper the scanner found.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "framework/App.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "tests/rules/RulesSupport.h"
#include "tests/common/BusyProcess.h"
#include "tests/common/PageInSheet.h"
#include "throttle/DlgGeneral.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/Rule.h"
#include "throttle/ThreadProcess.h"
#include "throttle/resource_rules.h"
#include "throttle/resource_throttle.h"
#include "controls/ListBoxColor.h"

#include <functional>
#include <memory>
#include <string>

namespace {

const wchar_t* R = L"rules";

using kvtest::Pump;

bool NoGpu() { return false; }

CString Key(wchar_t letter) { return CString(L"rulename-") + CString(letter, 1); }

class RulesPage : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        g_pfnGpuPresent = &NoGpu;
        theApp.m_iCpuThreads = 1;
        theApp.m_iGpuThreads = 1;
    }
    void TearDown() override {
        theApp.m_pDlgGeneral = nullptr;
        theApp.m_pDlgPrograms = nullptr;
        page.Close();
        programs.reset();
        theApp.m_pTemperature = nullptr;
        store.reset();
        theApp.m_bExitThreads = false;  // a Programs page's destructor sets it
        kvtest::RemoveTestProfile();
    }
    void Open() {
        ASSERT_TRUE(page.Open());
        page->KillTimer(CDlgGeneral::kTimerId);  // ticks are driven by hand
        theApp.m_pDlgGeneral = page.get();
        Pump();
    }
    // The temperature store the pages read, made on first use with nothing read yet.
    CTemperature& Store() {
        if (!store) {
            store = std::make_unique<CTemperature>(TemperatureSurroundings{});
            theApp.m_pTemperature = store.get();
        }
        return *store;
    }
    // The Programs page beside the Rules page, their timers stopped: control ticks are
    // driven by hand.
    void OpenWithPrograms() {
        Store();
        page.Make();
        programs = std::make_unique<CDlgPrograms>();
        ASSERT_TRUE(page.OpenBehind(programs.get()));
        page->KillTimer(CDlgGeneral::kTimerId);
        programs->KillTimer(4);
        theApp.m_pDlgGeneral = page.get();
        theApp.m_pDlgPrograms = programs.get();
    }
    // One control tick, then the Rules page's tick that colours the lines.
    void Tick() {
        programs->SendMessage(WM_TIMER, 4);
        programs->KillTimer(4);
        page->m_iHiddenTicks = 61;
        page->SendMessage(WM_TIMER, CDlgGeneral::kTimerId);
    }
    COLORREF Colour(int line) { return page->m_pRuleList->m_colRow[line]; }
    int Lines() { return page->m_pRuleList->GetCount(); }
    CString Line(int i) {
        CString s;
        page->m_pRuleList->GetText(i, s);
        return s;
    }
    void Type(const wchar_t* line) { page->SetDlgItemText(IDC_RULES_EDIT, line); }
    void Click(int id) { page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(page->GetDlgItem(id))); }

    rulestest::Texts texts;
    rulestest::Boxes boxes;
    kvtest::PageInSheet<CDlgGeneral> page;
    std::unique_ptr<CDlgPrograms> programs;
    std::unique_ptr<CTemperature> store;
};

// The line colours: no condition, condition holds, action taken.
const COLORREF kIdle = RGB(0, 0, 255), kHolds = RGB(174, 174, 0), kActed = RGB(255, 0, 0);

}  // namespace

TEST_F(RulesPage, LoadClosesGapsAndSaveWritesAllTwentyKeys) {
    theApp.WriteProfileString(R, Key(L'b'), L"if cpu temperature > 70 throttle");
    theApp.WriteProfileString(R, Key(L'e'), L"if time 23:12 email");
    Open();
    ASSERT_EQ(Lines(), 2);
    EXPECT_EQ(Line(0), L"if cpu temperature > 70 throttle");
    EXPECT_EQ(page->m_pRule->m_iRules, 2);
    page->SaveRules();
    EXPECT_EQ(theApp.GetProfileString(R, Key(L'a'), L"-"), L"if cpu temperature > 70 throttle");
    EXPECT_EQ(theApp.GetProfileString(R, Key(L'b'), L"-"), L"if time 23:12 email");
    for (wchar_t c = L'c'; c <= L't'; ++c) EXPECT_EQ(theApp.GetProfileString(R, Key(c), L"-"), L"") << char(c);
}

TEST_F(RulesPage, AStoredLineThatNoLongerParsesStopsTheParseWithItsMessage) {
    theApp.WriteProfileString(R, Key(L'a'), L"if cpu temperature > 70 email");
    theApp.WriteProfileString(R, Key(L'b'), L"if cpu temperature > 70");
    theApp.WriteProfileString(R, Key(L'c'), L"if gpu temperature > 80 sound");
    Open();
    EXPECT_EQ(Lines(), 3);
    EXPECT_EQ(page->m_pRule->m_iRules, 1);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], L"Missing: throttle , email , shutdown");
}

TEST_F(RulesPage, AddRefusesBadLinesDuplicatesAndATwentyFirst) {
    Open();
    Type(L"if cpu temperature > 70");
    Click(IDC_RULES_ADD);
    EXPECT_EQ(Lines(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(page->GetDlgItemText(IDC_RULES_EDIT), L"if cpu temperature > 70");  // left for mending

    Type(L"if cpu temperature > 70 throttle");
    Click(IDC_RULES_ADD);
    EXPECT_EQ(page->GetDlgItemText(IDC_RULES_EDIT), L"");
    Type(L"If CPU temperature > 70 throttle");
    Click(IDC_RULES_ADD);
    EXPECT_EQ(Lines(), 1);
    EXPECT_EQ(page->m_pRule->m_iRules, 1);
    EXPECT_EQ(theApp.GetProfileString(R, Key(L'a'), L"-"), L"if cpu temperature > 70 throttle");

    for (int i = 1; i < 20; ++i) {
        Type((L"if cpu temperature > " + std::to_wstring(60 + i) + L" email").c_str());
        Click(IDC_RULES_ADD);
    }
    EXPECT_EQ(Lines(), 20);
    boxes.Shown().clear();
    Type(L"if gpu temperature > 90 email");
    Click(IDC_RULES_ADD);
    EXPECT_EQ(Lines(), 20);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], L"ListMax");
    EXPECT_EQ(page->GetDlgItemText(IDC_RULES_EDIT), L"");

    // Remove puts the line back into the edit and parses the rest afresh.
    page->m_pRule->m_bFired[1] = 1;
    page->m_pRuleList->SetCurSel(0);
    Click(IDC_RULES_REMOVE);
    EXPECT_EQ(page->GetDlgItemText(IDC_RULES_EDIT), L"if cpu temperature > 70 throttle");
    EXPECT_EQ(Lines(), 19);
    EXPECT_EQ(page->m_pRule->m_iRules, 19);
    EXPECT_EQ(page->m_pRule->m_bFired[0], 0);
    EXPECT_EQ(theApp.GetProfileString(R, Key(L't'), L"-"), L"");
}

TEST_F(RulesPage, BuilderMakesTemperatureRulesAndTheComparisonFollowsTheAction) {
    Open();
    auto select = [&](int id, int entry) {
        page->SendDlgItemMessage(id, CB_SETCURSEL, WPARAM(entry));
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(page->GetDlgItem(id)));
    };
    auto compareEnabled = [&]() { return ::IsWindowEnabled(page->GetDlgItem(IDC_RULES_COMPARE)) != FALSE; };
    EXPECT_FALSE(compareEnabled());

    Click(IDC_RULES_BUILD);  // value edit empty: no number
    EXPECT_EQ(Lines(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], L"Missing or zero value.");

    select(IDC_RULES_ACTION, 2);  // email
    EXPECT_TRUE(compareEnabled());
    select(IDC_RULES_COMPARE, 1);
    select(IDC_RULES_KIND, 1);
    page->SetDlgItemText(IDC_RULES_VALUE, L"40");
    Click(IDC_RULES_BUILD);
    ASSERT_EQ(Lines(), 1);
    EXPECT_EQ(Line(0), L"if gpu temperature < 40 email");

    select(IDC_RULES_ACTION, 3);  // shutdown may also go with "<"
    EXPECT_TRUE(compareEnabled());
    Click(IDC_RULES_BUILD);
    ASSERT_EQ(Lines(), 2);
    EXPECT_EQ(Line(1), L"if gpu temperature < 40 shutdown");

    select(IDC_RULES_ACTION, 1);  // sound: ">" only
    EXPECT_FALSE(compareEnabled());
    EXPECT_EQ(page->SendDlgItemMessage(IDC_RULES_COMPARE, CB_GETCURSEL), 0);
    Click(IDC_RULES_BUILD);
    ASSERT_EQ(Lines(), 3);
    EXPECT_EQ(Line(2), L"if gpu temperature > 40 sound");
}

TEST_F(RulesPage, IdleProgramsMatchTheLastScan) {
    Open();
    page->m_pListShown->Add(10, 1, -1, L"game.exe", 0);
    page->m_pListShown->Add(11, 1, -1, L"render.exe", 0);
    const struct {
        const wchar_t* list;
        bool match;
    } cases[] = {
        {L"game.exe;;render", true}, {L"x.exe;;render", false}, {L"nothing;render", true},
        {L"g", false},               {L"", false},               {L"Game", false},
        {L"me.e", true},             {L";game.exe", false},      {L"zzz;zz;game", true},
    };
    for (const auto& c : cases) {
        page->SendMessage(UWM_IDLE_PROGRAMS, WPARAM(c.list), 0);
        EXPECT_EQ(page->MatchIdlePrograms(), c.match) << c.list;
    }
}

TEST_F(RulesPage, ScanAnswerSwapsTheListsAndFeedsTheView) {
    Open();
    CDlgGeneralFloat floater;
    ASSERT_TRUE(floater.Create(CDlgGeneralFloat::IDD, nullptr));
    theApp.m_pDlgGeneralFloat = &floater;
    CProcessList* scanned = page->m_pListScan;
    scanned->Add(42, 3, -1, L"a_rather_long_program_name.exe", 1);
    scanned->m_iCpuTimeUsed[0] = 130;
    page->m_bScanPending = 1;
    page->SendMessage(UWM_SCAN_DONE, 130, 0);
    EXPECT_EQ(page->m_pListShown, scanned);
    EXPECT_EQ(page->m_pListScan->m_iCount, 0);
    EXPECT_EQ(page->m_iScanCpuTotal, 130);
    EXPECT_EQ(LastScanCpuTotal(), 130);
    EXPECT_EQ(LastProcessScan(), scanned);
    EXPECT_EQ(page->m_bScanPending, 0);
    const CProcessList& view = *floater.m_wndGeneral.m_pList;
    ASSERT_EQ(view.m_iCount, 1);
    EXPECT_EQ(view.m_strName[0], L"a_rather_long_progra");
    EXPECT_EQ(view.m_iCpuTimeUsed[0], 130);
    EXPECT_EQ(view.m_bIdle[0], 1);
    EXPECT_EQ(CWndGeneral::RowsPerColumn(330), 16);

    // The usage bar: 130 units fill it and outline it red; 1 unit draws no bar.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 80, 20);
    SelectObject(dc, bmp);
    RECT all{0, 0, 80, 20};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    CWndGeneral::DrawUsageBar(dc, 0, 0, 130);
    EXPECT_EQ(GetPixel(dc, 20, 7), RGB(0, 0, 255));   // inside the bar
    EXPECT_EQ(GetPixel(dc, 50, 7), RGB(0, 0, 255));   // w = 50: the bar ends at 52
    EXPECT_EQ(GetPixel(dc, 51, 7), RGB(255, 0, 0));   // red outline, more than one processor
    EXPECT_EQ(GetPixel(dc, 1, 7), RGB(255, 0, 0));
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    CWndGeneral::DrawUsageBar(dc, 0, 0, 1);
    EXPECT_EQ(GetPixel(dc, 20, 7), RGB(180, 180, 180));  // only the grey frame
    DeleteDC(dc);
    DeleteObject(bmp);
    ReleaseDC(nullptr, screen);
    theApp.m_pDlgGeneralFloat = nullptr;
}

TEST_F(RulesPage, TypedThrottleRuleSuspendsTheBusyHelperTheScannerFoundAndCoolingFreesIt) {
    BusyHelper busy(1);
    ASSERT_TRUE(busy.ok());
    ASSERT_TRUE(busy.WaitBusy());  // the regulator only takes threads that have used enough time
    theApp.WriteProfileInt(L"settings", L"autoactive", 1);
    theApp.WriteProfileString(L"settings", L"temperature", L"60");
    theApp.m_dCpuRegulator = 100.0;
    theApp.m_iCpuPercentage = 100;
    Store().m_iHottestCpu = 50;
    theApp.m_bExitThreads = false;
    CThreadRegulatorCPU* regulator = AfxBeginThread<CThreadRegulatorCPU>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(regulator);
    regulator->m_bAutoDelete = false;
    regulator->m_iIndex = 0;
    theApp.m_pThreadRegulatorCpu[0] = regulator;
    regulator->ResumeThread();
    CThreadProcess* scanner = AfxBeginThread<CThreadProcess>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(scanner);
    scanner->m_bAutoDelete = false;
    scanner->ResumeThread();
    theApp.m_pThreadProcess = scanner;
    kvtest::AtExit stop([&] {
        theApp.m_bExitThreads = true;
        EXPECT_EQ(WaitForSingleObject(regulator->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
        delete regulator;
        theApp.m_pThreadRegulatorCpu[0] = nullptr;
        scanner->PostThreadMessage(UWM_THREAD_QUIT, 0, 0);
        EXPECT_EQ(WaitForSingleObject(scanner->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
        delete scanner;
        theApp.m_pThreadProcess = nullptr;
        theApp.m_pDlgPrograms = nullptr;
        theApp.m_pDlgGeneral = nullptr;
        page.Close();
        programs.reset();
        theApp.m_iCpuPercentage = 0;
        theApp.m_dCpuRegulator = 0.0;
    });

    ASSERT_NO_FATAL_FAILURE(OpenWithPrograms());
    ASSERT_TRUE(page->GetSafeHwnd());

    Type(L"if cpu temperature > 70 throttle");
    Click(IDC_RULES_ADD);
    ASSERT_EQ(page->m_pRule->m_iRules, 1);

    // Scans until the helper shows up busy in the last finished scan, as the control
    // loop's rule targets need it: a busy machine may give it less in one scan's window.
    int row = -1;
    const ULONGLONG until = GetTickCount64() + kvtest::kWaitMs;
    while (row < 0 && GetTickCount64() < until) {
        page->m_iHiddenTicks = 61;
        page->OnTimer(CDlgGeneral::kTimerId);
        ASSERT_EQ(page->m_bScanPending, 1);
        ASSERT_TRUE(kvtest::WaitFor([&] {
            Pump();
            return !page->m_bScanPending;
        }));
        const CProcessList& shown = *page->m_pListShown;
        for (int r = 0; r < shown.m_iCount; ++r)
            if (shown.m_iPid[r] == busy.pid() && shown.m_iCpuTimeUsed[r] > 4) row = r;
    }
    ASSERT_GE(row, 0) << "no scan found the helper busy";
    EXPECT_EQ(busy.HeldThreads(), 0);

    // Control-loop ticks with the core at 80: the rule holds, the loop rebuilds its
    // targets from the scan, the run percentage falls and the regulator suspends the
    // helper's threads.
    // The loop counts ticks and the regulator real time, and a busy machine stretches
    // one against the other: the ticks go on until the condition holds, and give up
    // only after both 300 ticks and 90 s.
    auto tickUntil = [&](const std::function<bool()>& done) {
        const ULONGLONG until = GetTickCount64() + 90000;
        for (int i = 0; i < 300 || GetTickCount64() < until; ++i) {
            programs->OnTimer(4);
            programs->KillTimer(4);
            Pump();
            if (done()) return true;
            Sleep(100);
        }
        return false;
    };
    store->m_iHottestCpu = 80;
    EXPECT_TRUE(tickUntil([&] {
        return programs->m_bRuleThrottle && theApp.m_iCpuPercentage.load() < 50 && busy.HeldThreads() > 0;
    })) << "rule " << int(programs->m_bRuleThrottle) << ", run " << theApp.m_iCpuPercentage.load() << " %";
    EXPECT_EQ(page->m_pRule->m_bMarked[0], 1);

    // The core cools: the rule lets go, the percentage climbs back and the regulator
    // holds none of the helper's threads any more.
    store->m_iHottestCpu = 40;
    int free = 0;
    EXPECT_TRUE(tickUntil([&] {
        free = busy.HeldThreads() == 0 ? free + 1 : 0;
        return !programs->m_bRuleThrottle && free >= 10;
    })) << "rule " << int(programs->m_bRuleThrottle) << ", run " << theApp.m_iCpuPercentage.load() << " %";
}

// A missing reading is not a cold one: before the first core reading, and without a
// graphics card, the control loop's ticks make no temperature rule hold.
TEST_F(RulesPage, NoReadingMakesNoTemperatureRuleHold) {
    theApp.WriteProfileString(R, Key(L'a'), L"if cpu temperature < 40 email");
    theApp.WriteProfileString(R, Key(L'b'), L"if gpu temperature < 40 shutdown");
    theApp.WriteProfileString(R, Key(L'c'), L"if cpu temperature > 70 throttle");
    ASSERT_NO_FATAL_FAILURE(OpenWithPrograms());
    ASSERT_EQ(page->m_pRule->m_iRules, 3);

    for (int i = 0; i < 3; ++i) Tick();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Colour(i), kIdle) << "rule " << i;

    store->m_iHottestCpu = 30;  // the first reading
    Tick();
    EXPECT_EQ(Colour(0), kHolds);
    EXPECT_EQ(Colour(1), kIdle) << "still no graphics card";
    EXPECT_EQ(Colour(2), kIdle);
}

// Nor does a missing reading count as a fall below the reset: once-only actions that
// have acted stay spent while the reading is gone and when it comes back hot.
TEST_F(RulesPage, AMissingReadingDoesNotArmASpentActionAgain) {
    theApp.WriteProfileString(R, Key(L'a'), L"if cpu temperature > 70 email reset 60");
    theApp.WriteProfileString(R, Key(L'b'), L"if cpu temperature > 70 sound");
    ASSERT_NO_FATAL_FAILURE(OpenWithPrograms());
    ASSERT_EQ(page->m_pRule->m_iRules, 2);
    rulestest::ScriptedSurroundings world;  // records the mails and alarms, holds the clock
    page->m_pRule->m_pSurroundings = &world;
    auto ticks = [&](int n, int hottest) {
        store->m_iHottestCpu = hottest;
        for (int i = 0; i < n; ++i) Tick();
    };

    ticks(61, 75);
    ASSERT_EQ(world.mails.size(), 1u);
    ASSERT_EQ(world.alarms, 1);

    ticks(3, -1);  // the reading is lost
    EXPECT_EQ(Colour(0), kActed);
    EXPECT_EQ(Colour(1), kActed);
    ticks(61, 75);
    EXPECT_EQ(world.mails.size(), 1u);
    EXPECT_EQ(world.alarms, 1);

    // A real fall to the reset values arms both again.
    ticks(1, 60);
    ticks(61, 75);
    EXPECT_EQ(world.mails.size(), 2u);
    EXPECT_EQ(world.alarms, 2);
}

TEST_F(RulesPage, HiddenProgramScansOnceAMinuteAndNeverTwiceAtOnce) {
    Open();
    // A scanner whose queue is this thread's: the requests are counted here.
    CThreadProcess scanner;
    scanner.m_bAutoDelete = false;
    scanner.m_nThreadID = GetCurrentThreadId();
    theApp.m_pThreadProcess = &scanner;
    auto requests = [] {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, HWND(-1), UWM_SCAN_PROCESSES, UWM_SCAN_PROCESSES, PM_REMOVE)) ++n;
        return n;
    };
    requests();

    // The main window is hidden (there is none) and no throttle rule holds: the first
    // tick scans, then one tick in 61.
    page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 1);
    page->SendMessage(UWM_SCAN_DONE, 0, 0);
    for (int i = 0; i < 60; ++i) page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 0);
    page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 1);

    // While a scan is outstanding no second request goes out, however often it ticks.
    page->m_iHiddenTicks = 61;
    for (int i = 0; i < 200; ++i) page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(page->m_bScanPending, 1);
    page->SendMessage(UWM_SCAN_DONE, 0, 0);

    // A holding throttle rule scans every second even while hidden.
    CDlgPrograms programs;
    programs.m_bRuleThrottle = 1;
    theApp.m_pDlgPrograms = &programs;
    page->m_iHiddenTicks = 0;
    page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 1);
    page->SendMessage(UWM_SCAN_DONE, 0, 0);
    page->OnTimer(CDlgGeneral::kTimerId);
    EXPECT_EQ(requests(), 1);
    theApp.m_pDlgPrograms = nullptr;
    theApp.m_pThreadProcess = nullptr;
    scanner.m_nThreadID = 0;
}
