// The notification-area icon and its menu on a real main window under Xvfb. The shell
// behind the icon is scripted: under Xvfb it accepts every icon, and there is no mouse
// to pick a menu entry.
#include <gtest/gtest.h>

#include "app/Shutdown.h"
#include "app/StartupWindows.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "framework/PropertySheet.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Pump.h"
#include "tests/common/BusyProcess.h"
#include "tests/common/FrozenRegulator.h"
#include "throttle/DlgPrograms.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/resource_throttle.h"
#include "ui/AboutDlg.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"
#include "throttle/DlgGeneral.h"
#include "ui/DlgPreference.h"
#include "ui/TrayIcon.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const DWORD kMainStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

void DrainQuit() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The menu texts of the tray as a language file gives them.
struct TrayTexts {
    struct Entry {
        int position;
        const wchar_t* text;
    };
    static constexpr Entry kEntries[] = {
        {TEXT_TOOLBAR_OPEN, L"Open"}, {TEXT_TOOLBAR_GRAPH, L"Graph"}, {TEXT_TOOLBAR_UPDATE, L"Update"},
        {TEXT_TOOLBAR_EXIT, L"Exit"}, {TEXT_TOOLBAR_TIP, L"Kelvane"}, {TEXT_TOOLBAR_ABOUT, L"About"},
        {TEXT_TOOLBAR_BALLOON_ADMINISTRATOR, L"Only an administrator may do this."},
    };
    TrayTexts() {
        for (const Entry& e : kEntries) g_pszTranslation[e.position] = const_cast<wchar_t*>(e.text);
    }
    ~TrayTexts() {
        for (const Entry& e : kEntries) g_pszTranslation[e.position] = nullptr;
    }
};

int IconWidth(HICON icon) {
    ICONINFO ii = {};
    if (!GetIconInfo(icon, &ii)) return 0;
    BITMAP bm = {};
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    return bm.bmWidth;
}

// The colour picture of an icon, row by row from the top.
std::vector<COLORREF> IconPixels(HICON icon, int& width) {
    ICONINFO ii = {};
    std::vector<COLORREF> pixels;
    width = 0;
    if (!GetIconInfo(icon, &ii) || !ii.hbmColor) return pixels;
    BITMAP bm = {};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    width = bm.bmWidth;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> raw(size_t(bm.bmWidth * bm.bmHeight));
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, ii.hbmColor, 0, UINT(bm.bmHeight), raw.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    for (DWORD p : raw) pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return pixels;
}

// "Text" per entry, "-" per separator, "Text[*checked|unchecked]" for a submenu.
std::string MenuTexts(HMENU menu) {
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (i) out += "|";
        MENUITEMINFOW mi = {};
        wchar_t text[64] = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = 64;
        GetMenuItemInfoW(menu, UINT(i), TRUE, &mi);
        if (mi.fType & MFT_SEPARATOR) {
            out += "-";
            continue;
        }
        if (mi.fState & MFS_CHECKED) out += "*";
        out += CStringA(CString(text)).GetString();
        if (mi.hSubMenu) out += "[" + MenuTexts(mi.hSubMenu) + "]";
    }
    return out;
}

// The id of the entry with this text, 0 when the menu has none.
UINT EntryId(HMENU menu, const wchar_t* wanted) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (UINT id = EntryId(sub, wanted)) return id;
        } else if (lstrcmpW(text, wanted) == 0) {
            return GetMenuItemID(menu, i);
        }
    }
    return 0;
}

class ScriptedShell : public CTrayShell {
public:
    BOOL Notify(DWORD message, NOTIFYICONDATAW* data) override {
        const char* names[] = {"add", "modify", "delete"};
        events.push_back(std::to_string(tick) + names[message]);
        if (message == NIM_MODIFY && data->hIcon) lastIconWidth = IconWidth(data->hIcon);
        if (message == NIM_ADD) return addOk;
        if (message == NIM_MODIFY) return modifyOk;
        return TRUE;
    }
    UINT TrackMenu(HMENU menu, HWND) override {
        shownMenu = MenuTexts(menu);
        return pick.empty() ? 0 : EntryId(menu, pick.c_str());
    }
    bool IsAdministrator() override { return admin; }
    bool PromptAdminCredentials() override {
        ++prompts;
        return credentials;
    }
    void ShowRefusal(const wchar_t*) override { ++refusals; }

