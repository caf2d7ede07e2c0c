// The Programs page as a real window under Xvfb: its fields, profile keys, program
// list, unit switch and the control loop's tick with the periodic rebuild.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "tests/common/ScopedAppState.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "tests/common/PageInSheet.h"
#include "gridwire/Gridwire.h"
#include "throttle/Boinc.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t* S = L"settings";

using kvtest::Pump;

bool NoGpu() { return false; }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The custom-draw notifications that a list sends its page, with the page's answers,
// as a thread hook sees them on their way back to the list.
struct CustomDrawSeen {
    DWORD stage;
    LPARAM itemData;
    LRESULT answer;
};
std::vector<CustomDrawSeen> g_customDraws;
HWND g_drawingPage = nullptr;
HWND g_drawingList = nullptr;

LRESULT CALLBACK RecordCustomDraw(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && m->message == WM_NOTIFY && m->hwnd == g_drawingPage) {
        const auto* cd = reinterpret_cast<const NMLVCUSTOMDRAW*>(m->lParam);
        if (cd->nmcd.hdr.hwndFrom == g_drawingList && cd->nmcd.hdr.code == UINT(NM_CUSTOMDRAW))
            g_customDraws.push_back({cd->nmcd.dwDrawStage, cd->nmcd.lItemlParam, m->lResult});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The page in a sheet of its own, over a fresh profile.
class ProgramsPage : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        g_pfnGpuPresent = &NoGpu;
        theApp.m_iCpuThreads = 1;
        theApp.m_iGpuThreads = 1;
        theApp.m_dCpuRegulator = 0.0;
        theApp.m_iCpuPercentage = 0;
        temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
        theApp.m_pTemperature = temperature.get();
    }
    void TearDown() override {
        page.Close();
        kvtest::RemoveTestProfile();
    }
    void Open() {
        ASSERT_TRUE(page.Open());
        // The tests drive the control loop by hand: the page's own timer would tick
        // between Open and the first OnTimer on a busy machine.
        page->KillTimer(4);
        page->m_bTimerSet = 1;
        Pump();
    }
    CString Text(int id) { return page->GetDlgItemText(id); }
    // A control's rectangle in the page's client coordinates.
    RECT Place(int id) {
        RECT r = {};
        ::GetWindowRect(page->GetDlgItem(id), &r);
        ::MapWindowPoints(nullptr, page->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    bool Shown(int id) { return ::IsWindowVisible(page->GetDlgItem(id)) != FALSE; }
    void Click(int id) { ::SendMessageW(page->GetDlgItem(id), BM_CLICK, 0, 0); }
    // Resizes the page's window, which sends it a real WM_SIZE.
    void Resize(int cx, int cy) {
        ::SetWindowPos(page->m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void Type(int id, const wchar_t* text) { page->SetDlgItemText(id, text); }
    CString Profile(const wchar_t* key) { return theApp.GetProfileString(S, key, L"<none>"); }

    kvtest::ScopedAppState appState;  // made first, so it puts theApp back last
    std::unique_ptr<CTemperature> temperature;
    kvtest::PageInSheet<CDlgPrograms> page;
};

}  // namespace

TEST_F(ProgramsPage, StartsFromTheProfileAndCorrectsLimits) {
    theApp.WriteProfileString(S, L"dutymin", L"-5");
    theApp.WriteProfileString(S, L"dutymax", L"150");
    theApp.WriteProfileString(S, L"temperature", L"70");
    theApp.WriteProfileString(S, L"temperature_gpu", L"70; 80");
    theApp.WriteProfileInt(L"column", L"program_column_c", 10);
    Open();
    EXPECT_EQ(theApp.m_iCpuPercentageMin, 100);
    EXPECT_EQ(theApp.m_iCpuPercentageMax, 100);
    EXPECT_EQ(Profile(L"dutymin"), L"-5");  // the typed text stays
    EXPECT_EQ(page->m_iCpuTarget, 70);
    EXPECT_EQ(page->m_iGpuTargetCount, 2);
    EXPECT_EQ(Text(IDC_PROGRAMS_SET_GPU), L"70;80");
    EXPECT_EQ(Profile(L"temperature_gpu"), L"70;80");
    EXPECT_EQ(page->m_iColumnWidth[2], 30);
    EXPECT_EQ(page->m_iColumnWidth[8], 260);

    Type(IDC_PROGRAMS_MAX_CPU, L"");
    EXPECT_EQ(theApp.m_iCpuPercentageMax, 1);
    Type(IDC_PROGRAMS_MAX_CPU, L"55");
    EXPECT_EQ(theApp.m_iCpuPercentageMax, 55);
    EXPECT_EQ(page->m_iDutyMax, 55);
    EXPECT_EQ(Profile(L"dutymax"), L"55");
    Type(IDC_PROGRAMS_SET_GPU, L"abc");  // no number: the old targets stay, count 0
    EXPECT_EQ(page->m_iGpuTargetCount, 0);
    EXPECT_EQ(page->m_iGpuTarget[1], 80);
    EXPECT_EQ(Profile(L"temperature_gpu"), L"");
}

TEST_F(ProgramsPage, ProgramListAddsRemovesAndStores) {
    Open();
    Type(IDC_PROGRAMS_NAME, L"  Einstein ");
    page->OnAddProgram();
    EXPECT_EQ(page->m_listPrograms.GetCount(), 1);
    EXPECT_EQ(Profile(L"process-a"), L"Einstein");
    EXPECT_EQ(Text(IDC_PROGRAMS_NAME), L"");
    Type(IDC_PROGRAMS_NAME, L"EIN");  // an item begins with it, in any case
    page->OnAddProgram();
    EXPECT_EQ(page->m_listPrograms.GetCount(), 1);
    theApp.WriteProfileString(S, L"process-t", L"marker");
    Type(IDC_PROGRAMS_NAME, L"   ");
    page->OnAddProgram();  // blanks only: nothing added, nothing saved
    EXPECT_EQ(Profile(L"process-t"), L"marker");
    page->m_listPrograms.SetCurSel(-1);
    page->OnRemoveProgram();  // no selection: all 20 keys written all the same
    EXPECT_EQ(Profile(L"process-t"), L"");
    page->m_listPrograms.SetCurSel(0);
    page->OnRemoveProgram();
    EXPECT_EQ(page->m_listPrograms.GetCount(), 0);
    EXPECT_EQ(Text(IDC_PROGRAMS_NAME), L"Einstein");
    EXPECT_EQ(Profile(L"process-a"), L"");
}

TEST_F(ProgramsPage, UnitSwitchThereAndBack) {
    theApp.WriteProfileString(S, L"temperature_gpu", L"70;80");
    Open();
    page->ConvertTargetsUnit(true);
    temperature->m_bFahrenheit = true;
    EXPECT_EQ(Text(IDC_PROGRAMS_SET_CORE), L"140");
    EXPECT_EQ(Text(IDC_PROGRAMS_SET_GPU), L"158;176");
    EXPECT_EQ(Profile(L"temperature"), L"140");
    page->ConvertTargetsUnit(false);
    temperature->m_bFahrenheit = false;
    EXPECT_EQ(Text(IDC_PROGRAMS_SET_CORE), L"60");
    EXPECT_EQ(Text(IDC_PROGRAMS_SET_GPU), L"70;80");
    EXPECT_EQ(page->m_iGpuTarget[2], 70);
}

TEST_F(ProgramsPage, TickStepsTheLawAndAutoActiveRebuilds) {
    // A program that runs and is found, and one regulator to hand it to.
    BusyProcess busy(1);
    ASSERT_TRUE(busy.ok());
    ASSERT_TRUE(kvtest::WaitFor([&] { return kvtest::ProcessRunning(busy.pid()); }));
    CThreadRegulatorCPU regulator;  // not started: the hand-over fills its pending list
    theApp.m_pThreadRegulatorCpu[0] = &regulator;
    theApp.WriteProfileString(S, L"process-a", busy.name().c_str());
    theApp.WriteProfileInt(S, L"autoactive", 1);
    Open();
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_ACTIVE), UINT(BST_UNCHECKED));

    temperature->m_iHottestCpu = 30;  // 30 below the target of 60
    page->OnTimer(4);
    EXPECT_EQ(theApp.m_iCpuPercentage.load(), 6);
    EXPECT_EQ(Text(IDC_PROGRAMS_CORE), L"30 \u00b0C");
    // No GPU: the period is divided by four, so the first tick (counter 100 > 30) rebuilds.
    EXPECT_EQ(theApp.m_iRebuildCounter, 0);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_ACTIVE), UINT(BST_CHECKED));
    int ids[5001], n = 0;
    ASSERT_TRUE(regulator.m_handOver.TakeOver(ids, n));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ids[0], busy.pid());
    EXPECT_TRUE(regulator.m_handOver.m_bActive);

    // Unticking AutoActive unchecks Active and hands the list over inactive.
    page->CheckDlgButton(IDC_PROGRAMS_AUTO_ACTIVE, BST_UNCHECKED);
    page->OnAutoActive();
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_ACTIVE), UINT(BST_UNCHECKED));
    EXPECT_FALSE(regulator.m_handOver.m_bActive);
    EXPECT_EQ(theApp.GetProfileInt(S, L"autoactive", 9), 0);

    // Hot core: 0.4 per degree down each tick, clamped at the minimum.
    temperature->m_iHottestCpu = 65;
    theApp.m_dCpuRegulator = 50.0;
    for (int i = 0; i < 10; ++i) page->OnTimer(4);
    EXPECT_EQ(theApp.m_iCpuPercentage.load(), 30);
}

