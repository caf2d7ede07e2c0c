// The main window under Xvfb: its tabs and their order, the exit handshake driven by
// timer messages, Esc and the close box, sizing, and the stored position.
#include <gtest/gtest.h>

#include "app/StartupWindows.h"
#include "app/Shutdown.h"
#include "core/Translation.h"
#include "core/DlgLogging.h"
#include "sensing/CpuId.h"
#include "sensing/Processor.h"
#include "sensing/Temperature.h"
#include "throttle/DlgMail.h"
#include "throttle/DlgPrograms.h"
#include "ui/DlgGraphicScalable.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/ScopedAppState.h"
#include "tests/common/Pump.h"
#include "ui/DlgMain.h"
#include "throttle/DlgGeneral.h"
#include "ui/DlgExpert.h"
#include "sensing/DlgExtern.h"

#include <shlwapi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const DWORD kMainStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

void UseTestProfile() {
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
}

void RemoveSection(const wchar_t* section) {
    SHDeleteKeyW(HKEY_CURRENT_USER, theApp.GetProfileRootPath() + L"\\" + section);
}

// A destroyed main window posts WM_QUIT; it must not end the next pump.
void DrainQuit() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The text of tab i.
std::string TabText(CDlgMain& sheet, int i) {
    wchar_t text[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    if (CTabCtrl* tab = sheet.GetTabControl()) tab->SendMessage(TCM_GETITEMW, WPARAM(i), LPARAM(&item));
    return CStringA(CString(text)).GetString();
}

// The tab texts joined with "|".
std::string TabTexts(CDlgMain& sheet) {
    std::string texts;
    CTabCtrl* tab = sheet.GetTabControl();
    for (int i = 0; tab && i < tab->GetItemCount(); ++i) {
        if (i) texts += "|";
        texts += TabText(sheet, i);
    }
    return texts;
}

// The main window with the server thread's answers scripted.
class CScriptedMain : public CDlgMain {
public:
    CScriptedMain() : CDlgMain(CDlgMain::MainCaption()) {}
    LRESULT AskServerToQuit() override {
        ++m_asks;
        return m_asks > m_busyAnswers ? 0 : 4711;
    }
    int m_asks = 0;
    int m_busyAnswers = 0;  // answers before the server thread is gone
};

struct MainSheet : testing::Test {
    CDlgGeneral rules;
    CDlgExpert expert;
    std::unique_ptr<CScriptedMain> main;

    void SetUp() override {
        UseTestProfile();
        RemoveSection(L"window_position");
        RemoveSection(L"settings");
        theApp.m_bExitThreads = false;  // the Expert page of the test before set it when it went
        main = std::make_unique<CScriptedMain>();
        main->InitMembers();
        main->AddPage(&rules);
        main->AddPage(&expert);
        ASSERT_TRUE(main->Create(nullptr, kMainStyle, 0));
        // Tick() drives the window's second: a real tick during a pump would count twice.
        ASSERT_TRUE(main->KillTimer(CDlgMain::kTimerId));
        // The close box hides the window only while the tray icon stands.
        main->AddTrayIcon();
        main->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        if (!main) return;
        if (main->m_hWnd) main->DestroyWindow();
        main.reset();
        fwtest::PumpPosted();
        DrainQuit();
        theApp.m_bExitThreads = false;
        RemoveSection(L"window_position");
        RemoveSection(L"settings");
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n && main->m_hWnd; ++i) main->SendMessage(WM_TIMER, CDlgMain::kTimerId);
    }
    bool Gone() {
        return fwtest::PumpUntil([&] { return main->m_hWnd == nullptr; });
    }
};

TEST_F(MainSheet, CaptionIconAndFreshState) {
    EXPECT_EQ(main->GetWindowText(), CString(L"Kelvane        V 7.78"));
    EXPECT_NE(main->SendMessage(WM_GETICON, ICON_BIG), 0);
    EXPECT_EQ(main->GetStyle() & WS_MAXIMIZEBOX, 0u);
    EXPECT_EQ(main->m_bNotReady, 0);
    EXPECT_GT(main->m_iTabHeight, 10);
    EXPECT_EQ(main->GetActivePage(), &rules);
}