    // Events since the last call, each "<tick><call>".
    std::vector<std::string> Take() {
        std::vector<std::string> e;
        e.swap(events);
        return e;
    }

    bool addOk = true;
    bool modifyOk = true;
    int tick = 0;
    int lastIconWidth = 0;
    std::vector<std::string> events;
    std::string shownMenu;
    std::wstring pick;
    bool admin = false;
    bool credentials = false;
    int prompts = 0;
    int refusals = 0;
};

// A main window with one page, its timer stopped so that the tests drive its ticks.
struct TrayWindow : testing::Test {
    TrayTexts texts;
    ScriptedShell shell;
    CDlgGeneral rules;
    std::unique_ptr<CDlgMain> main;
    void (*savedAbout)() = g_pfnTrayShowAbout;
    INT_PTR (*savedUpdate)() = g_pfnTrayRunUpdate;

    void SetUp() override {
        if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
    }
    void Open() {
        main = std::make_unique<CDlgMain>(L"Kelvane");
        main->m_pTrayShell = &shell;
        main->InitMembers();
        main->AddPage(&rules);
        ASSERT_TRUE(main->Create(nullptr, kMainStyle, 0));
        main->KillTimer(CDlgMain::kTimerId);
        main->AddTrayIcon();
        main->ShowWindow(SW_SHOW);
        shell.Take();
    }
    void TearDown() override {
        if (main && main->m_hWnd) main->DestroyWindow();
        main.reset();
        kvtest::Pump();
        DrainQuit();
        theApp.m_bExitThreads = false;
        g_pfnTrayShowAbout = savedAbout;
        g_pfnTrayRunUpdate = savedUpdate;
        kvtest::RemoveTestProfile();
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ++shell.tick;
            main->SendMessage(WM_TIMER, CDlgMain::kTimerId);
        }
    }
    // A right click on the icon, with the entry the user picks; the command it posts runs.
    std::string RightClick(const wchar_t* pick = L"") {
        shell.pick = pick;
        main->PostMessage(UWM_TRAY_NOTIFY, CDlgMain::kTrayIconId, WM_RBUTTONDOWN);
        kvtest::Pump();  // the click, and the command it posts while it is handled
        return shell.shownMenu;
    }
};

}  // namespace

// The bars for a table of run percentages, read back from the icon's picture: their
// widths (percentage x 32 / 100), green at exactly 100, blue below, and a black band
// for the GPU without one; the middle rows keep the background picture.
TEST(TrayIcon, BarsShowTheRunPercentages) {
    const COLORREF green = RGB(0, 255, 0), blue = RGB(25, 25, 255), black = RGB(0, 0, 0);
    struct Case {
        int cpu, gpu;
        int cpuWidth, gpuWidth;  // gpuWidth -1: the black band
        COLORREF cpuColor, gpuColor;
    } cases[] = {
        {50, 75, 16, 24, blue, blue}, {99, 100, 31, 32, blue, green}, {100, -1, 32, -1, green, black},
        {0, 3, 0, 0, blue, blue},     {1, 0, 0, 0, blue, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpu << "/" << c.gpu);
        HICON icon = CreateDutyTrayIcon(c.cpu, c.gpu);
        ASSERT_NE(icon, nullptr);
        int width = 0;
        const std::vector<COLORREF> px = IconPixels(icon, width);
        DestroyIcon(icon);
        ASSERT_EQ(width, 32);
        ASSERT_EQ(px.size(), 32u * 32u);
        auto at = [&](int x, int y) { return px[size_t(y * 32 + x)]; };
        for (int y : {0, 6, 11}) {
            for (int x = 0; x < 32; ++x) {
                if (x < c.cpuWidth) EXPECT_EQ(at(x, y), c.cpuColor) << x << "," << y;
                else EXPECT_NE(at(x, y), c.cpuColor) << x << "," << y;
            }
        }
        for (int y : {22, 27, 31}) {
            for (int x = 0; x < 32; ++x) {
                if (c.gpuWidth < 0 || x < c.gpuWidth) EXPECT_EQ(at(x, y), c.gpuColor) << x << "," << y;
                else EXPECT_NE(at(x, y), c.gpuColor) << x << "," << y;
            }
        }
        // Rows 12-21 are the background's: no bar reaches them.
        for (int x = 0; x < 32; ++x) EXPECT_NE(at(x, 16), c.cpuColor) << x;
    }
}

