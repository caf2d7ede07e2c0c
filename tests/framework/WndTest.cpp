/*
 * Drives the window framework against real Win32 windows. Message maps are searched in the derived
 * class first, then the base, and only then fall to default processing. Each window has at most
 * one owning object: FromHandle finds only that object, and Wrap hands out a cached non-owning
 * wrapper for windows without one. Control, list, combo and GDI wrappers are checked by reading
 * results back. Every map macro must crack its message's arguments and return value. Notifications
 * and owner-draw messages that the parent does not take are reflected to the child control's
 * object.
 */
#include <gtest/gtest.h>

#include "framework/afx.h"

namespace {

// Each handler counts its calls and returns its own value, so a test can tell which map entry
// answered.
class CWndTestBase : public CWnd {
public:
    int m_baseFirst = 0;
    int m_baseSecond = 0;
    LRESULT OnFirst(WPARAM, LPARAM) { ++m_baseFirst; return 1; }
    LRESULT OnSecond(WPARAM, LPARAM) { ++m_baseSecond; return 2; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWndTestBase, CWnd)
    ON_MESSAGE(WM_APP + 1, &CWndTestBase::OnFirst)
    ON_MESSAGE(WM_APP + 2, &CWndTestBase::OnSecond)
END_MESSAGE_MAP()

class CWndTestDerived : public CWndTestBase {
public:
    int m_derivedFirst = 0;
    UINT m_command = 0;
    CString m_textSeen;
    // Hides the base's OnFirst; returning 10 rather than 1 shows the derived entry ran.
    LRESULT OnFirst(WPARAM, LPARAM) { ++m_derivedFirst; return 10; }
    // Sees the text, then lets the default store it.
    LRESULT OnSetText(WPARAM, LPARAM l) {
        // For WM_SETTEXT the lParam is the new text, copied here before Default() lets the window
        // store it; without Default() GetWindowText would still read "start".
        m_textSeen = reinterpret_cast<const wchar_t*>(l);
        return Default();
    }
    // Receives the command id taken from the low word of wParam.
    void OnRange(UINT id) { m_command = id; }
    DECLARE_MESSAGE_MAP()
};

// WM_APP + 1 overrides the base entry; WM_APP + 2 has no entry here, so lookup goes on to
// CWndTestBase's map.
BEGIN_MESSAGE_MAP(CWndTestDerived, CWndTestBase)
    ON_MESSAGE(WM_APP + 1, &CWndTestDerived::OnFirst)
    ON_MESSAGE(WM_SETTEXT, &CWndTestDerived::OnSetText)
    ON_COMMAND_RANGE(200, 209, &CWndTestDerived::OnRange)
END_MESSAGE_MAP()

}  // namespace

TEST(MessageMap, DerivedFirstThenBaseThenDefault) {
    CWndTestDerived w;
    // The window must exist before SendMessage, since messages travel through its HWND.
    ASSERT_TRUE(w.CreateEx(0, nullptr, L"start", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    EXPECT_EQ(w.SendMessage(WM_APP + 1), 10);  // the derived entry wins
    EXPECT_EQ(w.m_baseFirst, 0);
    EXPECT_EQ(w.SendMessage(WM_APP + 2), 2);   // the base's entry still serves
    EXPECT_EQ(w.m_baseSecond, 1);
    // Neither map has WM_APP + 3, so default processing answers 0.
    EXPECT_EQ(w.SendMessage(WM_APP + 3), 0);   // no entry: the default answers

    w.SetWindowText(L"changed");
    EXPECT_EQ(w.m_textSeen, L"changed");
    EXPECT_EQ(w.GetWindowText(), L"changed");  // Default() inside the handler stored it

    // 200 and 209 sit on the ends of the inclusive range and are seen; 199 and 210 fall just
    // outside and leave m_command at 0.
    struct Case { UINT id; UINT seen; } cases[] = {{200, 200}, {209, 209}, {210, 0}, {199, 0}};
    for (const Case& c : cases) {
        // Reset so that a miss is seen as 0 instead of the previous case's id.
        w.m_command = 0;
        w.SendMessage(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
        EXPECT_EQ(w.m_command, c.seen) << c.id;
    }
    EXPECT_TRUE(w.DestroyWindow());
    // DestroyWindow also clears the object's m_hWnd.
    EXPECT_EQ(w.m_hWnd, nullptr);
}

TEST(WndObjects, WrappersAndAttachedControls) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    // A control made by plain Win32 has no object: its parent is the frame's object,
    // and the control itself comes back as a wrapper that leaves the window alone.
    HWND raw = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD, 0, 0, 10, 10, frame, HMENU(UINT_PTR(7)), nullptr, nullptr);
    ASSERT_NE(raw, nullptr);
    // FromHandle returns only an object that owns the window, and this button has none.
    EXPECT_EQ(CWnd::FromHandle(raw), nullptr);
    // Wrap builds a wrapper for the raw HWND; the repeat at 117 shows the same wrapper comes back,
    // and a null handle yields null.
    CWnd* wrapper = CWnd::Wrap(raw);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_hWnd, raw);
    // 7 is the child id passed as the HMENU argument.
    EXPECT_EQ(wrapper->GetDlgCtrlID(), 7);
    // The parent's HWND maps back to the frame's own object, not to a new wrapper.
    EXPECT_EQ(wrapper->GetParent(), &frame);
    EXPECT_EQ(CWnd::Wrap(raw), wrapper);
    EXPECT_EQ(CWnd::Wrap(nullptr), nullptr);

    {
        CButton button;
        ASSERT_TRUE(button.Attach(raw));
        // raw already belongs to button, so a second object cannot attach to it.
        EXPECT_FALSE(CButton().Attach(raw));  // one object per window
        // Once attached, Wrap returns the owning object instead of the earlier wrapper.
        EXPECT_EQ(CWnd::Wrap(raw), &button);
        button.Detach();  // detached, the window outlives the object
    }
    EXPECT_TRUE(IsWindow(raw));
    {
        CButton owner;
        ASSERT_TRUE(owner.Attach(raw));
    }
    EXPECT_FALSE(IsWindow(raw));  // attached, it goes with the object
}

TEST(Controls, ReportListKeepsLongTexts) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    CListCtrl list;
    // Creating through the control object registers it, so FromHandle finds the same object.
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &frame, 1001));
    EXPECT_EQ(CWnd::FromHandle(list.m_hWnd), &list);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.InsertColumn(0, L"Name", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertColumn(1, L"Value", LVCFMT_RIGHT, 80), 1);
    EXPECT_EQ(list.GetColumnCount(), 2);

    // Builds a string of 1000 copies of 'x'.
    CString longText(L'x', 1000);
    EXPECT_EQ(list.InsertItem(0, L"first"), 0);
    EXPECT_EQ(list.InsertItem(1, L"second"), 1);
    EXPECT_TRUE(list.SetItemText(1, 1, longText));
    EXPECT_EQ(list.GetItemText(0, 0), L"first");
    // Getting this back whole needs GetItemText to keep growing its buffer until the text fits.
    EXPECT_EQ(list.GetItemText(1, 1), longText);  // longer than any first guess of a buffer
    // A subitem never set reads as empty.
    EXPECT_EQ(list.GetItemText(0, 1), L"");
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(list.SetItemData(1, 0xBEEF));
    EXPECT_EQ(list.GetItemData(1), DWORD_PTR(0xBEEF));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &frame, 1002));
    combo.AddString(L"one");
    combo.AddString(L"two");
    CString text;
    EXPECT_TRUE(combo.GetLBText(1, text));
    EXPECT_EQ(text, L"two");
    // Index 5 is past the two strings: the call fails and empties the output.
    EXPECT_FALSE(combo.GetLBText(5, text));
    EXPECT_EQ(text, L"");
}