// Exit with no server thread ends at once; a busy server is asked each second until it
// is gone; one that never goes is left on the 62nd tick after Exit.
TEST_F(MainSheet, ExitHandshake) {
    struct Case {
        int busyAnswers;
        int ticksBeforeEnd;  // -1: ends on the Exit itself
        int asks;
    };
    const Case cases[] = {{0, -1, 1}, {3, 3, 4}, {1000, 62, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyAnswers);
        if (!main) SetUp();
        main->m_bFullMenu = 1;
        main->m_busyAnswers = c.busyAnswers;
        main->SendMessage(UWM_TRAY_EXIT);
        if (c.ticksBeforeEnd < 0) {
            EXPECT_TRUE(Gone());
        } else {
            EXPECT_TRUE(main->m_bExitPending);
            Tick(c.ticksBeforeEnd - 1);
            // An end that came too early has posted the sheet's end: handled by now.
            EXPECT_TRUE(fwtest::PumpPosted());
            EXPECT_NE(main->m_hWnd, nullptr) << "ended too early";
            Tick();
            EXPECT_TRUE(Gone());
        }
        EXPECT_EQ(main->m_asks, c.asks);
        EXPECT_TRUE(theApp.m_bExitThreads) << "the window's end tells the workers";
        theApp.m_bExitThreads = false;
        TearDown();
    }
}

// A page asking for a restart in the first minute: the handshake waits for the full
// menu, which comes with the history or on the 61st tick.
TEST_F(MainSheet, RestartRequestWaitsForTheFullMenu) {
    main->m_bExitPending = 1;
    Tick(60);
    EXPECT_EQ(main->m_asks, 0);
    EXPECT_FALSE(main->m_bFullMenu);
    Tick();
    EXPECT_TRUE(main->m_bFullMenu);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(main->m_asks, 1);
}

TEST_F(MainSheet, HistoryDoneEnablesTheHandshakeAtOnce) {
    main->m_bExitPending = 1;
    main->SendMessage(UWM_HISTORY_DONE);
    Tick();
    EXPECT_TRUE(Gone());
}

// Esc in a page, the sheet's Cancel and a plain close never end the main window; the
// close box hides it and remembers that for the next start.
TEST_F(MainSheet, EscCancelAndCloseBoxKeepTheProgramRunning) {
    HWND field = rules.m_hWnd;
    ::SetFocus(field);
    ::PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(field, WM_KEYUP, VK_ESCAPE, 0);
    // The keys, and an end of the sheet they would post, are handled before each check.
    EXPECT_TRUE(fwtest::PumpPosted());
    ASSERT_NE(main->m_hWnd, nullptr);
    EXPECT_NE(PropSheet_GetCurrentPageHwnd(main->m_hWnd), nullptr);

    main->SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(fwtest::PumpPosted());
    ASSERT_NE(main->m_hWnd, nullptr);
    EXPECT_NE(PropSheet_GetCurrentPageHwnd(main->m_hWnd), nullptr);

    main->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_TRUE(fwtest::PumpPosted());
    ASSERT_NE(main->m_hWnd, nullptr);
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"showdlg", 1), 0);

    main->ShowWindow(SW_SHOW);
    main->SendMessage(WM_CLOSE);
    EXPECT_TRUE(fwtest::PumpPosted());
    ASSERT_NE(main->m_hWnd, nullptr);
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_FALSE(theApp.m_bExitThreads);
}

TEST_F(MainSheet, DraggingStopsAtTheMinimumSize) {
    RECT r = {100, 100, 400, 300};
    main->SendMessage(WM_SIZING, WMSZ_BOTTOMRIGHT, LPARAM(&r));
    EXPECT_EQ(r.right - r.left, 401);
    EXPECT_EQ(r.bottom - r.top, 301);
}