// With BOINC found and no program of its own the program-list panel starts hidden, and the
// Expert box shows it. The box's clicks and the page's sizes place the task views.
TEST_F(ProgramsPage, ExpertBoxAndSizingPlaceTheTaskViews) {
    Cboinc boinc;
    theApp.m_pBoinc = &boinc;
    theApp.m_bBoincFound = true;
    Open();
    ASSERT_TRUE(Shown(IDC_PROGRAMS_EXPERT));
    ASSERT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_EXPERT), UINT(BST_UNCHECKED));
    EXPECT_FALSE(Shown(IDC_PROGRAMS_PROGRAM_LIST));
    RECT tab = {};
    ASSERT_TRUE(page.sheet()->GetTabControl()->GetItemRect(0, &tab));
    const int tabHeight = tab.bottom + 10;
    // Both task views fill the page from their corner, less 5 pixels and the tab strip.
    auto expectFilled = [&](int width, int height) {
        for (int id : {IDC_PROGRAMS_TASK_TEXT, IDC_PROGRAMS_TASK_LIST}) {
            const RECT r = Place(id);
            EXPECT_EQ(r.left, page->m_iTaskLeft) << id;
            EXPECT_EQ(r.top, page->m_iTaskTop) << id;
            EXPECT_EQ(r.right, width - 5) << id;
            EXPECT_EQ(r.bottom, height - 5 - tabHeight) << id;
        }
    };
    Resize(900, 640);
    expectFilled(900, 640);

    // Ticked: the panel shows and the text view goes back where the template puts it.
    Click(IDC_PROGRAMS_EXPERT);
    ASSERT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_EXPERT), UINT(BST_CHECKED));
    EXPECT_TRUE(Shown(IDC_PROGRAMS_PROGRAM_LIST));
    EXPECT_TRUE(Shown(IDC_PROGRAMS_ADD));
    const RECT text = Place(IDC_PROGRAMS_TASK_TEXT);
    EXPECT_TRUE(SameRect(text, page->m_rcTaskText));

    // While it stays ticked, sizing the page moves nothing.
    const RECT list = Place(IDC_PROGRAMS_TASK_LIST);
    Resize(1000, 700);
    EXPECT_TRUE(SameRect(Place(IDC_PROGRAMS_TASK_TEXT), text));
    EXPECT_TRUE(SameRect(Place(IDC_PROGRAMS_TASK_LIST), list));

    // Unticked: the panel goes and the views fill the page as its placement has it.
    Click(IDC_PROGRAMS_EXPERT);
    EXPECT_FALSE(Shown(IDC_PROGRAMS_PROGRAM_LIST));
    WINDOWPLACEMENT wp = {};
    ASSERT_TRUE(page->GetWindowPlacement(&wp));
    expectFilled(wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
}

