/*
 * Binds C++ window objects to Win32 windows and routes each window's messages through the object.
 * Attach stores the object pointer in a window property, FromHandle reads it back, and Detach
 * removes it. StdWndProc is the window procedure, either by class or installed by subclassing. It
 * attaches the object passed as the create parameter at WM_NCCREATE and unbinds it at
 * WM_NCDESTROY. Each message goes first to the object's map, then is reflected to the child
 * control that sent it, then falls to the saved or default procedure. Handles without an object
 * get per-thread wrappers from Wrap, and those wrappers never destroy their window.
 */
#include "framework/Wnd.h"

#include "framework/App.h"

#include <memory>
#include <unordered_map>

namespace {
// Property name under which the object pointer lives on its window: Attach sets it, FromHandle
// reads it, Detach removes it.
const wchar_t kObjectProp[] = L"KvWndObject";
const wchar_t kDefaultClass[] = L"KvWnd";

// Registers the class only if the process does not have it yet, so repeated CreateEx calls share
// one registration.
bool RegisterDefaultClass(const wchar_t* name) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return true;
    // The lookup may have written into wc, so cbSize is set again before the fields are filled for
    // registration.
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CWnd::StdWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 accepts a system colour index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

// Wrappers of this thread for windows without an object, by handle.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_wrappers;
}  // namespace

CWnd::~CWnd() {
    // A wrapper only borrows its handle and must leave the window alone.
    if (m_bWrapper) return;
    if (m_hWnd && IsWindow(m_hWnd)) {
        HWND h = m_hWnd;
        // Detaching first means StdWndProc finds no object during the destruction, so messages
        // sent then go to DefWindowProcW rather than to an object already being torn down.
        Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    return static_cast<CWnd*>(GetPropW(hwnd, kObjectProp));
}

CWnd* CWnd::Wrap(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* w = FromHandle(hwnd)) return w;
    auto it = t_wrappers.find(hwnd);
    if (it != t_wrappers.end()) return it->second.get();
    // Pruning starts only once the map reaches 256 entries and keeps every live handle, so a
    // thread with 300 live windows still holds 300 wrappers.
    if (t_wrappers.size() >= 256) {
        // Windows come and go; drop the wrappers of those gone.
        for (auto i = t_wrappers.begin(); i != t_wrappers.end();) {
            i = ::IsWindow(i->first) ? std::next(i) : t_wrappers.erase(i);
        }
    }
    auto w = std::make_unique<CWnd>();
    w->m_hWnd = hwnd;
    w->m_bWrapper = true;
    // The map owns the wrapper through unique_ptr, so the returned pointer stays put across
    // rehashing until its entry is erased.
    return t_wrappers.emplace(hwnd, std::move(w)).first->second.get();
}

bool CWnd::Attach(HWND hwnd) {
    // Refuses a null handle, an object that already has a window, and a window that already has an
    // object.
    if (!hwnd || m_hWnd || FromHandle(hwnd)) return false;
    m_hWnd = hwnd;
    SetPropW(hwnd, kObjectProp, this);
    return true;
}

void CWnd::HookWindowProc() {
    // SetWindowLongPtrW returns the previous procedure, which DefWindowProc then forwards to and
    // Detach puts back.
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StdWndProc)));
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (m_bWrapper) return h;  // never attached; the handle stays for later Wraps
    if (h) {
        RemovePropW(h, kObjectProp);
        // Only a hooked window has its procedure restored; windows created with our class keep
        // StdWndProc.
        if (m_pfnSuper) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    m_hWnd = nullptr;
    return h;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) return false;
    // Runs with m_hWnd set but before any message reaches this object's map.
    PreSubclassWindow();
    HookWindowProc();
    return true;
}

bool CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    // A missing item gives a null handle, which Attach rejects, so the call returns false.
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id)));
}

bool CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    int x, int y, int cx, int cy, HWND parent, HMENU menuOrId) {
    if (m_hWnd) return false;  // one window per object
    const wchar_t* cls = className ? className : kDefaultClass;
    // A caller-named class is taken as already registered; only the default class is registered
    // here.
    if (!className && !RegisterDefaultClass(cls)) return false;
    // Passing this as the create parameter lets StdWndProc attach the object at WM_NCCREATE,
    // before creation returns.
    HWND h = CreateWindowExW(exStyle, cls, title, style, x, y, cx, cy, parent, menuOrId,
                             GetModuleHandleW(nullptr), this);
    // m_hWnd still null means the class procedure is not StdWndProc, so the creation messages were
    // never seen by this object.
    if (h && !m_hWnd) {
        // A system class: our procedure takes over after creation.
        SubclassWindow(h);
    }
    return h != nullptr;
}

bool CWnd::DestroyWindow() {
    if (!m_hWnd) return false;
    return ::DestroyWindow(m_hWnd) != FALSE;
}

