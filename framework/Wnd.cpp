#include "framework/Wnd.h"

namespace {
const wchar_t kObjectProp[] = L"KvWndObject";
const wchar_t kDefaultClass[] = L"KvWnd";

bool RegisterDefaultClass(const wchar_t* name) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return true;
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CWnd::StdWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}
}  // namespace

CWnd::~CWnd() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        HWND h = m_hWnd;
        Detach();
        ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    return static_cast<CWnd*>(GetPropW(hwnd, kObjectProp));
}

void CWnd::Attach(HWND hwnd) {
    m_hWnd = hwnd;
    SetPropW(hwnd, kObjectProp, this);
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        RemovePropW(h, kObjectProp);
        if (m_pfnSuper) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    m_hWnd = nullptr;
    return h;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    if (!hwnd || FromHandle(hwnd)) return false;
    Attach(hwnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StdWndProc)));
    return true;
}

bool CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id)));
}

bool CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    int x, int y, int cx, int cy, HWND parent, HMENU menuOrId) {
    const wchar_t* cls = className ? className : kDefaultClass;
    if (!className && !RegisterDefaultClass(cls)) return false;
    HWND h = CreateWindowExW(exStyle, cls, title, style, x, y, cx, cy, parent, menuOrId,
                             GetModuleHandleW(nullptr), this);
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

CString CWnd::GetWindowText() const {
    int n = GetWindowTextLengthW(m_hWnd);
    CString s;
    ::GetWindowTextW(m_hWnd, s.GetBuffer(n + 1), n + 1);
    s.ReleaseBuffer();
    return s;
}

CString CWnd::GetDlgItemText(int id) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    int n = item ? GetWindowTextLengthW(item) : 0;
    CString s;
    ::GetDlgItemTextW(m_hWnd, id, s.GetBuffer(n + 1), n + 1);
    s.ReleaseBuffer();
    return s;
}

bool CWnd::WalkPreTranslateTree(MSG* msg) {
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

LRESULT CWnd::Default() { return DefWindowProc(m_curMsg, m_curW, m_curL); }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    UINT oldMsg = m_curMsg;
    WPARAM oldW = m_curW;
    LPARAM oldL = m_curL;
    m_curMsg = msg;
    m_curW = wParam;
    m_curL = lParam;
    LRESULT r = 0;
    if (!OnWndMsg(msg, wParam, lParam, r)) r = DefWindowProc(msg, wParam, lParam);
    m_curMsg = oldMsg;
    m_curW = oldW;
    m_curL = oldL;
    return r;
}

LRESULT CALLBACK CWnd::StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* w = FromHandle(hwnd);
    if (!w && msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        w = static_cast<CWnd*>(cs->lpCreateParams);
        if (w) w->Attach(hwnd);
    }
    if (!w) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = w->WindowProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        w->Detach();
        w->PostNcDestroy();
    }
    return r;
}