TEST(Gdi, MemoryDrawingAndBorrowedBrushes) {
    // A null window gives the screen DC; the bitmap is made compatible with it rather than with
    // mem, whose initial bitmap is monochrome.
    CClientDC screen(nullptr);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(screen, 20, 20));
    // Keeps the DC's original bitmap so it can be put back at 187, before bmp and pen are
    // destroyed while still selected.
    HGDIOBJ old = mem.SelectObject(&bmp);
    mem.FillSolidRect(CRect(0, 0, 20, 20), RGB(255, 0, 0));
    // The (x, y, cx, cy) form: 5, 5, 5, 5 covers pixels 5 to 9, so (6, 6) turns blue and (1, 1)
    // stays red.
    mem.FillSolidRect(5, 5, 5, 5, RGB(0, 0, 255));
    EXPECT_EQ(mem.GetPixel(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(mem.GetPixel(6, 6), RGB(0, 0, 255));
    CPen pen(PS_SOLID, 1, RGB(0, 255, 0));
    mem.SelectObject(&pen);
    mem.MoveTo(0, 15);
    // The line on row 15 covers x from 0 to 19; GDI leaves out the end point, and (10, 15) lies
    // inside.
    mem.LineTo(20, 15);
    EXPECT_EQ(mem.GetPixel(10, 15), RGB(0, 255, 0));
    mem.SelectObject(old);

    // A shared system brush; the scoped CBrush below uses the same colour index, and the
    // GetObjectW check shows its destruction did not delete the shared brush.
    HBRUSH system = GetSysColorBrush(COLOR_BTNFACE);
    {
        CBrush b;
        ASSERT_TRUE(b.CreateSysColorBrush(COLOR_BTNFACE));
    }
    LOGBRUSH lb = {};
    EXPECT_EQ(GetObjectW(system, sizeof(lb), &lb), int(sizeof(lb)));  // still alive
}

namespace {

// Every map macro once; each handler notes what it was given.
class CWndAllMaps : public CWnd {
public:
    // Holds only the last handler's text, because Note overwrites it.
    CString m_seen;
    // Missing numbers print as 0, so a bare Note(L"colors") gives "colors 0 0".
    void Note(const wchar_t* what, long a = 0, long b = 0) { m_seen.Format(L"%s %ld %ld", what, a, b); }

    // Passes on to CWnd::OnCreate, whose result decides whether creation goes on.
    int OnCreate(CREATESTRUCTW* cs) { Note(L"create"); return CWnd::OnCreate(cs); }
    void OnMove(int x, int y) { Note(L"move", x, y); }
    // Changes the rectangle in place: a left of 10 gives a right of 411.
    void OnSizing(UINT side, RECT* r) { r->right = r->left + 401; Note(L"sizing", long(side)); }
    void OnShowWindow(BOOL show, UINT status) { Note(L"show", show, long(status)); }
    void OnGetMinMaxInfo(MINMAXINFO* mmi) { mmi->ptMinTrackSize.x = 321; Note(L"minmax"); }
    // Notes 1 when the map handed over a CDC wrapping a non-null HDC.
    BOOL OnEraseBkgnd(CDC* dc) { Note(L"erase", dc->GetSafeHdc() != nullptr); return TRUE; }
    void OnDrawItem(int id, DRAWITEMSTRUCT*) { Note(L"draw", id); }
    void OnMeasureItem(int id, MEASUREITEMSTRUCT* mis) { mis->itemHeight = 17; Note(L"measure", id); }
    void OnSysCommand(UINT id, LPARAM) { Note(L"syscommand", long(id)); }
    // Keeps the bar object so the test can see that a window's own scroll bar, with lParam 0,
    // gives null.
    void OnHScroll(UINT code, UINT pos, CWnd* bar) { Note(L"hscroll", long(code), long(pos)); m_bar = bar; }
    void OnVScroll(UINT code, UINT pos, CWnd* bar) { Note(L"vscroll", long(code), long(pos)); }
    void OnLButtonDown(UINT, CPoint p) { Note(L"ldown", p.x, p.y); }
    void OnLButtonUp(UINT, CPoint p) { Note(L"lup", p.x, p.y); }
    void OnLButtonDblClk(UINT, CPoint p) { Note(L"ldbl", p.x, p.y); }
    void OnRButtonDown(UINT, CPoint p) { Note(L"rdown", p.x, p.y); }
    void OnRButtonUp(UINT, CPoint p) { Note(L"rup", p.x, p.y); }
    void OnMouseMove(UINT flags, CPoint p) { Note(L"move-mouse", p.x, p.y); }
    void OnContextMenu(CWnd* w, CPoint p) { Note(L"context", p.x, p.y); }
    BOOL OnSetCursor(CWnd*, UINT hit, UINT msg) { Note(L"cursor", long(hit), long(msg)); return TRUE; }
    void OnHotKey(UINT id, UINT mods, UINT vk) { Note(L"hotkey", long(id), long(vk)); }
    void OnSysColorChange() { Note(L"colors"); }
    // 5 becomes SendMessage's return value.
    void OnNotifyRange(UINT id, NMHDR*, LRESULT* r) { Note(L"range", long(id)); *r = 5; }
    // Returning FALSE declines the notification so that later entries for the same code and id
    // still get it.
    BOOL OnNotifyEx(UINT id, NMHDR* nm, LRESULT* r) {
        *r = 9;
        return nm->hwndFrom != nullptr;  // declines notes without a sender
    }
    void OnNotifyAfterEx(NMHDR*, LRESULT* r) { Note(L"after-ex"); *r = 3; }
    CWnd* m_bar = nullptr;
    DECLARE_MESSAGE_MAP()
};

// The ON_NOTIFY_EX entry comes before the plain ON_NOTIFY for NM_DBLCLK and id 400, so it is asked
// first.
BEGIN_MESSAGE_MAP(CWndAllMaps, CWnd)
    ON_WM_CREATE()
    ON_WM_MOVE()
    ON_WM_SIZING()
    ON_WM_SHOWWINDOW()
    ON_WM_GETMINMAXINFO()
    ON_WM_ERASEBKGND()
    ON_WM_DRAWITEM()
    ON_WM_MEASUREITEM()
    ON_WM_SYSCOMMAND()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CONTEXTMENU()
    ON_WM_SETCURSOR()
    ON_WM_HOTKEY()
    ON_WM_SYSCOLORCHANGE()
    ON_NOTIFY_RANGE(NM_CLICK, 300, 309, &CWndAllMaps::OnNotifyRange)
    ON_NOTIFY_EX(NM_DBLCLK, 400, &CWndAllMaps::OnNotifyEx)
    ON_NOTIFY(NM_DBLCLK, 400, &CWndAllMaps::OnNotifyAfterEx)
END_MESSAGE_MAP()

}  // namespace

TEST(MessageMap, HandlersGetTheirArgumentsAndAnswer) {
    CWndAllMaps w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, L"maps", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr));
    // Only the start is compared, since Note appends " 0 0".
    EXPECT_EQ(w.m_seen.Left(6), L"create");

    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        const wchar_t* seen;
    } cases[] = {
        {WM_MOVE, 0, MAKELPARAM(-5, 7), L"move -5 7"},             // signed coordinates
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, -4), L"ldown -3 -4"},
        {WM_LBUTTONUP, 0, MAKELPARAM(1, 2), L"lup 1 2"},
        {WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 4), L"ldbl 3 4"},
        {WM_RBUTTONDOWN, 0, MAKELPARAM(5, 6), L"rdown 5 6"},
        {WM_RBUTTONUP, 0, MAKELPARAM(7, 8), L"rup 7 8"},
        {WM_MOUSEMOVE, 0, MAKELPARAM(9, 10), L"move-mouse 9 10"},
        {WM_CONTEXTMENU, 0, MAKELPARAM(-1, -1), L"context -1 -1"},   // from the keyboard
        {WM_SHOWWINDOW, TRUE, SW_PARENTOPENING, L"show 1 3"},
        {WM_SYSCOMMAND, SC_CLOSE, 0, L"syscommand 61536 0"},
        {WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 0, L"hscroll 5 40"},
        {WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0, L"vscroll 1 0"},
        {WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), L"cursor 1 512"},
        {WM_HOTKEY, 3, MAKELPARAM(MOD_CONTROL, 'K'), L"hotkey 3 75"},
        {WM_SYSCOLORCHANGE, 0, 0, L"colors 0 0"},
    };
    // Emptied each time so that a message no handler takes leaves an empty string, not a stale
    // match.
    for (const Case& c : cases) {
        w.m_seen.Empty();
        w.SendMessage(c.msg, c.w, c.l);
        EXPECT_EQ(w.m_seen, c.seen) << std::hex << c.msg;
    }
    EXPECT_EQ(w.m_bar, nullptr);  // the window's own scroll bar has no control

    RECT r = {10, 10, 50, 50};
    // WM_SIZING answers TRUE and returns the edited rectangle.
    EXPECT_EQ(w.SendMessage(WM_SIZING, WMSZ_RIGHT, LPARAM(&r)), TRUE);
    EXPECT_EQ(r.right, 411);
    MINMAXINFO mmi = {};
    w.SendMessage(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 321);
    MEASUREITEMSTRUCT mis = {};
    // The control id comes from wParam, 12 here.
    EXPECT_EQ(w.SendMessage(WM_MEASUREITEM, 12, LPARAM(&mis)), TRUE);
    EXPECT_EQ(mis.itemHeight, 17u);
    EXPECT_EQ(w.m_seen, L"measure 12 0");
    HDC dc = GetDC(w);
    EXPECT_EQ(w.SendMessage(WM_ERASEBKGND, WPARAM(dc)), TRUE);
    EXPECT_EQ(w.m_seen, L"erase 1 0");
    ReleaseDC(w, dc);

    // Notifications: a range; an _EX entry that declines passes on to the next entry.
    NMHDR nm = {w.m_hWnd, 305, UINT(NM_CLICK)};
    // 305 lies in the 300 to 309 range of ON_NOTIFY_RANGE.
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 305, LPARAM(&nm)), 5);
    EXPECT_EQ(w.m_seen, L"range 305 0");
    nm.code = UINT(NM_CLICK);
    nm.idFrom = 310;
    w.m_seen.Empty();
    // 310 is just outside the range: no entry matches, the answer is 0, and no handler runs.
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 310, LPARAM(&nm)), 0);
    EXPECT_EQ(w.m_seen, L"");
    NMHDR dbl = {w.m_hWnd, 400, UINT(NM_DBLCLK)};
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 400, LPARAM(&dbl)), 9);  // taken by the _EX entry
    // With no sender, OnNotifyEx returns FALSE and the plain entry takes over.
    dbl.hwndFrom = nullptr;
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 400, LPARAM(&dbl)), 3);  // declined: the next entry
    EXPECT_EQ(w.m_seen, L"after-ex 0 0");
}

