/*
 * Draws a static control entirely by itself. Each Change method stores a setting, rebuilds
 * whatever GDI object depends on it, and calls Redraw. Font settings live in the LOGFONT
 * m_logFont, which RebuildFont turns into m_font; EnsureFont first fills m_logFont from the
 * control while m_font has no handle. OnPaint renders through DrawLabel, normally into a memory
 * bitmap, while a timer flips m_iBlinkPhase for blinking. The gradient bands and the DrawText
 * format come from the window-free functions in kvlabel.
 */
#include "controls/Label.h"

#include <cwchar>

namespace kvlabel {

// Uses one band per pixel up to 100 bands, and returns 0 when the width is zero or negative.
// Colours advance in 8.8 fixed point. For example, 0..250 from black to red gives w=250 and n=100,
// bands 2 px wide with the last one stretched over 198..250, and dr=65280/100=652, so the last
// band's red is (99*652)>>8=252. The far colour is approached but not reached.
int ComputeGradient(int left, int right, COLORREF from, COLORREF to, GradientBand bands[kMaxGradientBands]) {
    const int w = right - left;
    const int n = w < kMaxGradientBands ? w : int(kMaxGradientBands);
    if (w < 0 || n <= 0) return 0;
    const int d = n < 2 ? 1 : n;
    const int bandWidth = w / d;
    // 8.8 fixed point per component.
    int r = GetRValue(from) * 256, g = GetGValue(from) * 256, b = GetBValue(from) * 256;
    const int dr = (int(GetRValue(to)) - int(GetRValue(from))) * 256 / d;
    const int dg = (int(GetGValue(to)) - int(GetGValue(from))) * 256 / d;
    const int db = (int(GetBValue(to)) - int(GetBValue(from))) * 256 / d;
    int x = left;
    for (int i = 0; i < n; ++i) {
        int edge = (i == n - 1) ? right : x + bandWidth;
        bands[i] = GradientBand{x, edge, RGB(r >> 8, g >> 8, b >> 8)};
        r += dr;
        g += dg;
        b += db;
        x = edge;
    }
    return n;
}

// A null text counts as empty. With SS_CENTERIMAGE, text holding CRLF is only centred
// horizontally, since DT_VCENTER needs DT_SINGLELINE. Otherwise the low five style bits choose the
// alignment, and a tab adds DT_EXPANDTABS.
UINT TextFormat(DWORD style, const wchar_t* text) {
    const wchar_t* t = text ? text : L"";
    if (style & SS_CENTERIMAGE) return wcsstr(t, L"\r\n") ? DT_CENTER : (DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    UINT format;
    switch (style & 0x1F) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format = DT_LEFT; break;
    default: format = DT_LEFT | DT_WORDBREAK; break;
    }
    if (wcschr(t, L'\t')) format |= DT_EXPANDTABS;
    return format;
}

}  // namespace kvlabel

BEGIN_MESSAGE_MAP(CLabel, CStatic)
    ON_WM_TIMER()
    ON_WM_SETCURSOR()
    ON_WM_SYSCOLORCHANGE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CLabel::CLabel() : m_colText(GetSysColor(COLOR_WINDOWTEXT)) {
    m_hbrDefault.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

CLabel::~CLabel() = default;

bool CLabel::SubclassWindow(HWND hwnd) {
    if (!CStatic::SubclassWindow(hwnd)) return false;
    PreSubclassWindow();
    return true;
}

bool CLabel::SubclassDlgItem(UINT id, CWnd* parent) {
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id)));
}

// Copies the control's font, or the stock system font when it has none, into m_logFont, so later
// Change calls start from the dialog's font.
void CLabel::PreSubclassWindow() {
    HFONT font = m_hWnd ? GetFont() : nullptr;
    if (!font) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    GetObjectW(font, sizeof(m_logFont), &m_logFont);
    RebuildFont();
}

void CLabel::EnsureFont() {
    if (!m_font.GetSafeHandle() && m_hWnd) PreSubclassWindow();
}

void CLabel::RebuildFont() {
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&m_logFont);
}

// Repaints the control at once, then invalidates the same area of the parent. The window rectangle
// is in screen coordinates, so it is mapped into the parent's client coordinates first.
void CLabel::Redraw() {
    if (!m_hWnd || !IsWindow(m_hWnd)) return;
    CRect r;
    GetWindowRect(&r);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    ::InvalidateRect(parent, &r, TRUE);
    ::UpdateWindow(parent);
}

