/*
 * Draws the small floater over its background colour: the CPU and GPU texts at the top left and
 * two vertical duty bars at the right edge. SetValues stores the texts and sizes without
 * repainting. The colours-changed message reloads the colours and invalidates the window. Each
 * paint draws into a buffer through Draw.
 */
#include "ui/WndFloaterSmall.h"

#include "ui/Draw.h"

BEGIN_MESSAGE_MAP(CWndFloaterSmall, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(UWM_FLOATER_COLORS_CHANGED, &CWndFloaterSmall::OnColorsChanged)
END_MESSAGE_MAP()

void CWndFloaterSmall::SetValues(const CString& cpuText, const CString& gpuText, int fontHeight, int barWidth) {
    m_strCpuText = cpuText;
    m_strGpuText = gpuText;
    m_iFontHeight = fontHeight;
    m_iBarWidth = barWidth;
}

LRESULT CWndFloaterSmall::OnColorsChanged(WPARAM, LPARAM) {
    LoadColors();
    Invalidate(FALSE);
    return 0;
}

void CWndFloaterSmall::DrawBar(CDC& dc, const RECT& client, int left, int percentage, COLORREF outer,
                               COLORREF inner) {
    const int height = client.bottom - client.top;
    // The bar height is height * percentage / 100, plus one extra pixel while v is below 300. For
    // height 32, 50 % gives 16 pixels and 0 % gives a one-pixel line.
    const int v = height * percentage;
    const int q = v / 100;
    RECT frame = {left, client.bottom - q - (v < 300 ? 1 : 0), left + m_iBarWidth, client.bottom};
    dc.FillSolidRect(frame, outer);
    // The inside is inset 2 pixels at each side and 1 pixel at the top. A bar under 2 pixels high,
    // or a barWidth under 5, leaves nothing to fill.
    RECT inside = {frame.left + 2, frame.top + 1, frame.right - 2, frame.bottom};
    // At 100 % the bar is hollow: only its frame shows.
    if (inside.right > inside.left && inside.bottom > inside.top)
        dc.FillSolidRect(inside, percentage == 100 ? m_colors.m_color[FLOATER_BACKGROUND] : inner);
}

void CWndFloaterSmall::Draw(CDC& dc, const RECT& client) {
    const COLORREF* c = m_colors.m_color;
    dc.FillSolidRect(client, c[FLOATER_BACKGROUND]);
    DrawBar(dc, client, client.right - 2 * m_iBarWidth, m_iCpuDuty, c[FLOATER_CPU_OUTER], c[FLOATER_CPU_INNER]);
    DrawBar(dc, client, client.right - m_iBarWidth, m_iGpuDuty, c[FLOATER_GPU_OUTER], c[FLOATER_GPU_INNER]);

    LOGFONTW lf = {};
    lf.lfHeight = m_iFontHeight;
    lf.lfWeight = FW_MEDIUM;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_OUTLINE_PRECIS;
    lf.lfPitchAndFamily = FF_SWISS;
    lstrcpyW(lf.lfFaceName, L"Arial");
    CFont font;
    font.CreateFontIndirect(&lf);
    HGDIOBJ oldFont = dc.SelectObject(&font);
    dc.SetBkColor(c[FLOATER_BACKGROUND]);
    dc.SetTextColor(c[FLOATER_CPU_TEXT]);
    dc.TextOut(4, 1, m_strCpuText);
    const CSize cpuSize = dc.GetTextExtent(m_strCpuText);
    dc.SetTextColor(c[FLOATER_GPU_TEXT]);
    dc.TextOut(cpuSize.cx + 4, 1, m_strGpuText);
    if (m_strGpuText.GetLength() > 1) {
        // The separator sits in the gap between the texts, half the width of two spaces plus 6
        // pixels past the CPU text. It is at least 1 pixel wide.
        const int x = cpuSize.cx + dc.GetTextExtent(L"  ").cx / 2 + 6;
        const int width = m_iBarWidth / 4 > 1 ? m_iBarWidth / 4 : 1;
        dc.FillSolidRect(CRect(x, client.top, x + width, client.bottom), c[FLOATER_SEPARATOR]);
    }
    // After each paint, m_sizeText keeps the extent of both texts together in this font.
    const CSize both = dc.GetTextExtent(m_strCpuText + m_strGpuText);
    m_sizeText = {both.cx, both.cy};
    dc.SelectObject(oldFont);
}

void CWndFloaterSmall::OnPaint() {
    PaintBuffered(this, [this](CDC* dc, const RECT& client) { Draw(*dc, client); });
}
