/*
 * Owner-draws a list view whose rows are painted as bars in the colour stored in each item's
 * lParam. Cells whose text starts with the marker characters 0x0001 0x0002 also get a percentage
 * bar, and any cell text too wide for its cell is cut to end in "...". The kvlist functions do the
 * geometry and parsing without a window, with DcMeasure supplying text widths from the DC. The
 * custom-draw handler gives each subitem its row colour as text background.
 */
#include "controls/ListCtrlPrograms.h"

#include <cwchar>

namespace kvlist {

namespace {
// Whole-value colour steps; kept inside the 24 colour bits so a wrap stays a colour.
COLORREF Step(COLORREF c, long delta) { return COLORREF((long(c) + delta) & 0x00FFFFFF); }
}  // namespace

int ShadedBarLines(COLORREF c, const RECT& r, BarLine* lines, int capacity) {
    const int l = r.left, t = r.top, b = r.bottom, w = r.right - r.left;
    int n = 0;
    auto add = [&](int x, int y, int width, COLORREF color) {
        if (n < capacity) lines[n++] = BarLine{x, y, width, color};
    };
    add(l + 2, t, w - 4, Step(c, -0x141414));
    add(l + 1, t + 1, w - 2, Step(c, -0x0A0A0A));
    int e = (b - t) / 2;
    if (e > 10) e = 10;
    COLORREF d = c;
    int y = t + 2;
    for (int j = 1; y < b - 2; ++y, ++j) {
        add(l, y, w, d);
        if (j <= e)
            d = Step(d, -0x020202);
        else if (j < 2 * e)
            d = Step(d, 0x020202);
    }
    add(l + 1, y, w - 2, Step(c, -0x0A0A0A));
    add(l + 2, y + 1, w - 4, Step(c, -0x141414));
    return n;
}

// A bar cell stores the percentage plus one in its third character. For example, 0x0033 gives 50,
// capped at 100, and the text after it is the label. A marker without 0x0002, or with nothing
// after it, yields an empty cell.
CellContent ParseCell(const wchar_t* text) {
    if (!text || text[0] != 0x0001) return CellContent{CellKind::Text, 0, text ? text : L""};
    if (text[1] != 0x0002 || text[2] == 0) return CellContent{CellKind::Empty, 0, L""};
    int percent = int(text[2]) - 1;
    if (percent > 100) percent = 100;
    return CellContent{CellKind::Bar, percent, text + 3};
}

// For example, 50 percent of a 201-pixel text width gives 50*200/100=100. A shaded bar is at least
// 4 wide so that its inset lines have room.
int BarWidth(int percent, int textWidth, bool shaded) {
    int width = percent * (textWidth - 1) / 100;
    if (shaded && width < 4) width = 4;
    return width;
}

// The 12 pixels match DrawCell's 6-pixel inset on each side. When the text does not fit, the
// longest prefix that fits with "..." is copied into out and terminated, with a minimum of one
// character kept. A null text, a cell width below 1, or too small a capacity gives an empty
// string.
const wchar_t* FitCellText(const wchar_t* text, int cellWidth, const TextMeasure& measure, wchar_t* out, int capacity,
                           bool* cut) {
    if (cut) *cut = false;
    if (cellWidth < 1 || !text) return L"";
    const int len = int(wcslen(text));
    if (measure.Width(text, len) + 12 <= cellWidth) return text;
    // Room for "..." and the terminator; at most 259 characters are taken.
    int keep = len < kCutUnits - 1 ? len : kCutUnits - 1;
    if (keep > capacity - 4) keep = capacity - 4;
    if (keep < 1) return L"";
    const int dots = measure.Width(L"...", 3);
    while (keep > 1 && measure.Width(text, keep) + 12 + dots > cellWidth) --keep;
    wmemcpy(out, text, size_t(keep));
    wmemcpy(out + keep, L"...", 4);
    if (cut) *cut = true;
    return out;
}

// Cut text and the first column are always left-aligned, so the kept start of the text stays
// visible.
UINT CellAlignment(int columnFormat, bool cut, int column) {
    if (cut || column == 0) return DT_LEFT;
    switch (columnFormat & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return DT_RIGHT;
    case LVCFMT_CENTER: return DT_CENTER;
    default: return DT_LEFT;
    }
}

}  // namespace kvlist

namespace {

class DcMeasure : public kvlist::TextMeasure {
public:
    explicit DcMeasure(HDC dc) : m_dc(dc) {}
    int Width(const wchar_t* text, int n) const override {
        SIZE s = {};
        if (n <= 0 || !GetTextExtentPoint32W(m_dc, text, n, &s)) return 0;
        return s.cx;
    }

private:
    HDC m_dc;
};

}  // namespace

BEGIN_MESSAGE_MAP(CListCtrlPrograms, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CListCtrlPrograms::OnCustomDraw)
END_MESSAGE_MAP()

CListCtrlPrograms::~CListCtrlPrograms() = default;

void CListCtrlPrograms::PaintBar(CDC& dc, const RECT& r, COLORREF c) const {
    if (!m_bShaded) {
        dc.FillSolidRect(r, c);
        return;
    }
    kvlist::BarLine lines[kvlist::kMaxBarLines];
    int n = kvlist::ShadedBarLines(c, r, lines, kvlist::kMaxBarLines);
    for (int i = 0; i < n; ++i)
        if (lines[i].width > 0) dc.FillSolidRect(lines[i].x, lines[i].y, lines[i].width, 1, lines[i].color);
}