// Both at 100 for more than 1000 ticks: the plain 16 x 16 icon; the first tick below
// brings the bars back. A failed modify marks the icon lost.
TEST_F(TrayWindow, RefreshSwitchesToThePlainIconAfterLongFullRuns) {
    Open();
    main->RefreshTrayIcon(100, 100);
    EXPECT_EQ(main->m_iTrayFullTicks, 1);
    // Skip ahead to the last ticks before the switch.
    main->m_iTrayFullTicks = 998;
    main->RefreshTrayIcon(100, 100);
    main->RefreshTrayIcon(100, 100);
    EXPECT_EQ(shell.lastIconWidth, 32);
    main->RefreshTrayIcon(100, 100);
    EXPECT_EQ(shell.lastIconWidth, 16);
    main->RefreshTrayIcon(99, 100);
    EXPECT_EQ(shell.lastIconWidth, 32);
    EXPECT_EQ(main->m_iTrayFullTicks, 0);
    EXPECT_TRUE(main->TrayIconShown());

    shell.modifyOk = false;
    main->RefreshTrayIcon(50, -1);
    EXPECT_EQ(main->m_bTrayAdded, 0);
    EXPECT_FALSE(main->TrayIconShown());
}

// icon/percentage = 1 keeps the plain icon; the tip still changes, cut to its field.
TEST_F(TrayWindow, PlainIconModeAndTheTip) {
    Open();
    main->m_iTrayIconMode = 1;
    shell.Take();
    main->RefreshTrayIcon(40, 40);
    EXPECT_TRUE(shell.Take().empty());

    main->SetTrayTip(L"CPU: 61 \u00b0C, run 40 %");
    EXPECT_EQ(CString(main->m_nidTray.szTip), CString(L"Kelvane\nCPU: 61 \u00b0C, run 40 %"));
    EXPECT_EQ(shell.Take(), std::vector<std::string>{"0modify"});
    main->SetTrayTip(CString(L'x', 300));
    EXPECT_EQ(lstrlenW(main->m_nidTray.szTip), 127);
}

// While the shell refuses the icon it is removed and added again every 11 seconds;
// the first add that succeeds ends the cycle. Meanwhile the close box cannot hide the
// window, so the program is never out of reach.
TEST_F(TrayWindow, ReAddCycleWhileTheShellRefusesTheIcon) {
    shell.addOk = false;
    Open();
    EXPECT_FALSE(main->TrayIconShown());
    main->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"showdlg", 7), 7);

    Tick(16);
    const std::vector<std::string> cycle = {"2modify", "2delete", "5add", "13modify", "13delete", "16add"};
    EXPECT_EQ(shell.Take(), cycle);
    shell.addOk = true;
    Tick(11);
    EXPECT_EQ(shell.Take(), (std::vector<std::string>{"24modify", "24delete", "27add"}));
    EXPECT_TRUE(main->TrayIconShown());
    Tick(22);
    EXPECT_TRUE(shell.Take().empty());

    main->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"showdlg", 7), 0);
}

// A restarted shell announces itself: the icon is put back 16 and 19 seconds later.
TEST_F(TrayWindow, TaskbarCreatedPutsTheIconBackTwice) {
    Open();
    main->SendMessage(CDlgMain::TaskbarCreatedMessage());
    Tick(25);
    EXPECT_EQ(shell.Take(),
              (std::vector<std::string>{"16modify", "16delete", "16add", "19modify", "19delete", "19add"}));
}