// In gradient mode m_hbrBack is left without a handle and DrawLabel fills bands instead of using a
// brush.
CLabel& CLabel::ChangeBackground(COLORREF color, COLORREF gradientColor, BOOL gradient) {
    m_colBack = color;
    m_colGradient = gradientColor;
    m_bGradient = gradient ? 1 : 0;
    m_hbrBack.DeleteObject();
    if (!gradient) m_hbrBack.CreateSolidBrush(color);
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeTextColor(COLORREF color) {
    m_colText = color;
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeText(const wchar_t* text) {
    if (!m_hWnd || !IsWindow(m_hWnd)) return *this;
    SetWindowText(text ? text : L"");
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeBold(BOOL bold) {
    EnsureFont();
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeFontFace(const wchar_t* face, BYTE charSet) {
    EnsureFont();
    m_logFont.lfCharSet = charSet;
    wcsncpy(m_logFont.lfFaceName, face ? face : L"", LF_FACESIZE - 1);
    m_logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeUnderline(BOOL underline) {
    EnsureFont();
    m_logFont.lfUnderline = underline ? 1 : 0;
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeItalic(BOOL italic) {
    EnsureFont();
    m_logFont.lfItalic = italic ? 1 : 0;
    RebuildFont();
    Redraw();
    return *this;
}

// CreatePointFont takes tenths of a point, so 12 points is passed as 120. Only the height and
// width are copied back, keeping weight, italic and face. If creation fails, m_logFont is
// unchanged.
CLabel& CLabel::ChangePointSize(int points) {
    EnsureFont();
    CFont pointFont;
    if (pointFont.CreatePointFont(points * 10, m_logFont.lfFaceName)) {
        LOGFONTW lf;
        if (pointFont.GetLogFont(&lf)) {
            m_logFont.lfHeight = lf.lfHeight;
            m_logFont.lfWidth = lf.lfWidth;
        }
    }
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeSunken(BOOL sunken) {
    // SWP_FRAMECHANGED makes the window recompute its frame for the changed edge style. Nothing
    // happens before the window exists.
    if (m_hWnd) ModifyStyleEx(sunken ? 0 : WS_EX_STATICEDGE, sunken ? WS_EX_STATICEDGE : 0, SWP_FRAMECHANGED);
    return *this;
}

CLabel& CLabel::ChangeBorder(BOOL border) {
    if (m_hWnd) ModifyStyle(border ? 0 : WS_BORDER, border ? WS_BORDER : 0, SWP_FRAMECHANGED);
    return *this;
}

CLabel& CLabel::ChangeTransparent(BOOL transparent) {
    m_bTransparent = transparent ? 1 : 0;
    if (m_hWnd && transparent) ModifyStyleEx(0, WS_EX_TRANSPARENT);
    Redraw();
    return *this;
}

void CLabel::KillBlinkTimer() {
    if (m_bBlinkTimer && m_hWnd) KillTimer(kBlinkTimer);
    m_bBlinkTimer = 0;
}

// Mode 1 starts in phase 0, the hidden phase. Both blink methods share kBlinkTimer, so starting
// one replaces the other's timer.
CLabel& CLabel::BlinkText(BOOL blink) {
    KillBlinkTimer();
    if (blink) {
        m_iBlinkPhase = 0;
        m_bBlinkTimer = 1;
        if (m_hWnd) SetTimer(kBlinkTimer, kBlinkPeriod);
        m_iBlinkMode = 1;
    } else {
        m_iBlinkMode = 0;
    }
    return *this;
}

CLabel& CLabel::BlinkBackground(BOOL blink) {
    KillBlinkTimer();
    if (blink) {
        m_iBlinkPhase = 0;
        m_bBlinkTimer = 1;
        if (m_hWnd) SetTimer(kBlinkTimer, kBlinkPeriod);
        m_iBlinkMode = 2;
    }
    return *this;
}

CLabel& CLabel::ChangeLinkMode(BOOL link, int value) {
    m_iLinkMode = link ? 1 : 0;
    m_iLinkValue = value;
    if (m_hWnd) ModifyStyle(link ? 0 : SS_NOTIFY, link ? SS_NOTIFY : 0);
    return *this;
}

CLabel& CLabel::ChangeLinkMode2(BOOL link, int value) {
    m_iLinkMode = link ? 2 : 0;
    m_iLinkValue = value;
    if (m_hWnd) ModifyStyle(link ? 0 : SS_NOTIFY, link ? SS_NOTIFY : 0);
    return *this;
}

CLabel& CLabel::ChangeCursor(HCURSOR cursor) {
    m_hCursor = cursor;
    return *this;
}

CLabel& CLabel::ChangeShadow(BOOL shadow, BOOL down) {
    m_bShadow = shadow ? 1 : 0;
    m_bShadowDown = down ? 1 : 0;
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeAngle(int degrees, BOOL rotate) {
    EnsureFont();
    // LOGFONT angles are in tenths of a degree, so 90 becomes 900 for both escapement and
    // orientation.
    m_logFont.lfEscapement = degrees * 10;
    m_logFont.lfOrientation = degrees * 10;
    m_bRotated = rotate ? 1 : 0;
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeShadowColor(COLORREF color) {
    m_colShadow = color;
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeLogFont(const LOGFONTW& logFont) {
    m_logFont = logFont;
    RebuildFont();
    Redraw();
    return *this;
}

CLabel& CLabel::ChangeLinkText(const wchar_t* text) {
    m_strLinkText = text ? text : L"";
    return *this;
}

// Each tick, every kBlinkPeriod ms, toggles the phase between 0 and 1, so blinking text is shown
// for one period and hidden for the next.
void CLabel::OnTimer(UINT_PTR id) {
    m_iBlinkPhase = m_iBlinkPhase ? 0 : 1;
    Redraw();
    Default();
}

BOOL CLabel::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (m_hCursor) {
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    return BOOL(Default());
}

void CLabel::OnSysColorChange() {
    m_hbrDefault.DeleteObject();
    m_hbrDefault.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    Redraw();
}

// Skipping the erase avoids flicker, since OnPaint covers the whole client area itself.
BOOL CLabel::OnEraseBkgnd(CDC*) { return TRUE; }

void CLabel::FillGradient(CDC& dc, const CRect& r) {
    kvlabel::GradientBand bands[kvlabel::kMaxGradientBands];
    int n = kvlabel::ComputeGradient(r.left, r.right, m_colBack, m_colGradient, bands);
    for (int i = 0; i < n; ++i) dc.FillSolidRect(CRect(bands[i].left, r.top, bands[i].right, r.bottom), bands[i].color);
}

void CLabel::DrawLabel(CDC& dc, const CRect& client, const CString& text) {
    int oldMode = dc.SetBkMode(TRANSPARENT);
    COLORREF oldText = dc.SetTextColor(m_colText);
    HGDIOBJ oldFont = dc.SelectObject(&m_font);

    if (!m_bTransparent) {
        if (m_bGradient)
            FillGradient(dc, client);
        else
            dc.FillRect(client, m_hbrBack.GetSafeHandle() ? HBRUSH(m_hbrBack) : HBRUSH(m_hbrDefault));
    }
    // In the hidden phase the text is drawn in the solid background brush's colour, or black when
    // there is no such brush, so it blends away.
    if (m_iBlinkMode == 1 && m_iBlinkPhase == 0) {
        LOGBRUSH lb = {};
        COLORREF hidden = RGB(0, 0, 0);
        if (m_hbrBack.GetSafeHandle() && m_hbrBack.GetObject(sizeof(lb), &lb)) hidden = lb.lbColor;
        dc.SetTextColor(hidden);
    }

    UINT format = kvlabel::TextFormat(GetStyle(), text);
    // Rotated text uses baseline alignment with the viewport origin moved to the client centre, so
    // drawing at (0,0) starts at the centre. This path ignores the format and the shadow.
    if (m_bRotated) {
        UINT oldAlign = ::SetTextAlign(dc, TA_BASELINE);
        POINT oldOrigin;
        CPoint centre = client.CenterPoint();
        ::SetViewportOrgEx(dc, centre.x, centre.y, &oldOrigin);
        dc.TextOut(0, 0, text);
        ::SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
        ::SetTextAlign(dc, oldAlign);
    } else {
        CRect r(client);
        dc.DrawText(text, &r, format);
        // The shadow is drawn after the main text, one pixel down-right or up-left of it.
        if (m_bShadow) {
            dc.SetTextColor(m_colShadow);
            if (m_bShadowDown)
                r.OffsetRect(1, 1);
            else
                r.OffsetRect(-1, -1);
            dc.DrawText(text, &r, format);
        }
    }

    dc.SetBkMode(oldMode);
    if (oldFont) dc.SelectObject(oldFont);
    dc.SetTextColor(oldText);
}

// A transparent label draws straight onto the screen so the parent shows through. Otherwise it
// draws into a memory bitmap of at least 1x1 and copies that out. If the bitmap cannot be made, it
// falls back to direct drawing.
void CLabel::OnPaint() {
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CString text = GetWindowText();
    EnsureFont();
    if (m_bTransparent) {
        DrawLabel(paint, client, text);
        return;
    }
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&paint) ||
        !bitmap.CreateCompatibleBitmap(paint, client.Width() > 0 ? client.Width() : 1,
                                       client.Height() > 0 ? client.Height() : 1)) {
        DrawLabel(paint, client, text);
        return;
    }
    HGDIOBJ oldBitmap = memory.SelectObject(&bitmap);
    DrawLabel(memory, client, text);
    paint.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(oldBitmap);
}