namespace {

class CListBoxDrawn : public CListBox {
public:
    int m_drawn = 0;
    int m_measured = 0;
    HWND m_hwndAtPreSubclass = nullptr;
    // Counts only draw requests that name this list box.
    void DrawItem(DRAWITEMSTRUCT* dis) override {
        if (dis->hwndItem == m_hWnd) ++m_drawn;
    }
    void MeasureItem(MEASUREITEMSTRUCT* mis) override {
        ++m_measured;
        mis->itemHeight = 20;
    }
    // Records m_hWnd when called, which shows SubclassWindow sets it before calling
    // PreSubclassWindow.
    void PreSubclassWindow() override { m_hwndAtPreSubclass = m_hWnd; }
};

class CListCtrlDrawn : public CListCtrl {
public:
    int m_customDraws = 0;
    // Reached through ON_NOTIFY_REFLECT; CDRF_DODEFAULT lets the list view draw as usual.
    void OnCustomDraw(NMHDR* nm, LRESULT* result) {
        ++m_customDraws;
        *result = CDRF_DODEFAULT;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CListCtrlDrawn, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CListCtrlDrawn::OnCustomDraw)
END_MESSAGE_MAP()

// A parent that takes custom draw from control 2 itself and leaves the rest.
class CParentWnd : public CWnd {
public:
    int m_ownCustomDraws = 0;
    // Taken in the parent before any reflection, and answers CDRF_SKIPDEFAULT.
    void OnCustomDraw(NMHDR*, LRESULT* result) {
        ++m_ownCustomDraws;
        *result = CDRF_SKIPDEFAULT;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CParentWnd, CWnd)
    ON_NOTIFY(NM_CUSTOMDRAW, 2, &CParentWnd::OnCustomDraw)
END_MESSAGE_MAP()

}  // namespace

TEST(Reflection, OwnerDrawAndCustomDrawReachTheControl) {
    CParentWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    // An owner-draw list box made by plain Win32; child id 1 is what the measure request at 402
    // names.
    HWND raw = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                               0, 0, 150, 150, parent, HMENU(UINT_PTR(1)), nullptr, nullptr);
    CListBoxDrawn box;
    // Subclassing after creation ties the object to the existing window.
    ASSERT_TRUE(box.SubclassWindow(raw));
    EXPECT_EQ(box.m_hwndAtPreSubclass, raw);
    box.AddString(L"a");
    box.AddString(L"b");