// A larger window grows the tab control and the pages by the same amount; the position
// is stored ten ticks after the change, not before.
TEST_F(MainSheet, ResizeGrowsPagesAndSavesThePositionLater) {
    RECT page0, win;
    ::GetWindowRect(rules.m_hWnd, &page0);
    main->GetWindowRect(&win);
    main->SetWindowPos(nullptr, 0, 0, win.right - win.left + 60, win.bottom - win.top + 40,
                       SWP_NOMOVE | SWP_NOZORDER);
    RECT page1;
    ::GetWindowRect(rules.m_hWnd, &page1);
    EXPECT_EQ((page1.right - page1.left) - (page0.right - page0.left), 60);
    EXPECT_EQ((page1.bottom - page1.top) - (page0.bottom - page0.top), 40);
    EXPECT_EQ(main->m_iSavePositionTicks, 10);
    EXPECT_TRUE(main->m_bRepaint);

    Tick(9);
    EXPECT_EQ(theApp.GetProfileInt(L"window_position", L"main_left", -1), -1);
    Tick();
    WINDOWPLACEMENT wp = {};
    main->GetWindowPlacement(&wp);
    EXPECT_EQ(theApp.GetProfileInt(L"window_position", L"main_left", -1), wp.rcNormalPosition.left);
    EXPECT_EQ(theApp.GetProfileInt(L"window_position", L"main_botton", -1), wp.rcNormalPosition.bottom);
    EXPECT_FALSE(main->m_bRepaint);
}

TEST(MainPosition, VisibilityTest) {
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        int left, top, width, height;
        bool usable;
    } cases[] = {
        {100, 100, 500, 400, true},
        {-100, 0, 500, 400, true},
        {-101, 0, 500, 400, false},
        {0, -101, 500, 400, false},
        {0, 0, 9, 400, false},
        {0, 0, 400, 9, false},
        {vw - 100, 0, 400, 300, true},
        {vw - 99, 0, 400, 300, false},
        {0, 0, 400, vh - 99, false},
        // Below every screen: the caption could never be reached.
        {50, vh + 500, 400, 300, false},
        {50, vh - 99, 400, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
        EXPECT_EQ(CPropertySheetResize::PositionUsable(c.left, c.top, c.width, c.height), c.usable);
    }
}

// A stored position comes back as stored; one off every screen comes back at
// (50, 50) with 400 x 400.
TEST(MainPosition, StoredPositionRestoredOrBroughtBack) {
    UseTestProfile();
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        RECT stored;
        RECT expected;
    } cases[] = {
        {{120, 80, 820, 620}, {120, 80, 820, 620}},
        {{50, vh + 400, 750, vh + 900}, {50, 50, 450, 450}},
        {{-101, 10, 600, 500}, {50, 50, 450, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.top);
        theApp.WriteProfileInt(L"window_position", L"main_left", c.stored.left);
        theApp.WriteProfileInt(L"window_position", L"main_top", c.stored.top);
        theApp.WriteProfileInt(L"window_position", L"main_right", c.stored.right);
        theApp.WriteProfileInt(L"window_position", L"main_botton", c.stored.bottom);
        CDlgGeneral page;
        CDlgMain main(L"Kelvane");
        main.AddPage(&page);
        ASSERT_TRUE(main.Create(nullptr, kMainStyle, 0));
        RECT r;
        main.GetWindowRect(&r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right - r.left, c.expected.right - c.expected.left);
        EXPECT_EQ(r.bottom - r.top, c.expected.bottom - c.expected.top);
        main.DestroyWindow();
    }
    fwtest::PumpPosted();
    theApp.m_bExitThreads = false;
    RemoveSection(L"window_position");
}

