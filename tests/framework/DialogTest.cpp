#include <gtest/gtest.h>

#include "framework/afx.h"
#include "tests/common/Pump.h"
#include "tests/framework/resource_framework_test.h"

namespace {

class CDlgTestModal : public CDialog {
public:
    CDlgTestModal() : CDialog(IDD_FWTEST_MODAL) {}
    UINT m_postCommand = 0;   // posted to the dialog once it is up
    CString m_postText;       // typed into the edit before the command
    int m_value = 5;          // exchanged with the edit
    int m_initCount = 0;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ++m_initCount;
        if (!m_postText.IsEmpty()) SetDlgItemText(IDC_FWTEST_EDIT, m_postText);
        PostMessage(WM_COMMAND, MAKEWPARAM(m_postCommand, BN_CLICKED), 0);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_FWTEST_EDIT, m_value); }
    void OnOK() override {
        CDialog::OnOK();
        // A refused OK leaves the dialog up: Cancel then ends it. After an accepted OK
        // the posted Cancel dies with the window.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    void OnGo() { EndDialog(77); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDlgTestModal, CDialog)
    ON_BN_CLICKED(IDC_FWTEST_GO, &CDlgTestModal::OnGo)
END_MESSAGE_MAP()

}  // namespace

TEST(ModalDialog, EndCodeAndExchangeFollowThePostedCommand) {
    struct Case {
        UINT command;
        const wchar_t* typed;
        INT_PTR code;
        int value;
    } cases[] = {
        {IDC_FWTEST_GO, L"", 77, 5},          // a handler's EndDialog code
        {IDOK, L"42", IDOK, 42},              // OK takes the value from the edit
        {IDOK, L"12x", IDCANCEL, 5},          // not a number: OK refused, value kept
        {IDCANCEL, L"9", IDCANCEL, 5},        // Cancel takes nothing
    };
    for (const Case& c : cases) {
        CDlgTestModal dlg;
        dlg.m_postCommand = c.command;
        dlg.m_postText = c.typed;
        EXPECT_EQ(dlg.DoModal(), c.code) << c.command << " " << c.typed;
        EXPECT_EQ(dlg.m_value, c.value) << c.command << " " << c.typed;
        EXPECT_EQ(dlg.m_initCount, 1);
        EXPECT_EQ(dlg.m_hWnd, nullptr);  // the window is gone, the object detached
    }
}

TEST(ModalDialog, RunsAgainAndFailsWithoutTemplate) {
    CDlgTestModal dlg;
    dlg.m_postCommand = IDC_FWTEST_GO;
    EXPECT_EQ(dlg.DoModal(), 77);
    EXPECT_EQ(dlg.DoModal(), 77);
    EXPECT_EQ(dlg.m_initCount, 2);

    CDialog missing(59999);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_FALSE(missing.Create(59999));
}

namespace {

// A modeless dialog that answers a few messages itself and leaves the rest to the
// dialog manager.
class CDlgTestModeless : public CDialog {
public:
    CBrush m_brush{RGB(10, 20, 30)};
    UINT m_ctlColorKind = 99;
    CEdit m_edit1;
    CEdit m_edit2;

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_FWTEST_M1, m_edit1);
        DDX_Control(dx, IDC_FWTEST_M2, m_edit2);
    }
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
        m_ctlColorKind = kind;
        if (kind == CTLCOLOR_DLG) return m_brush;
        return CDialog::OnCtlColor(dc, wnd, kind);
    }
    LRESULT OnAnswer(WPARAM w, LPARAM) { return LRESULT(w * 2); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDlgTestModeless, CDialog)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_APP + 5, &CDlgTestModeless::OnAnswer)
END_MESSAGE_MAP()

}  // namespace

TEST(ModelessDialog, HandledResultsAndDialogManagerDefaults) {
    CDlgTestModeless dlg;
    ASSERT_TRUE(dlg.Create(IDD_FWTEST_MODELESS));
    ASSERT_NE(dlg.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandle(dlg.m_hWnd), &dlg);
    EXPECT_EQ(dlg.m_edit1.GetDlgCtrlID(), IDC_FWTEST_M1);  // bound by the initialisation

    // A mapped message's result comes back as it stands.
    EXPECT_EQ(dlg.SendMessage(WM_APP + 5, 21, 0), 42);
    // A brush from OnCtlColor is the answer; the kind is told.
    HDC dc = GetDC(dlg.m_hWnd);
    EXPECT_EQ(dlg.SendMessage(WM_CTLCOLORDLG, WPARAM(dc), LPARAM(dlg.m_hWnd)), LRESULT(HBRUSH(dlg.m_brush)));
    EXPECT_EQ(dlg.m_ctlColorKind, UINT(CTLCOLOR_DLG));
    // Left to the default, an edit gets the system's answer, a brush of some kind.
    EXPECT_NE(dlg.SendMessage(WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(dlg.m_edit1.m_hWnd)), 0);
    EXPECT_EQ(dlg.m_ctlColorKind, UINT(CTLCOLOR_EDIT));
    ReleaseDC(dlg.m_hWnd, dc);
    // Unmapped: the dialog manager's own handling (default button, text, next control).
    dlg.SetDefID(IDC_FWTEST_M2);
    EXPECT_EQ(LOWORD(dlg.SendMessage(DM_GETDEFID)), IDC_FWTEST_M2);
    dlg.SetWindowText(L"renamed");
    EXPECT_EQ(dlg.GetWindowText(), L"renamed");

    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_edit1.m_hWnd, nullptr);  // controls detach with their windows
}

TEST(ModelessDialog, PumpLetsTabMoveTheFocus) {
    CDlgTestModeless dlg;
    ASSERT_TRUE(dlg.Create(IDD_FWTEST_MODELESS));
    dlg.ShowWindow(SW_SHOW);
    dlg.m_edit1.SetFocus();
    ASSERT_EQ(GetFocus(), dlg.m_edit1.m_hWnd);
    dlg.m_edit1.PostMessage(WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(fwtest::PumpUntil([&] { return GetFocus() == dlg.m_edit2.m_hWnd; }));
}
