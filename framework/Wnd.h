// Window objects and their message maps.
//
// A window object is attached to its HWND through the create parameter (and a window
// property), never through a global map. Message maps are code the compiler checks:
//
//   class CDlgX : public CDialog {
//       ...
//       DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CDlgX, CDialog)
//       ON_MESSAGE(UWM_LOG_LINE, &CDlgX::OnLogLine)   // LRESULT (WPARAM, LPARAM)
//       ON_WM_TIMER()                                  // void OnTimer(UINT_PTR)
//       ON_BN_CLICKED(IDC_DEBUG, &CDlgX::OnDebug)      // void ()
//   END_MESSAGE_MAP()
//
// An entry that does not handle a message falls through to the base class's map.
#pragma once

#include "framework/Gdi.h"
#include "framework/KvString.h"
#include "framework/Object.h"
#include "framework/Types.h"

#include <commctrl.h>

// A parent that does not handle a control's notification hands it back to the control
// as WM_REFLECT_BASE + message (WM_NOTIFY, WM_COMMAND, WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*), see CWnd::OnChildNotify and ON_NOTIFY_REFLECT.
#define WM_REFLECT_BASE 0xBC00

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to hwnd, or null.
    static CWnd* FromHandle(HWND hwnd);
    // The object attached to hwnd, or else a wrapper that only holds the handle; the
    // wrapper belongs to the calling thread and stays valid while the window lives.
    // Null only for a null handle.
    static CWnd* Wrap(HWND hwnd);
    // Attaches this object to an existing window without taking over its messages, so
    // that FromHandle finds it (the thin control wrappers). False when either side is
    // already attached. The window is destroyed with the object unless detached first.
    bool Attach(HWND hwnd);
    // Attaches this object to an existing window (for controls of a dialog template):
    // its messages then reach this object's map first, then the window's own procedure.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, CWnd* parent);
    HWND Detach();

    // Creates a window of a class of ours (registered on first use).
    bool CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                  int x, int y, int cx, int cy, HWND parent, HMENU menuOrId);
    virtual bool DestroyWindow();

    // Keys: the pump offers each message to the focus window and then its parents.
    virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
    // Walks PreTranslateMessage from msg->hwnd up through its parents.
    static bool WalkPreTranslateTree(MSG* msg);

    // Thin Win32 wrappers used across the program.
    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, msg, w, l); }
    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return m_hWnd && ::IsWindowEnabled(m_hWnd); }
    void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
    CString GetWindowText() const;
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    void SetDlgItemText(int id, const wchar_t* text) { ::SetDlgItemTextW(m_hWnd, id, text); }
    CString GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, id, msg, w, l);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(const RECT* r = nullptr, HRGN rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, r, rgn, flags);
    }
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    BOOL MoveWindow(const RECT& r, BOOL repaint = TRUE) { return MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
    }
    BOOL GetClientRect(RECT* r) const { return ::GetClientRect(m_hWnd, r); }
    BOOL GetWindowRect(RECT* r) const { return ::GetWindowRect(m_hWnd, r); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { wp->length = sizeof(*wp); return ::GetWindowPlacement(m_hWnd, wp); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp) { return ::SetWindowPlacement(m_hWnd, wp); }
    void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(RECT* r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2); }
    void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(RECT* r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    // Centres the window over alternate, else its owner or parent, else the work area.
    void CenterWindow(CWnd* alternate = nullptr);
    // The parent (or owner of a top-level window) as an object; see Wrap.
    CWnd* GetParent() const { return Wrap(::GetParent(m_hWnd)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void SetFont(HFONT font, BOOL redraw = TRUE) { ::SendMessageW(m_hWnd, WM_SETFONT, WPARAM(font), redraw); }
    void SetFont(CFont* font, BOOL redraw = TRUE) { SetFont(font ? HFONT(*font) : nullptr, redraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }
    HICON SetIcon(HICON icon, BOOL big) {
        return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, LPARAM(icon)));
    }
    DWORD GetStyle() const { return DWORD(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return DWORD(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    // Removes and adds style bits; with swpFlags the frame is recomputed.
    bool ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    bool ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);

    // The message entry: the map first, then the default handling.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Generated by BEGIN_MESSAGE_MAP; true when an entry handled the message.
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY, when the window is gone.
    virtual void PostNcDestroy() {}
    // Called by SubclassWindow once the object is attached, before its procedure takes over.
    virtual void PreSubclassWindow() {}
    // A notification this control sent that its parent left unhandled; true when the
    // control took it (result is then the answer). The default offers the control's own
    // map WM_REFLECT_BASE + msg.
    virtual bool OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Default handlers that the map macros name; derived classes hide them.
    void OnTimer(UINT_PTR id) { Default(); }
    void OnDestroy() { Default(); }
    void OnClose() { Default(); }
    void OnSize(UINT type, int cx, int cy) { Default(); }
    void OnPaint() { Default(); }
    int OnCreate(CREATESTRUCTW* cs) { return int(Default()); }
    void OnMove(int x, int y) { Default(); }
    void OnSizing(UINT side, RECT* r) { Default(); }
    void OnShowWindow(BOOL show, UINT status) { Default(); }
    void OnGetMinMaxInfo(MINMAXINFO* mmi) { Default(); }
    BOOL OnEraseBkgnd(CDC* dc) { return BOOL(Default()); }
    // These three first offer the message back to the control that sent it.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) { return reinterpret_cast<HBRUSH>(ReflectOrDefault()); }
    void OnDrawItem(int id, DRAWITEMSTRUCT* dis) { ReflectOrDefault(); }
    void OnMeasureItem(int id, MEASUREITEMSTRUCT* mis) { ReflectOrDefault(); }
    void OnSysCommand(UINT id, LPARAM lParam) { Default(); }
    void OnHScroll(UINT code, UINT pos, CWnd* bar) { Default(); }
    void OnVScroll(UINT code, UINT pos, CWnd* bar) { Default(); }
    void OnLButtonDown(UINT flags, CPoint pt) { Default(); }
    void OnLButtonUp(UINT flags, CPoint pt) { Default(); }
    void OnLButtonDblClk(UINT flags, CPoint pt) { Default(); }
    void OnRButtonDown(UINT flags, CPoint pt) { Default(); }
    void OnRButtonUp(UINT flags, CPoint pt) { Default(); }
    void OnMouseMove(UINT flags, CPoint pt) { Default(); }
    void OnContextMenu(CWnd* wnd, CPoint screenPt) { Default(); }
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) { return BOOL(Default()); }
    void OnHotKey(UINT id, UINT modifiers, UINT vk) { Default(); }
    void OnSysColorChange() { Default(); }
    LRESULT Default();
    LRESULT ReflectOrDefault();

    static LRESULT CALLBACK StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // Hands an unhandled notification back to the control object that sent it.
    bool ReflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Takes over the window's procedure for an object already attached.
    void HookWindowProc();
    WNDPROC m_pfnSuper = nullptr;  // the window's own procedure when subclassed
    // The message being handled, for Default().
    UINT m_curMsg = 0;
    WPARAM m_curW = 0;
    LPARAM m_curL = 0;
    // A wrapper from Wrap: never destroys its window.
    bool m_bWrapper = false;
};

#define DECLARE_MESSAGE_MAP() \
protected:                    \
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                              \
    bool theClass::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { \
        using ThisClass = theClass;                                                         \
        using TheBase = baseClass;                                                          \
        (void)wParam;                                                                       \
        (void)lParam;

#define END_MESSAGE_MAP()                                       \
    return TheBase::OnWndMsg(message, wParam, lParam, result); \
    }

// LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(msg, fn)                                   \
    if (message == UINT(msg)) {                               \
        LRESULT (ThisClass::*pfn_)(WPARAM, LPARAM) = fn;      \
        result = (this->*pfn_)(wParam, lParam);               \
        return true;                                          \
    }
// LRESULT fn(WPARAM, LPARAM) for a message registered at run time (variable holds its id)
#define ON_REGISTERED_MESSAGE(var, fn) ON_MESSAGE(var, fn)

// void fn() for WM_COMMAND with this id from a menu, accelerator or button click
#define ON_COMMAND(id, fn)                                                          \
    if (message == WM_COMMAND && LOWORD(wParam) == UINT(id) && HIWORD(wParam) <= 1) { \
        void (ThisClass::*pfn_)() = fn;                                               \
        (this->*pfn_)();                                                              \
        result = 0;                                                                   \
        return true;                                                                  \
    }
// void fn() for a control notification code sent with WM_COMMAND
#define ON_CONTROL(code, id, fn)                                                        \
    if (message == WM_COMMAND && LOWORD(wParam) == UINT(id) && HIWORD(wParam) == UINT(code)) { \
        void (ThisClass::*pfn_)() = fn;                                                   \
        (this->*pfn_)();                                                                  \
        result = 0;                                                                       \
        return true;                                                                      \
    }
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
// void fn(NMHDR*, LRESULT*) for WM_NOTIFY from control id with this code
#define ON_NOTIFY(nmCode, id, fn)                                                          \
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == UINT_PTR(id) && \
        reinterpret_cast<NMHDR*>(lParam)->code == UINT(nmCode)) {                             \
        void (ThisClass::*pfn_)(NMHDR*, LRESULT*) = fn;                                     \
        result = 0;                                                                         \
        (this->*pfn_)(reinterpret_cast<NMHDR*>(lParam), &result);                           \
        return true;                                                                        \
    }
// void OnTimer(UINT_PTR)
#define ON_WM_TIMER()                                   \
    if (message == WM_TIMER) {                          \
        void (ThisClass::*pfn_)(UINT_PTR) = &ThisClass::OnTimer; \
        (this->*pfn_)(UINT_PTR(wParam));                \
        result = 0;                                     \
        return true;                                    \
    }
// void OnDestroy()
#define ON_WM_DESTROY()                                 \
    if (message == WM_DESTROY) {                        \
        void (ThisClass::*pfn_)() = &ThisClass::OnDestroy; \
        (this->*pfn_)();                                \
        result = 0;                                     \
        return true;                                    \
    }
// void OnClose()
#define ON_WM_CLOSE()                                   \
    if (message == WM_CLOSE) {                          \
        void (ThisClass::*pfn_)() = &ThisClass::OnClose; \
        (this->*pfn_)();                                \
        result = 0;                                     \
        return true;                                    \
    }
// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE()                                                         \
    if (message == WM_SIZE) {                                                \
        void (ThisClass::*pfn_)(UINT, int, int) = &ThisClass::OnSize;        \
        (this->*pfn_)(UINT(wParam), short(LOWORD(lParam)), short(HIWORD(lParam))); \
        result = 0;                                                          \
        return true;                                                         \
    }
// void OnPaint()
#define ON_WM_PAINT()                                   \
    if (message == WM_PAINT) {                          \
        void (ThisClass::*pfn_)() = &ThisClass::OnPaint; \
        (this->*pfn_)();                                \
        result = 0;                                     \
        return true;                                    \
    }
// int OnCreate(CREATESTRUCTW*): -1 stops the creation
#define ON_WM_CREATE()                                                        \
    if (message == WM_CREATE) {                                               \
        int (ThisClass::*pfn_)(CREATESTRUCTW*) = &ThisClass::OnCreate;        \
        result = (this->*pfn_)(reinterpret_cast<CREATESTRUCTW*>(lParam));     \
        return true;                                                          \
    }
// void OnMove(int x, int y)
#define ON_WM_MOVE()                                                          \
    if (message == WM_MOVE) {                                                 \
        void (ThisClass::*pfn_)(int, int) = &ThisClass::OnMove;               \
        (this->*pfn_)(short(LOWORD(lParam)), short(HIWORD(lParam)));          \
        result = 0;                                                           \
        return true;                                                          \
    }
// void OnSizing(UINT side, RECT* r): the handler may change r
#define ON_WM_SIZING()                                                        \
    if (message == WM_SIZING) {                                               \
        void (ThisClass::*pfn_)(UINT, RECT*) = &ThisClass::OnSizing;          \
        (this->*pfn_)(UINT(wParam), reinterpret_cast<RECT*>(lParam));         \
        result = TRUE;                                                        \
        return true;                                                          \
    }
// void OnShowWindow(BOOL show, UINT status)
#define ON_WM_SHOWWINDOW()                                                    \
    if (message == WM_SHOWWINDOW) {                                           \
        void (ThisClass::*pfn_)(BOOL, UINT) = &ThisClass::OnShowWindow;       \
        (this->*pfn_)(BOOL(wParam), UINT(lParam));                            \
        result = 0;                                                           \
        return true;                                                          \
    }
// void OnGetMinMaxInfo(MINMAXINFO*)
#define ON_WM_GETMINMAXINFO()                                                 \
    if (message == WM_GETMINMAXINFO) {                                        \
        void (ThisClass::*pfn_)(MINMAXINFO*) = &ThisClass::OnGetMinMaxInfo;   \
        (this->*pfn_)(reinterpret_cast<MINMAXINFO*>(lParam));                 \
        result = 0;                                                           \
        return true;                                                          \
    }
// BOOL OnEraseBkgnd(CDC*): nonzero when the background was erased
#define ON_WM_ERASEBKGND()                                                    \
    if (message == WM_ERASEBKGND) {                                           \
        BOOL (ThisClass::*pfn_)(CDC*) = &ThisClass::OnEraseBkgnd;             \
        CDC dc_(reinterpret_cast<HDC>(wParam));                               \
        result = (this->*pfn_)(&dc_);                                         \
        return true;                                                          \
    }
// HBRUSH OnCtlColor(CDC*, CWnd* control, UINT CTLCOLOR_ kind) for every WM_CTLCOLOR*
#define ON_WM_CTLCOLOR()                                                      \
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {       \
        HBRUSH (ThisClass::*pfn_)(CDC*, CWnd*, UINT) = &ThisClass::OnCtlColor; \
        CDC dc_(reinterpret_cast<HDC>(wParam));                               \
        result = reinterpret_cast<LRESULT>((this->*pfn_)(                     \
            &dc_, CWnd::Wrap(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX)); \
        return true;                                                          \
    }
// void OnDrawItem(int id, DRAWITEMSTRUCT*)
#define ON_WM_DRAWITEM()                                                      \
    if (message == WM_DRAWITEM) {                                             \
        void (ThisClass::*pfn_)(int, DRAWITEMSTRUCT*) = &ThisClass::OnDrawItem; \
        (this->*pfn_)(int(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); \
        result = TRUE;                                                        \
        return true;                                                          \
    }
// void OnMeasureItem(int id, MEASUREITEMSTRUCT*)
#define ON_WM_MEASUREITEM()                                                   \
    if (message == WM_MEASUREITEM) {                                          \
        void (ThisClass::*pfn_)(int, MEASUREITEMSTRUCT*) = &ThisClass::OnMeasureItem; \
        (this->*pfn_)(int(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); \
        result = TRUE;                                                        \
        return true;                                                          \
    }
// void OnSysCommand(UINT id, LPARAM)
#define ON_WM_SYSCOMMAND()                                                    \
    if (message == WM_SYSCOMMAND) {                                           \
        void (ThisClass::*pfn_)(UINT, LPARAM) = &ThisClass::OnSysCommand;     \
        (this->*pfn_)(UINT(wParam), lParam);                                  \
        result = 0;                                                           \
        return true;                                                          \
    }
// void OnHScroll(UINT code, UINT pos, CWnd* bar): bar is the control, or null for the window's bar
#define ON_WM_HSCROLL()                                                       \
    if (message == WM_HSCROLL) {                                              \
        void (ThisClass::*pfn_)(UINT, UINT, CWnd*) = &ThisClass::OnHScroll;   \
        (this->*pfn_)(LOWORD(wParam), HIWORD(wParam), CWnd::Wrap(reinterpret_cast<HWND>(lParam))); \
        result = 0;                                                           \
        return true;                                                          \
    }
// void OnVScroll(UINT code, UINT pos, CWnd* bar)
#define ON_WM_VSCROLL()                                                       \
    if (message == WM_VSCROLL) {                                              \
        void (ThisClass::*pfn_)(UINT, UINT, CWnd*) = &ThisClass::OnVScroll;   \
        (this->*pfn_)(LOWORD(wParam), HIWORD(wParam), CWnd::Wrap(reinterpret_cast<HWND>(lParam))); \
        result = 0;                                                           \
        return true;                                                          \
    }
// Mouse messages: void fn(UINT flags, CPoint client position)
#define KV_ON_MOUSE_(msg, fn)                                                 \
    if (message == msg) {                                                     \
        void (ThisClass::*pfn_)(UINT, CPoint) = &ThisClass::fn;               \
        (this->*pfn_)(UINT(wParam), CPoint(lParam));                          \
        result = 0;                                                           \
        return true;                                                          \
    }
#define ON_WM_LBUTTONDOWN() KV_ON_MOUSE_(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KV_ON_MOUSE_(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KV_ON_MOUSE_(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KV_ON_MOUSE_(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KV_ON_MOUSE_(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() KV_ON_MOUSE_(WM_MOUSEMOVE, OnMouseMove)
// void OnContextMenu(CWnd* wnd, CPoint screen position; -1,-1 from the keyboard)
#define ON_WM_CONTEXTMENU()                                                   \
    if (message == WM_CONTEXTMENU) {                                          \
        void (ThisClass::*pfn_)(CWnd*, CPoint) = &ThisClass::OnContextMenu;   \
        (this->*pfn_)(CWnd::Wrap(reinterpret_cast<HWND>(wParam)), CPoint(lParam)); \
        result = 0;                                                           \
        return true;                                                          \
    }
// BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT mouse message)
#define ON_WM_SETCURSOR()                                                     \
    if (message == WM_SETCURSOR) {                                            \
        BOOL (ThisClass::*pfn_)(CWnd*, UINT, UINT) = &ThisClass::OnSetCursor; \
        result = (this->*pfn_)(CWnd::Wrap(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam)); \
        return true;                                                          \
    }
// void OnHotKey(UINT id, UINT modifiers, UINT virtual key)
#define ON_WM_HOTKEY()                                                        \
    if (message == WM_HOTKEY) {                                               \
        void (ThisClass::*pfn_)(UINT, UINT, UINT) = &ThisClass::OnHotKey;     \
        (this->*pfn_)(UINT(wParam), LOWORD(lParam), HIWORD(lParam));          \
        result = 0;                                                           \
        return true;                                                          \
    }
// void OnSysColorChange()
#define ON_WM_SYSCOLORCHANGE()                                                \
    if (message == WM_SYSCOLORCHANGE) {                                       \
        void (ThisClass::*pfn_)() = &ThisClass::OnSysColorChange;             \
        (this->*pfn_)();                                                      \
        result = 0;                                                           \
        return true;                                                          \
    }
// void fn(UINT id) for commands first..last
#define ON_COMMAND_RANGE(first, last, fn)                                     \
    if (message == WM_COMMAND && HIWORD(wParam) <= 1 && LOWORD(wParam) >= UINT(first) && \
        LOWORD(wParam) <= UINT(last)) {                                       \
        void (ThisClass::*pfn_)(UINT) = fn;                                   \
        (this->*pfn_)(LOWORD(wParam));                                        \
        result = 0;                                                           \
        return true;                                                          \
    }
// void fn(UINT id, NMHDR*, LRESULT*) for WM_NOTIFY with this code from controls first..last
#define ON_NOTIFY_RANGE(nmCode, first, last, fn)                                \
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(nmCode) && \
        reinterpret_cast<NMHDR*>(lParam)->idFrom >= UINT_PTR(first) &&        \
        reinterpret_cast<NMHDR*>(lParam)->idFrom <= UINT_PTR(last)) {         \
        void (ThisClass::*pfn_)(UINT, NMHDR*, LRESULT*) = fn;                 \
        result = 0;                                                           \
        (this->*pfn_)(UINT(reinterpret_cast<NMHDR*>(lParam)->idFrom), reinterpret_cast<NMHDR*>(lParam), &result); \
        return true;                                                          \
    }
// BOOL fn(UINT id, NMHDR*, LRESULT*): handled only when fn returns TRUE; else the map goes on
#define ON_NOTIFY_EX(nmCode, id, fn)                                            \
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == UINT_PTR(id) && \
        reinterpret_cast<NMHDR*>(lParam)->code == UINT(nmCode)) {               \
        BOOL (ThisClass::*pfn_)(UINT, NMHDR*, LRESULT*) = fn;                 \
        LRESULT r_ = 0;                                                       \
        if ((this->*pfn_)(UINT(id), reinterpret_cast<NMHDR*>(lParam), &r_)) { \
            result = r_;                                                      \
            return true;                                                      \
        }                                                                     \
    }
// In a control's map: void fn(NMHDR*, LRESULT*) for its own WM_NOTIFY that the parent left
#define ON_NOTIFY_REFLECT(nmCode, fn)                                         \
    if (message == WM_REFLECT_BASE + WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(nmCode)) { \
        void (ThisClass::*pfn_)(NMHDR*, LRESULT*) = fn;                       \
        result = 0;                                                           \
        (this->*pfn_)(reinterpret_cast<NMHDR*>(lParam), &result);             \
        return true;                                                          \
    }
// In a control's map: void fn() for its own WM_COMMAND notification code that the parent left
#define ON_CONTROL_REFLECT(notifyCode, fn)                                    \
    if (message == WM_REFLECT_BASE + WM_COMMAND && HIWORD(wParam) == UINT(notifyCode)) { \
        void (ThisClass::*pfn_)() = fn;                                       \
        (this->*pfn_)();                                                      \
        result = 0;                                                           \
        return true;                                                          \
    }
