/*
 * Drives a property sheet with two pages as real windows. The pages count their initialisations,
 * activations, deactivations and resets, and the sheet counts its own initialisation and sizes.
 * The fixture adds both pages before Create, so each test starts with page A built and active and
 * page B not yet built. The tests cover tab captions, key routing through the page's
 * PreTranslateMessage, a send from another thread, and Cancel ending the sheet and, with the sheet
 * as main window, the message loop.
 */
#include <gtest/gtest.h>

#include "framework/afx.h"
#include "tests/common/Pump.h"
#include "tests/framework/resource_framework_test.h"

#include <atomic>
#include <thread>

namespace {

// This private message number sits in the WM_USER range and is mapped only on the test page.
const UINT UWM_TEST_ASK = WM_USER + 0x139;

// Records what the sheet does to it.
class CTestPage : public CPropertyPage {
public:
    CTestPage(UINT id, const wchar_t* caption) : CPropertyPage(id, caption) {}
    int m_initCount = 0;
    int m_setActive = 0;
    int m_killActive = 0;
    int m_reset = 0;
    bool m_sheetExistedAtInit = false;
    CWnd* m_parentAtInit = nullptr;
    DWORD m_askThread = 0;
    UINT m_lastKey = 0;

    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        ++m_initCount;
        // The parent is kept so the test can check that the sheet's own object is already attached
        // when a page initialises.
        m_parentAtInit = GetParent();
        return TRUE;
    }
    BOOL OnSetActive() override { ++m_setActive; return CPropertyPage::OnSetActive(); }
    BOOL OnKillActive() override { ++m_killActive; return CPropertyPage::OnKillActive(); }
    void OnReset() override { ++m_reset; }
    BOOL PreTranslateMessage(MSG* msg) override {
        // Each key-down that passes through the page is recorded, so a test can tell that a key
        // reached the page before the dialog manager acted on it.
        if (msg->message == WM_KEYDOWN) m_lastKey = UINT(msg->wParam);
        return CPropertyPage::PreTranslateMessage(msg);
    }
    // Like the log line message: the sender's record in wParam, the answer is lParam.
    LRESULT OnAsk(WPARAM w, LPARAM l) {
        // wParam points at the sender's int, which is raised by one, and lParam comes back
        // unchanged as the send's result. For example, sending 2 yields 2 and raises the record
        // from 0 to 1.
        m_askThread = GetCurrentThreadId();
        *reinterpret_cast<int*>(w) += 1;
        return l;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestPage, CPropertyPage)
    ON_MESSAGE(UWM_TEST_ASK, &CTestPage::OnAsk)
END_MESSAGE_MAP()

class CTestSheet : public CPropertySheet {
public:
    CTestSheet() : CPropertySheet(L"Sheet") {}
    int m_initCount = 0;
    bool m_firstPageAtInit = false;
    int m_sizes = 0;
    BOOL OnInitDialog() override {
        ++m_initCount;
        // At this point page 0's window must already exist, which is what the first test checks.
        m_firstPageAtInit = GetPage(0) && GetPage(0)->m_hWnd != nullptr;
        return CPropertySheet::OnInitDialog();
    }
    void OnSize(UINT type, int cx, int cy) {
        // Default runs the sheet's own size handling before the count is raised.
        Default();
        ++m_sizes;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestSheet, CPropertySheet)
    ON_WM_SIZE()
END_MESSAGE_MAP()

const DWORD kSheetStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

struct SheetFixture : testing::Test {
    CTestPage pageA{IDD_FWTEST_PAGE_A, L"Alpha"};
    // With a null caption, the tab takes its text from the page's template, shown later as
    // "Second".
    CTestPage pageB{IDD_FWTEST_PAGE_B, nullptr};
    CTestSheet sheet;
    void SetUp() override {
        sheet.AddPage(&pageA);
        sheet.AddPage(&pageB);
        // The style has no WS_VISIBLE, so the sheet stays hidden until a test shows it.
        ASSERT_TRUE(sheet.Create(nullptr, kSheetStyle, 0));
    }
};

}  // namespace

TEST_F(SheetFixture, SecondPageIsBuiltOnFirstActivation) {
    EXPECT_FALSE(sheet.IsWindowVisible());  // the given style has no WS_VISIBLE
    EXPECT_EQ(sheet.GetStyle() & kSheetStyle, kSheetStyle);
    EXPECT_EQ(sheet.m_initCount, 1);
    EXPECT_TRUE(sheet.m_firstPageAtInit);
    EXPECT_EQ(sheet.GetPageCount(), 2);
    ASSERT_NE(sheet.GetTabControl(), nullptr);
    EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 2);