// Destroys the main window that start-up built and takes the objects down again as the
// exit step does (without its waits).
void TakeDownMainWindow() {
    theApp.m_pDlgMain->DestroyWindow();
    fwtest::PumpPosted();
    DrainQuit();
    struct NoWait : IExitSurroundings {
        void Sleep(DWORD) override {}
        void CloseMutex(HANDLE) override {}
    } noWait;
    HANDLE mutex = theApp.m_hInstanceMutex;
    theApp.m_hInstanceMutex = nullptr;
    RunExitStep(theApp, noWait);
    theApp.m_hInstanceMutex = mutex;
    theApp.m_bExitThreads = false;
}

// Start-up's main window over the application object: every page in its tab order,
// Programs in front; a restart reopens its page once; showdlg 0 keeps it hidden.
// The page captions as a language file gives them.
struct Captions {
    struct Entry {
        int position;
        const wchar_t* text;
    };
    static constexpr Entry kEntries[] = {
        {TEXT_DIALOG_PROGRAMS_TITLE, L"Programs"},     {TEXT_DIALOG_BOINC_TITLE, L"BOINC"},
        {TEXT_DIALOG_TEMPERATURE_TITLE, L"Temperature"}, {TEXT_DIALOG_GRAPH_TITLE, L"Graph"},
        {TEXT_DIALOG_RULES_TITLE, L"Rules"},           {TEXT_DIALOG_EXTERN_TITLE, L"Extern"},
        {TEXT_DIALOG_PREFERENCE_TITLE, L"Preference"}, {TEXT_DIALOG_EXPERT_TITLE, L"Expert"},
        {TEXT_DIALOG_LOGGING_TITLE, L"Logging"},
    };
    Captions() {
        for (const Entry& e : kEntries) g_pszTranslation[e.position] = const_cast<wchar_t*>(e.text);
    }
    ~Captions() {
        for (const Entry& e : kEntries) g_pszTranslation[e.position] = nullptr;
    }
};

TEST(StartupMainWindow, TabsInOrderAndShownAsTheProfileSays) {
    kvtest::ScopedAppState appState;
    UseTestProfile();
    Captions captions;
    struct Case {
        bool boincFound;
        int showdlg;
        int rebootTab;
        const char* tabs;
        bool visible;
        const wchar_t* front;
    } cases[] = {
        {true, 1, -1,
         "Programs|BOINC|Temperature|Graph|Rules|Preference|Extern|Expert|Logging",
         true, L"Programs"},
        {false, 0, -1,
         "Programs|Temperature|Graph|Rules|Preference|Extern|Expert|Logging", false,
         L"Programs"},
        {false, 0, 7,
         "Programs|Temperature|Graph|Rules|Preference|Extern|Expert|Logging", true,
         L"Expert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boincFound << " " << c.showdlg << " " << c.rebootTab);
        theApp.m_bBoincFound = c.boincFound;
        theApp.WriteProfileInt(L"settings", L"showdlg", c.showdlg);
        theApp.WriteProfileInt(L"general", L"rebootTab", c.rebootTab);
        ASSERT_TRUE(CreateMainWindow(theApp));
        CDlgMain& main = *theApp.m_pDlgMain;
        EXPECT_EQ(theApp.m_pMainWnd, &main);
        EXPECT_EQ(TabTexts(main), std::string(c.tabs));
        EXPECT_EQ(bool(main.IsWindowVisible()), c.visible);
        CTabCtrl* tab = main.GetTabControl();
        EXPECT_EQ(main.GetActiveIndex(), tab->GetCurSel());
        EXPECT_EQ(CStringA(main.GetActivePage()->GetWindowText()), CStringA(c.front));
        // Every page was made active once, so every page window exists.
        for (int i = 0; i < main.GetPageCount(); ++i) EXPECT_NE(main.GetPage(i)->m_hWnd, nullptr) << i;
        EXPECT_EQ(theApp.GetProfileInt(L"general", L"rebootTab", -2), -1);
        // KV_MAIN_WINDOW_HOLD=<seconds> keeps the first window up for a screenshot.
        if (const char* hold = getenv("KV_MAIN_WINDOW_HOLD"); hold && c.boincFound) fwtest::PumpFor(DWORD(atoi(hold)) * 1000);

        TakeDownMainWindow();
    }
    theApp.m_bBoincFound = false;
    RemoveSection(L"settings");
    RemoveSection(L"general");
}

// Command 7 on each page that shares it hides the main window and remembers that the
// user closed it; the Extern page has no such command.
TEST(StartupMainWindow, PagesHideTheMainWindowOnCommandSeven) {
    kvtest::ScopedAppState appState;
    UseTestProfile();
    Captions captions;
    theApp.m_bBoincFound = true;
    theApp.WriteProfileInt(L"general", L"rebootTab", -1);
    theApp.WriteProfileInt(L"settings", L"showdlg", 1);
    ASSERT_TRUE(CreateMainWindow(theApp));
    CDlgMain& main = *theApp.m_pDlgMain;
    const std::string hiding = "Programs|BOINC|Temperature|Graph|Rules|Preference|Expert|Logging";
    std::string hidden;
    for (int i = 0; i < main.GetPageCount(); ++i) {
        CPropertyPage* page = main.GetPage(i);
        ASSERT_NE(page->m_hWnd, nullptr);
        main.ShowWindow(SW_SHOW);
        theApp.WriteProfileInt(L"settings", L"showdlg", 1);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), 0);
        const bool gone = !main.IsWindowVisible();
        EXPECT_EQ(theApp.GetProfileInt(L"settings", L"showdlg", -1), gone ? 0 : 1);
        if (!gone) continue;
        if (!hidden.empty()) hidden += "|";
        hidden += TabText(main, i);
    }
    EXPECT_EQ(hidden, hiding);
    TakeDownMainWindow();
    theApp.m_bBoincFound = false;
    RemoveSection(L"settings");
    RemoveSection(L"general");
}

}  // namespace