// The cell's content is inset 6 pixels each side. A bar spans from one pixel inside the text area,
// one pixel in from top and bottom, and its label is copied into a local buffer of at most 253
// characters. The shown text may point into the shared m_cutText, which is reused for the next
// cell.
void CListCtrlPrograms::DrawCell(CDC& dc, const CRect& cell, const wchar_t* text, int columnFormat, int column) {
    CRect textRect(cell.left + 6, cell.top, cell.right - 6, cell.bottom);
    kvlist::CellContent content = kvlist::ParseCell(text);
    if (content.kind == kvlist::CellKind::Empty) return;
    const wchar_t* drawText = content.rest;
    wchar_t barText[254];
    COLORREF oldBack = 0;
    bool bar = content.kind == kvlist::CellKind::Bar;
    if (bar) {
        oldBack = GetBkColor(dc);
        int width = kvlist::BarWidth(content.percent, textRect.Width(), m_bShaded != 0);
        CRect barRect(textRect.left + 1, cell.top + 1, textRect.left + width, cell.bottom - 1);
        if (barRect.right > barRect.left) PaintBar(dc, barRect, m_colBar);
        wcsncpy(barText, content.rest, 253);
        barText[253] = 0;
        drawText = barText;
    }
    DcMeasure measure(dc);
    bool cut = false;
    const wchar_t* shown = kvlist::FitCellText(drawText, cell.Width(), measure, m_cutText, kvlist::kCutUnits, &cut);
    UINT format = kvlist::CellAlignment(columnFormat, cut, column) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    CRect r(textRect);
    dc.DrawText(shown, int(wcslen(shown)), &r, format);
    if (bar) dc.SetBkColor(oldBack);
}

// The item's lParam is its row colour, with white used when the item cannot be read. The row is
// painted from the label's left edge, and the first column is drawn in the label rectangle. Later
// columns are placed by adding up column widths from label.right until LVM_GETCOLUMN fails. Detach
// releases the borrowed DC handle before the wrapper goes out of scope.
void CListCtrlPrograms::DrawItem(DRAWITEMSTRUCT* dis) {
    if (!dis) return;
    CDC dc(dis->hDC);
    int oldMode = dc.SetBkMode(TRANSPARENT);
    COLORREF oldText = GetTextColor(dc);
    COLORREF oldBack = GetBkColor(dc);
    const int item = int(dis->itemID);

    LVITEMW lvi = {};
    lvi.mask = LVIF_TEXT | LVIF_STATE | LVIF_PARAM;
    lvi.iItem = item;
    lvi.stateMask = 0xFFFF;
    lvi.pszText = m_cellText;
    lvi.cchTextMax = int(sizeof(m_cellText) / sizeof(m_cellText[0]));
    m_cellText[0] = 0;
    COLORREF rowColour = RGB(255, 255, 255);
    if (::SendMessageW(m_hWnd, LVM_GETITEMW, 0, LPARAM(&lvi))) rowColour = COLORREF(lvi.lParam);

    CRect bounds, label;
    ListView_GetItemRect(m_hWnd, item, &bounds, LVIR_BOUNDS);
    ListView_GetItemRect(m_hWnd, item, &label, LVIR_LABEL);
    CRect row(label.left, bounds.top, bounds.right, bounds.bottom);

    dc.SetTextColor(m_colText);
    PaintBar(dc, row, rowColour);

    LVCOLUMNW col = {};
    col.mask = LVCF_FMT | LVCF_WIDTH;
    DrawCell(dc, label, m_cellText, 0, 0);
    int right = label.right;
    for (int column = 1; ::SendMessageW(m_hWnd, LVM_GETCOLUMNW, WPARAM(column), LPARAM(&col)); ++column) {
        CRect cell(right, bounds.top, right + col.cx, bounds.bottom);
        right = cell.right;
        LVITEMW sub = {};
        sub.iSubItem = column;
        sub.pszText = m_cellText;
        sub.cchTextMax = int(sizeof(m_cellText) / sizeof(m_cellText[0]));
        m_cellText[0] = 0;
        ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, WPARAM(item), LPARAM(&sub));
        if (m_cellText[0]) DrawCell(dc, cell, m_cellText, col.fmt, column);
    }

    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBack);
    dc.SetBkMode(oldMode);
    dc.Detach();
}

// Asks for per-subitem notifications, then sets each subitem's text background to its item's
// lParam colour and reports the colour change with CDRF_NEWFONT. Every other stage is left to the
// default drawing.
void CListCtrlPrograms::OnCustomDraw(NMHDR* header, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
        *result = CDRF_NOTIFYSUBITEMDRAW;
        break;
    case CDDS_SUBITEM | CDDS_ITEMPREPAINT:
        cd->clrTextBk = COLORREF(cd->nmcd.lItemlParam);
        cd->clrText = CLR_NONE;
        *result = CDRF_NEWFONT;
        break;
    default:
        *result = CDRF_DODEFAULT;
        break;
    }
}