    CListCtrlDrawn list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(160, 0, 380, 150), &parent, 3));
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
    list.InsertItem(0, L"row");

    parent.ShowWindow(SW_SHOW);
    // RDW_UPDATENOW paints before RedrawWindow returns, and RDW_ALLCHILDREN reaches both controls,
    // so the counters are ready to check.
    parent.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    EXPECT_GE(box.m_drawn, 2);         // the parent had no handler: the control drew
    EXPECT_GT(list.m_customDraws, 0);  // reflected through the control's map

    // A measure for the control's id goes to it too.
    MEASUREITEMSTRUCT mis = {ODT_LISTBOX, 1};
    // CParentWnd has no measure handler, so the request goes to the box's MeasureItem, which sets
    // 20.
    EXPECT_EQ(parent.SendMessage(WM_MEASUREITEM, 1, LPARAM(&mis)), TRUE);
    EXPECT_EQ(mis.itemHeight, 20u);

    // The parent's own entry comes first; its control then hears nothing.
    NMCUSTOMDRAW cd = {};
    // idFrom 2 matches the parent's own entry even though the list's id is 3; that entry runs and
    // the list is not told.
    cd.hdr = {list.m_hWnd, 2, UINT(NM_CUSTOMDRAW)};
    int before = list.m_customDraws;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 2, LPARAM(&cd)), CDRF_SKIPDEFAULT);
    EXPECT_EQ(parent.m_ownCustomDraws, 1);
    EXPECT_EQ(list.m_customDraws, before);
    // A sender that is not a child of this window is not reflected to.
    cd.hdr = {parent.m_hWnd, 3, UINT(NM_CUSTOMDRAW)};
    // The sender is the parent itself, not a child, so nothing is reflected and the answer is 0.
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 3, LPARAM(&cd)), 0);
    EXPECT_EQ(list.m_customDraws, before);
}