namespace {

// The update dialog comes on the first start and on the 101st after it was shown; one
// that cannot be shown (-1) keeps the count going.
TEST(StartupWindows, UpdateReminderCounts) {
    UseTestProfile();
    struct Case {
        int stored;  // -1: no stored value
        INT_PTR dialogResult;
        bool shown;
        int written;
    } cases[] = {
        {-1, IDOK, true, 0}, {99, IDOK, false, 100}, {100, IDCANCEL, true, 0}, {100, -1, true, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RemoveSection(L"general");
        if (c.stored >= 0) theApp.WriteProfileInt(L"general", L"updatecount", c.stored);
        bool shown = false;
        EXPECT_EQ(RunUpdateReminder(theApp, [&] { shown = true; return c.dialogResult; }), c.written);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(theApp.GetProfileInt(L"general", L"updatecount", -5), c.written);
    }
    // Without an update dialog the reminder counts on as if it could not be shown.
    theApp.WriteProfileInt(L"general", L"updatecount", 100);
    EXPECT_EQ(RunUpdateReminder(theApp, nullptr), 101);
    RemoveSection(L"general");
}

TEST(StartupWindows, LogTextsOfTheBoincNamesAndTheDriverReply) {
    const CString names[] = {L"einstein", L"Slot", L"milkyway", L"Slots"};
    EXPECT_EQ(BoincApplicationText(names, 4), CString(L"einstein\r\nmilkyway\r\nSlots\r\n"));

    CString reply;
    for (int i = 0; i < 450; ++i) reply += wchar_t(L'0' + i % 10);
    const std::vector<CString> lines = DriverReplyLines(reply);
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[size_t(i)], reply.Mid(72 * i, 72));
    EXPECT_EQ(lines[4], reply.Mid(288));
    EXPECT_EQ(lines[5], reply.Mid(360, 72));
    // A short reply leaves empty lines past its end.
    const std::vector<CString> shortLines = DriverReplyLines(L"abc");
    EXPECT_EQ(shortLines[0], CString(L"abc"));
    EXPECT_TRUE(shortLines[1].IsEmpty() && shortLines[5].IsEmpty());
}

// A second instance creates the tool windows' objects and counts the start, but logs
// nothing and gets no main window.
TEST(StartupWindows, SecondInstanceStopsBeforeTheLogAndTheWindow) {
    UseTestProfile();
    RemoveSection(L"general");
    theApp.m_bExitThreads = true;
    theApp.m_pDlgLogging = nullptr;
    EXPECT_TRUE(StartWindowsAndDiagnostics(theApp));
    EXPECT_EQ(theApp.m_pDlgMain, nullptr);
    EXPECT_EQ(theApp.m_pDlgLogging, nullptr);
    EXPECT_NE(theApp.m_pDlgMail, nullptr);
    EXPECT_NE(theApp.m_pDlgGraphicScalable[0], nullptr);
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"updatecount", -5), 201);
    delete theApp.m_pDlgMail;
    delete theApp.m_pDlgGraphicScalable[0];
    delete theApp.m_pDlgGraphicScalable[1];
    theApp.m_pDlgMail = nullptr;
    theApp.m_pDlgGraphicScalable[0] = theApp.m_pDlgGraphicScalable[1] = nullptr;
    theApp.m_bExitThreads = false;
    RemoveSection(L"general");
}

}  // namespace

