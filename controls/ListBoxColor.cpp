/*
 * Owner-draws the list rows. Any of the first kColourRows rows whose m_bRowColour flag is set uses
 * its own m_colRow text colour, selection colours take precedence, and every other row keeps the
 * DC's colours.
 */
#include "controls/ListBoxColor.h"

#include <string>

void CListBoxColor::DrawItem(DRAWITEMSTRUCT* dis) {
    if (!dis || !m_hWnd) return;
    if (::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0) <= 0 || int(dis->itemID) < 0) return;
    const int row = int(dis->itemID);

    LRESULT len = ::SendMessageW(m_hWnd, LB_GETTEXTLEN, WPARAM(row), 0);
    // The leading space gives a small left margin. A row with no text draws as that space alone.
    std::wstring text(L" ");
    if (len > 0) {
        std::wstring buf(size_t(len) + 1, L'\0');
        LRESULT got = ::SendMessageW(m_hWnd, LB_GETTEXT, WPARAM(row), LPARAM(&buf[0]));
        if (got > 0) text.append(buf.c_str(), size_t(got));
    }

    HDC dc = dis->hDC;
    COLORREF oldText = GetTextColor(dc);
    COLORREF oldBack = GetBkColor(dc);
    COLORREF textColour = oldText;
    COLORREF backColour = oldBack;
    if (dis->itemState & ODS_SELECTED) {
        textColour = GetSysColor(COLOR_HIGHLIGHTTEXT);
        backColour = GetSysColor(COLOR_HIGHLIGHT);
    } else if (row < kColourRows && m_bRowColour[row]) {
        textColour = m_colRow[row];
    }
    SetTextColor(dc, textColour);
    SetBkColor(dc, backColour);
    RECT r = dis->rcItem;
    // With ETO_OPAQUE and no characters, this only fills the row with the background colour.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_VCENTER);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}