void CWnd::CenterWindow(CWnd* alternate) {
    bool child = (GetStyle() & WS_CHILD) != 0;
    // The reference is alternate if given, else the parent of a child window or the owner of a
    // top-level one.
    HWND ref = alternate ? alternate->m_hWnd : (child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
    RECT self, area, over;
    ::GetWindowRect(m_hWnd, &self);
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        // For a child, all rectangles are in the parent's client coordinates, so the reference's
        // screen rectangle is mapped into them.
        over = area;
        if (ref && ref != parent) {
            ::GetWindowRect(ref, &over);
            ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&over), 2);
        }
    } else {
        MONITORINFO mi = {};
        mi.cbSize = sizeof(mi);
        HMONITOR mon = ::MonitorFromWindow(ref ? ref : m_hWnd, MONITOR_DEFAULTTONEAREST);
        ::GetMonitorInfoW(mon, &mi);
        area = mi.rcWork;
        over = area;
        // A hidden or minimised owner is no place to centre on.
        if (ref && ::IsWindowVisible(ref) && !::IsIconic(ref)) ::GetWindowRect(ref, &over);
    }
    // Example: with a work area of 0..1920 and over spanning 1800..2000, a 400-wide window gets
    // x=1700; 2100 passes the right edge, so x becomes 1520. The left clamp comes last, so a
    // window wider than the area keeps its left edge visible.
    int w = self.right - self.left, h = self.bottom - self.top;
    int x = (over.left + over.right - w) / 2, y = (over.top + over.bottom - h) / 2;
    // Keep the window inside the work area where it fits.
    if (x + w > area.right) x = area.right - w;
    if (x < area.left) x = area.left;
    if (y + h > area.bottom) y = area.bottom - h;
    if (y < area.top) y = area.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    // No change writes nothing and returns false.
    DWORD old = GetStyle(), now = (old & ~remove) | add;
    if (old == now) return false;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, LONG_PTR(now));
    // Without swpFlags the new bits are stored but the frame is not recalculated.
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return true;
}

bool CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD old = GetExStyle(), now = (old & ~remove) | add;
    if (old == now) return false;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, LONG_PTR(now));
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return true;
}

CString CWnd::GetWindowText() const {
    // One extra character makes room for the terminating null.
    int n = GetWindowTextLengthW(m_hWnd);
    CString s;
    ::GetWindowTextW(m_hWnd, s.GetBuffer(n + 1), n + 1);
    s.ReleaseBuffer();
    return s;
}

CString CWnd::GetDlgItemText(int id) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing item gives length 0 and a one-character buffer, hence an empty string.
    int n = item ? GetWindowTextLengthW(item) : 0;
    CString s;
    ::GetDlgItemTextW(m_hWnd, id, s.GetBuffer(n + 1), n + 1);
    s.ReleaseBuffer();
    return s;
}

bool CWnd::WalkPreTranslateTree(MSG* msg) {
    // The walk stops at the first non-child window, so owners of a top-level window are never
    // offered the message; windows without an object are skipped.
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = FromHandle(h);
        if (w && w->PreTranslateMessage(msg)) return true;
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}

bool CWnd::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

// It replays the message saved by WindowProc, so it is only meaningful while a handler runs.
LRESULT CWnd::Default() { return DefWindowProc(m_curMsg, m_curW, m_curL); }

LRESULT CWnd::ReflectOrDefault() {
    LRESULT r = 0;
    if (!ReflectToChild(m_curMsg, m_curW, m_curL, r)) r = Default();
    return r;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The saved message is restored on return, because handlers can send messages that re-enter
    // WindowProc.
    UINT oldMsg = m_curMsg;
    WPARAM oldW = m_curW;
    LPARAM oldL = m_curL;
    m_curMsg = msg;
    m_curW = wParam;
    m_curL = lParam;
    LRESULT r = 0;
    if (!OnWndMsg(msg, wParam, lParam, r) && !ReflectToChild(msg, wParam, lParam, r))
        r = DefWindowProc(msg, wParam, lParam);
    m_curMsg = oldMsg;
    m_curW = oldW;
    m_curL = oldL;
    return r;
}

bool CWnd::ReflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = nullptr;
    if (msg == WM_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (d && d->CtlType != ODT_MENU) child = d->hwndItem;
    } else if (msg == WM_MEASUREITEM) {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (m && m->CtlType != ODT_MENU) child = ::GetDlgItem(m_hWnd, int(m->CtlID));
    } else if (msg == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        if (n) child = n->hwndFrom;
    } else if (msg == WM_COMMAND || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)) {
        child = reinterpret_cast<HWND>(lParam);
    }
    // Only our own children: a page also hears from its sheet, its parent.
    if (!child || child == m_hWnd || ::GetParent(child) != m_hWnd) return false;
    CWnd* w = FromHandle(child);
    return w && w->OnChildNotify(msg, wParam, lParam, &result);
}

bool CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    // The control's map sees the message shifted by WM_REFLECT_BASE, so WM_NOTIFY (0x4E) reaches
    // it as 0xBC4E and cannot be mistaken for one of its own messages.
    if (!OnWndMsg(WM_REFLECT_BASE + msg, wParam, lParam, r)) return false;
    *result = r;
    return true;
}

LRESULT CALLBACK CWnd::StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* w = FromHandle(hwnd);
    // A window with no object yet can only gain one from WM_NCCREATE's create parameter; otherwise
    // it is handled entirely by DefWindowProcW.
    if (!w && msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        w = static_cast<CWnd*>(cs->lpCreateParams);
        if (w && !w->Attach(hwnd)) w = nullptr;
    }
    if (!w) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = w->WindowProc(msg, wParam, lParam);
    // Unbinding happens after the handler, and PostNcDestroy comes last, when the object no longer
    // holds the handle.
    if (msg == WM_NCDESTROY) {
        w->Detach();
        // The application's main window gone ends its message loop.
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == w) {
            app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        w->PostNcDestroy();
    }
    return r;
}
