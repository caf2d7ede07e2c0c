/*
 * Implements GDI handle ownership and the device context helpers. Objects delete their handle
 * unless it is borrowed, and DCs delete only handles they created. The paint and window contexts
 * pair each acquisition with its release.
 */
#include "framework/Gdi.h"

#include "framework/App.h"
#include "framework/Wnd.h"

bool CGdiObject::Attach(HGDIOBJ h) {
    // Any previous handle is released first. A null h reports false, so a failed Create call
    // returns false.
    DeleteObject();
    m_hObject = h;
    m_bBorrowed = false;
    return h != nullptr;
}

bool CGdiObject::DeleteObject() {
    if (!m_hObject) return false;
    // A borrowed handle is merely forgotten, and that counts as success.
    bool ok = m_bBorrowed || ::DeleteObject(m_hObject) != FALSE;
    m_hObject = nullptr;
    m_bBorrowed = false;
    return ok;
}

bool CFont::CreatePointFont(int tenthsOfPoint, const wchar_t* face, HDC dc) {
    HDC screen = dc ? dc : ::GetDC(nullptr);
    LOGFONTW lf = {};
    // Negative height asks for character height. 720 is 72 points in tenths, so 90 tenths at 96
    // dpi gives MulDiv(90, 96, 720) = 12, stored as -12.
    lf.lfHeight = -MulDiv(tenthsOfPoint, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
    lf.lfCharSet = DEFAULT_CHARSET;
    // Longer face names are truncated to fit LF_FACESIZE, terminator included.
    if (face) lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    if (!dc) ::ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&lf);
}

bool CBitmap::LoadBitmap(UINT id) {
    return Attach(::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id)));
}

bool CDC::CreateCompatibleDC(CDC* other) {
    DeleteDC();
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    // Only a context created here is owned and deleted later.
    m_bOwned = m_hDC != nullptr;
    return m_bOwned;
}

bool CDC::DeleteDC() {
    bool ok = true;
    if (m_hDC && m_bOwned) ok = ::DeleteDC(m_hDC) != FALSE;
    m_hDC = nullptr;
    m_bOwned = false;
    return ok;
}

void CDC::FillSolidRect(const RECT& r, COLORREF color) {
    // An opaque empty text fills with the background colour and needs no brush.
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

CSize CDC::GetTextExtent(const wchar_t* text, int n) const {
    SIZE s = {};
    ::GetTextExtentPoint32W(m_hDC, text, n, &s);
    return CSize(s);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT old = {};
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    // EndPaint runs only when BeginPaint gave a context.
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }

CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetWindowDC(m_hWnd); }

CWindowDC::~CWindowDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}