namespace {

// The whole windows part of the start-up with the real processor objects and temperature store of
// this machine: the diagnostics reach the log, the main window comes up with its
// pages, and the exit step takes everything down again.
TEST(StartupWindows, FullRunLogsTheStartAndShowsTheWindow) {
    kvtest::ScopedAppState appState;
    UseTestProfile();
    RemoveSection(L"general");
    theApp.m_pDlgLogging = new CDlgLogging;
    theApp.m_pCpuId = new CcpuID;
    theApp.m_pProcessor = new CProcessor(theApp.m_pCpuId->m_strBrand, theApp.m_pCpuId->m_iModelSignature);
    theApp.m_pTemperature = new CTemperature;
    theApp.m_iCpuThreads = 3;

    EXPECT_TRUE(StartWindowsAndDiagnostics(theApp));
    ASSERT_NE(theApp.m_pDlgMain, nullptr);
    CDlgMain& main = *theApp.m_pDlgMain;
    EXPECT_NE(main.m_hWnd, nullptr);
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_EQ(main.GetPageCount(), theApp.m_bBoincFound ? 9 : 8);
    EXPECT_EQ(main.GetActivePage(), static_cast<CPropertyPage*>(theApp.m_pDlgPrograms));
    const CString log = theApp.m_pDlgLogging->GetViewText();
    EXPECT_GE(log.Find(L"7.78,"), 0);
    EXPECT_GE(log.Find(L"Language: User: "), 0);
    EXPECT_GE(log.Find(theApp.m_pCpuId->m_strVendor), 0);
    // The store reads the Expert page's offset while that page exists.
    EXPECT_NE(theApp.m_pDlgExpert, nullptr);
    // The Logging page's mail button reaches the mail window.
    EXPECT_EQ(theApp.m_pDlgLogging->m_pfnMailLog, &CDlgMail::MailLog);

    main.DestroyWindow();
    fwtest::PumpPosted();
    DrainQuit();
    struct NoWait : IExitSurroundings {
        void Sleep(DWORD) override {}
    } noWait;
    RunExitStep(theApp, noWait);
    // The exit step clears every pointer it deleted.
    EXPECT_EQ(theApp.m_pDlgMain, nullptr);
    EXPECT_EQ(theApp.m_pDlgPrograms, nullptr);
    EXPECT_EQ(theApp.m_pTemperature, nullptr);
    RemoveSection(L"general");
    RemoveSection(L"settings");
}

}  // namespace