// The short menu of the first minute, the full one after the history, the presets
// submenu only with presets; a left click opens the window.
TEST_F(TrayWindow, MenuEntriesAndClicks) {
    CXml settings;
    settings.m_presetHigh = {70, L"Hot", false};
    settings.m_presetLow = {55, L"Cool", true};
    theApp.m_pSettings = &settings;
    Open();
    theApp.m_pSettings = nullptr;
    EXPECT_EQ(RightClick(), "GPU[Hot|*Cool]|-|Open|-|About|-");
    main->SendMessage(UWM_HISTORY_DONE);
    EXPECT_EQ(RightClick(), "GPU[Hot|*Cool]|-|Open|-|Graph|Graph 2|-|Update|-|About|-|Exit");
    EXPECT_FALSE(main->m_bMenuOpen);

    for (TrayPreset& p : main->m_TrayPreset) p = TrayPreset();
    EXPECT_EQ(RightClick(), "Open|-|Graph|Graph 2|-|Update|-|About|-|Exit");

    main->ShowWindow(SW_HIDE);
    main->PostMessage(UWM_TRAY_NOTIFY, CDlgMain::kTrayIconId, WM_LBUTTONDOWN);
    kvtest::Pump();
    EXPECT_TRUE(main->IsWindowVisible());
}

namespace {
int g_aboutShown = 0;
int g_updateRuns = 0;
CDlgMain* g_updateMain = nullptr;
void CountAbout() { ++g_aboutShown; }
INT_PTR RunUpdate() {
    ++g_updateRuns;
    // A second Update while the dialog runs is ignored, and the main window is hidden.
    EXPECT_FALSE(g_updateMain->IsWindowVisible());
    g_updateMain->SendMessage(UWM_TRAY_UPDATE);
    return IDOK;
}
}  // namespace

// Each entry through the menu: Graph and Graph 2 switch the graph on and show their
// window, About and Update reach their windows, a preset is put in force.
TEST_F(TrayWindow, MenuCommandsOpenWhatTheySay) {
    CXml settings;
    settings.m_presetHigh = {70, L"Hot", false};
    settings.m_presetNormal = {65, L"Normal", false};
    theApp.m_pSettings = &settings;
    std::unique_ptr<CTemperature> temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
    theApp.m_pTemperature = temperature.get();
    CDlgPrograms programs;
    CPropertySheet programsSheet(L"Programs");
    programsSheet.AddPage(&programs);
    ASSERT_TRUE(programsSheet.Create());
    programs.KillTimer(4);
    theApp.m_pDlgPrograms = &programs;
    Open();
    theApp.m_pSettings = nullptr;
    main->SendMessage(UWM_HISTORY_DONE);

    CDlgGraphic graphPage;
    CDlgGraphicScalable graph[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(graph[i].CreateEx(0, nullptr, L"graph", WS_POPUP, 10, 10, 200, 100, nullptr, nullptr));
        theApp.m_pDlgGraphicScalable[i] = &graph[i];
    }
    theApp.m_pDlgGraphic = &graphPage;
    g_pfnTrayShowAbout = &CountAbout;
    g_pfnTrayRunUpdate = &RunUpdate;
    g_updateMain = main.get();

    RightClick(L"Graph 2");
    EXPECT_TRUE(graphPage.m_bEnableGraph);
    EXPECT_TRUE(graph[1].IsWindowVisible());
    EXPECT_FALSE(graph[0].IsWindowVisible());
    RightClick(L"Graph");
    EXPECT_TRUE(graph[0].IsWindowVisible());

    RightClick(L"About");
    EXPECT_EQ(g_aboutShown, 1);
    RightClick(L"Update");
    EXPECT_EQ(g_updateRuns, 1);
    EXPECT_FALSE(main->m_bUpdateOpen);

    RightClick(L"Hot");
    RightClick(L"Normal");
    EXPECT_EQ(RightClick(), "GPU[Hot|*Normal]|-|Open|-|Graph|Graph 2|-|Update|-|About|-|Exit");
    EXPECT_EQ(programs.m_bGpuPreset, 1);
    EXPECT_EQ(programs.m_iGpuPreset, 65);
    EXPECT_FALSE(::IsWindowEnabled(programs.GetDlgItem(IDC_PROGRAMS_SET_GPU)));

    theApp.m_pDlgGraphic = nullptr;
    theApp.m_pDlgGraphicScalable[0] = theApp.m_pDlgGraphicScalable[1] = nullptr;
    theApp.m_pDlgPrograms = nullptr;
    theApp.m_pTemperature = nullptr;
    programsSheet.DestroyWindow();
}