    EXPECT_NE(pageA.m_hWnd, nullptr);
    EXPECT_EQ(pageA.m_initCount, 1);
    EXPECT_EQ(pageA.m_parentAtInit, &sheet);  // the sheet's object is attached early
    // Page B has no window and no initialisation until it is first activated.
    EXPECT_EQ(pageB.m_hWnd, nullptr);
    EXPECT_EQ(pageB.m_initCount, 0);
    EXPECT_EQ(sheet.GetActivePage(), &pageA);

    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_NE(pageB.m_hWnd, nullptr);
    EXPECT_EQ(pageB.m_initCount, 1);
    EXPECT_EQ(pageB.m_setActive, 1);
    EXPECT_EQ(pageA.m_killActive, 1);
    EXPECT_EQ(sheet.GetActivePage(), &pageB);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);

    // Back and forth builds nothing twice.
    ASSERT_TRUE(sheet.SetActivePage(&pageA));
    ASSERT_TRUE(sheet.SetActivePage(&pageB));
    EXPECT_EQ(pageA.m_initCount, 1);
    EXPECT_EQ(pageB.m_initCount, 1);
    // With two pages, index 2 is out of range, so SetActivePage fails and page B stays active.
    EXPECT_FALSE(sheet.SetActivePage(2));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
}

TEST_F(SheetFixture, TabCaptionsAndTheSheetsOwnMap) {
    wchar_t text[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    CTabCtrl* tab = sheet.GetTabControl();
    // TCM_GETITEMW copies the tab's text into the buffer, at most 64 characters.
    ASSERT_TRUE(tab->SendMessage(TCM_GETITEMW, 0, LPARAM(&item)));
    EXPECT_STREQ(text, L"Alpha");   // caption given to the page
    ASSERT_TRUE(tab->SendMessage(TCM_GETITEMW, 1, LPARAM(&item)));
    EXPECT_STREQ(text, L"Second");  // the template's caption

    int before = sheet.m_sizes;
    sheet.SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_GT(sheet.m_sizes, before);
    CRect client;
    sheet.GetClientRect(&client);
    EXPECT_GT(client.Width(), 0);
}

TEST_F(SheetFixture, TabInsideAPageMovesTheFocusThroughTheSheet) {
    sheet.ShowWindow(SW_SHOW);
    HWND a1 = pageA.GetDlgItem(IDC_FWTEST_A1), a2 = pageA.GetDlgItem(IDC_FWTEST_A2);
    SetFocus(a1);
    ASSERT_EQ(GetFocus(), a1);
    PostMessageW(a1, WM_KEYDOWN, VK_TAB, 0);
    // The posted key only takes effect while messages are pumped, passing through the page and on
    // to the dialog manager, which moves the focus to a2.
    EXPECT_TRUE(fwtest::PumpUntil([&] { return GetFocus() == a2; }));
    EXPECT_EQ(pageA.m_lastKey, UINT(VK_TAB));  // the page saw the key on its way up
}

TEST_F(SheetFixture, EnterInAFieldLeavesTheSheetUp) {
    // The hidden OK is the sheet's default button; pressing it would end the sheet.
    sheet.ShowWindow(SW_SHOW);
    HWND a1 = pageA.GetDlgItem(IDC_FWTEST_A1);
    SetFocus(a1);
    // The key is posted rather than sent so it takes the same route a typed key would.
    PostMessageW(a1, WM_KEYDOWN, VK_RETURN, 0);
    // The key and an end of the sheet it would bring (a posted message) are handled then.
    EXPECT_TRUE(fwtest::PumpPosted());
    EXPECT_NE(sheet.m_hWnd, nullptr);
    EXPECT_NE(sheet.GetActivePage(), nullptr);
    EXPECT_EQ(pageA.m_lastKey, UINT(VK_RETURN));
}

TEST_F(SheetFixture, UserMessageSentFromAnotherThreadRunsOnThePagesThread) {
    int record = 0;
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> done{false};
    HWND page = pageA.m_hWnd;
    std::thread sender([&] {
        // A cross-thread SendMessageW blocks until the page's thread retrieves messages, so the
        // handler runs on the pumping test thread.
        answer = SendMessageW(page, UWM_TEST_ASK, WPARAM(&record), 2);
        done = true;
    });
    // The send is served while this thread pumps.
    EXPECT_TRUE(fwtest::PumpUntil([&] { return done.load(); }));
    sender.join();
    EXPECT_EQ(answer.load(), 2);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(pageA.m_askThread, GetCurrentThreadId());
}

TEST_F(SheetFixture, CancelEndsTheSheetAndTheMainWindowEndsTheLoop) {
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    CWnd* oldMain = app->m_pMainWnd;
    // With the sheet as main window, its destruction is what posts the quit, and PumpMessage
    // returns false on WM_QUIT.
    app->m_pMainWnd = &sheet;
    sheet.PressButton(PSBTN_CANCEL);
    bool quit = false;
    CWinThread pump;
    pump.m_bAutoDelete = false;
    // The thread timer keeps messages arriving, so PumpMessage never blocks past the time bound.
    UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kvtest::kWaitMs) {  // a bound for a busy machine; the quit ends it
        if (!pump.PumpMessage()) {
            quit = true;
            break;
        }
    }
    KillTimer(nullptr, tick);
    EXPECT_TRUE(quit);
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_EQ(pageA.m_hWnd, nullptr);
    // Cancel calls OnReset once on page A, the only page built.
    EXPECT_EQ(pageA.m_reset, 1);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    app->m_pMainWnd = oldMain;
}