// The task list's own custom-draw notifications, sent while it paints, reach it through the
// page and get its answers: items and cells are drawn with the row colour behind the text.
TEST_F(ProgramsPage, TaskListAnswersItsOwnCustomDraw) {
    Open();
    const COLORREF green = 0x9FFC78;
    RpcTask task;
    task.m_iPid = 4711;
    task.m_iSlot = 2;
    task.m_iCpu = 1;
    task.m_iRunning = 1;
    task.m_dProgress = 50;
    task.m_strProject = "project";
    task.m_strName = "task";
    page->FormatTaskRow(task, 0, green, L"");
    CListCtrlPrograms& list = page->m_listTasks;
    list.ShowWindow(SW_SHOW);

    g_customDraws.clear();
    g_drawingPage = page->m_hWnd;
    g_drawingList = list.m_hWnd;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &RecordCustomDraw, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    UnhookWindowsHookEx(hook);
    auto seen = [](DWORD stage) {
        for (const CustomDrawSeen& s : g_customDraws)
            if (s.stage == stage) return s;
        return CustomDrawSeen{stage, 0, -1};
    };
    EXPECT_EQ(seen(CDDS_PREPAINT).answer, LRESULT(CDRF_NOTIFYSUBITEMDRAW));
    const CustomDrawSeen item = seen(CDDS_ITEMPREPAINT);
    EXPECT_EQ(item.answer, LRESULT(CDRF_NOTIFYSUBITEMDRAW));
    EXPECT_EQ(COLORREF(item.itemData), green);

    // The cell stage, on the same road: the row colour behind the text, the text colour left.
    NMLVCUSTOMDRAW cd = {};
    cd.nmcd.hdr = {list.m_hWnd, IDC_PROGRAMS_TASK_LIST, UINT(NM_CUSTOMDRAW)};
    cd.nmcd.dwDrawStage = CDDS_SUBITEM | CDDS_ITEMPREPAINT;
    cd.nmcd.lItemlParam = LPARAM(green);
    cd.iSubItem = 3;
    EXPECT_EQ(page->SendMessage(WM_NOTIFY, IDC_PROGRAMS_TASK_LIST, LPARAM(&cd)), LRESULT(CDRF_NEWFONT));
    EXPECT_EQ(cd.clrTextBk, green);
    EXPECT_EQ(cd.clrText, CLR_NONE);
    cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
    EXPECT_EQ(page->SendMessage(WM_NOTIFY, IDC_PROGRAMS_TASK_LIST, LPARAM(&cd)), LRESULT(CDRF_DODEFAULT));
}

// Switching the unit reads the CPU target as the control loop does: the whole field.
TEST_F(ProgramsPage, UnitSwitchReadsTheWholeTargetField) {
    Open();
    struct Case {
        const wchar_t* typed;
        bool fromFahrenheit;
        int inForce;  // what the control loop compares with
        const wchar_t* shown;
    } cases[] = {
        {L"0060", false, 60, L"140"},
        {L"   65", false, 65, L"149"},
        {L"1000", false, 1000, L"1832"},
        {L"0212", true, 212, L"100"},
        {L"none", false, 0, L"32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.typed).GetString());
        temperature->m_bFahrenheit = c.fromFahrenheit;
        Type(IDC_PROGRAMS_SET_CORE, c.typed);
        EXPECT_EQ(page->m_iCpuTarget, c.inForce);
        page->ConvertTargetsUnit(!c.fromFahrenheit);
        EXPECT_STREQ(Text(IDC_PROGRAMS_SET_CORE).GetString(), c.shown);
        EXPECT_EQ(page->m_iCpuTarget, int(wcstol(c.shown, nullptr, 10)));
    }
    temperature->m_bFahrenheit = false;
}