// The About entry opens the program's own About box, modeless from its template: the
// first click creates it, a later one shows the same window again after OK hid it.
TEST_F(TrayWindow, AboutOpensTheOneAboutBox) {
    CAboutDlg about;
    theApp.m_pAboutDlg = &about;
    Open();
    RightClick(L"About");
    ASSERT_NE(about.m_hWnd, nullptr);
    about.KillTimer(CAboutDlg::kTimerId);
    EXPECT_TRUE(about.IsWindowVisible());
    const HWND first = about.m_hWnd;
    about.SendMessage(WM_COMMAND, IDOK);
    EXPECT_FALSE(about.IsWindowVisible());
    RightClick(L"About");
    EXPECT_EQ(about.m_hWnd, first);
    EXPECT_TRUE(about.IsWindowVisible());
    about.DestroyWindow();
    theApp.m_pAboutDlg = nullptr;
}

// With the administrator-only option a standard user is asked for credentials for Open
// and Exit and refused at once for Update; refused credentials keep everything as it was.
TEST_F(TrayWindow, AdministratorOnlyGuardsOpenUpdateAndExit) {
    CDlgPreference preference;
    preference.m_bAdministratorOnly = 1;
    theApp.m_pDlgPreference = &preference;
    g_pfnTrayRunUpdate = &RunUpdate;
    g_updateRuns = 0;
    Open();
    g_updateMain = main.get();
    main->m_bFullMenu = 1;
    main->ShowWindow(SW_HIDE);

    struct Case {
        UINT command;
        bool credentials;
        int prompts, refusals;
        bool visible;
    } cases[] = {
        {UWM_TRAY_OPEN, false, 1, 1, false},
        {UWM_TRAY_UPDATE, true, 0, 1, false},
        {UWM_TRAY_EXIT, false, 1, 1, false},
        {UWM_TRAY_OPEN, true, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        shell.prompts = shell.refusals = 0;
        shell.credentials = c.credentials;
        main->SendMessage(c.command);
        kvtest::Pump();
        ASSERT_NE(main->m_hWnd, nullptr) << "the program keeps running";
        EXPECT_EQ(shell.prompts, c.prompts);
        EXPECT_EQ(shell.refusals, c.refusals);
        EXPECT_EQ(bool(main->IsWindowVisible()), c.visible);
    }
    EXPECT_EQ(g_updateRuns, 0);
    shell.admin = true;
    main->SendMessage(UWM_TRAY_EXIT);
    EXPECT_TRUE(fwtest::PumpUntil([&] { return main->m_hWnd == nullptr; }));
    theApp.m_pDlgPreference = nullptr;
}

// The whole road under Wine. A start that was left hidden (showdlg 0) while the shell
// refuses the icon shows the window all the same; once the icon stands, the close box
// hides the window, a click on the icon brings it back, and the menu's Exit ends the
// program through the handshake and the exit step with no thread of a throttled task
// left suspended.
TEST(TrayExit, ExitEndsTheProgramWithNoTaskLeftSuspended) {
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
    kvtest::RemoveTestProfile();
    // The Programs page's list and bar controls, also when this test runs alone.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    TrayTexts texts;
    BusyHelper helper(2);
    ASSERT_TRUE(helper.ok()) << "kv_busy.exe beside the test program";
    ASSERT_TRUE(helper.WaitBusy());

    theApp.m_bExitThreads = false;
    theApp.m_iCpuPercentage = 10;
    theApp.m_iCpuThreads = 1;
    auto* regulator = AfxBeginThread<CThreadRegulatorCPU>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    regulator->m_bAutoDelete = false;
    regulator->m_iIndex = 0;
    theApp.m_pThreadRegulatorCpu[0] = regulator;
    theApp.m_bCpuThreadRunning[0] = true;
    regulator->ResumeThread();
    CProcessList list(1);
    list.Add(helper.pid(), 3, 0, L"kv_busy.exe", 0);
    regulator->SetProcesses(0, true, list);
    ASSERT_TRUE(fwtest::PumpUntil([&] { return regulator->m_bSuspended.load(); }));

    ScriptedShell shell;
    shell.addOk = false;
    CDlgMain::s_pDefaultTrayShell = &shell;
    theApp.WriteProfileInt(L"settings", L"showdlg", 0);
    ASSERT_TRUE(CreateMainWindow(theApp));
    // The control loop stays still, so the regulator keeps throttling until the exit.
    theApp.m_pDlgPrograms->KillTimer(4);
    CDlgMain& main = *theApp.m_pDlgMain;
    main.KillTimer(CDlgMain::kTimerId);
    EXPECT_EQ(std::count(shell.events.begin(), shell.events.end(), "0add"), 1) << "the Programs page adds the icon";
    EXPECT_FALSE(main.TrayIconShown());
    EXPECT_TRUE(main.IsWindowVisible()) << "without an icon a hidden start could never be reached";

    shell.addOk = true;
    for (int i = 0; i < 5; ++i) main.SendMessage(WM_TIMER, CDlgMain::kTimerId);
    EXPECT_TRUE(main.TrayIconShown());
    main.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_FALSE(main.IsWindowVisible());
    main.PostMessage(UWM_TRAY_NOTIFY, CDlgMain::kTrayIconId, WM_LBUTTONDOWN);
    kvtest::Pump();
    EXPECT_TRUE(main.IsWindowVisible());

    main.SendMessage(UWM_HISTORY_DONE);
    // The Exit comes while the regulator holds the task's threads: it stands still in a
    // suspension until the main window has gone, whose end tells the regulators to end.
    kvtest::FrozenRegulator frozen(*regulator);
    ASSERT_TRUE(frozen.held());
    shell.pick = L"Exit";
    main.PostMessage(UWM_TRAY_NOTIFY, CDlgMain::kTrayIconId, WM_RBUTTONDOWN);
    ASSERT_TRUE(fwtest::PumpUntil([&] { return main.m_hWnd == nullptr; }));
    frozen.Thaw();
    DrainQuit();
    RunExitStep(theApp);
    EXPECT_EQ(WaitForSingleObject(regulator->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
    for (DWORD c : helper.SuspendCounts()) EXPECT_EQ(c, 0u);
    EXPECT_NE(std::find(shell.events.begin(), shell.events.end(), "0delete"), shell.events.end())
        << "the main window's end removes the icon";

    CDlgMain::s_pDefaultTrayShell = nullptr;
    delete regulator;
    theApp.m_pThreadRegulatorCpu[0] = nullptr;
    theApp.m_iCpuThreads = 0;
    theApp.m_iCpuPercentage = 0;
    theApp.m_pDlgMain = nullptr;
    theApp.m_pMainWnd = nullptr;
    theApp.m_pDlgPrograms = nullptr;
    theApp.m_pDlgTemperature = nullptr;
    theApp.m_pDlgExpert = nullptr;
    theApp.m_pDlgGraphic = nullptr;
    theApp.m_pDlgPreference = nullptr;
    theApp.m_pDlgGeneral = nullptr;
    theApp.m_pDlgBoinc = nullptr;
    theApp.m_pDlgExtern = nullptr;
    theApp.m_pDlgLogging = nullptr;
    theApp.m_hInstanceMutex = nullptr;
    theApp.m_bExitThreads = false;
    kvtest::RemoveTestProfile();
}
