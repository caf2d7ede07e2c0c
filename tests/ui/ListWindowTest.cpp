// The two list controls drawing into real windows.
#include <gtest/gtest.h>

#include "UiTestWindow.h"
#include "controls/ListBoxColor.h"
#include "controls/ListCtrlPrograms.h"

#include <string>

namespace {

using kvuitest::CountPixels;
using kvuitest::PixelOf;
using kvuitest::Pump;

// The shaded test's row colour: its first two lines sit 20 and 10 below it in each component, so
// they read RGB(100, 232, 139) and RGB(110, 242, 149).
const COLORREF kPaleGreen = RGB(120, 252, 159);

class ProgramsList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(parent.m_hWnd, nullptr);
        // The owner window is shared with RuleList and each SetUp replaces its drawItem, so draw
        // requests reach only this fixture's list, and only for this list's own window handle.
        parent.drawItem = [this](DRAWITEMSTRUCT* dis) {
            if (dis->hwndItem == list.m_hWnd) list.DrawItem(dis);
        };
        // With LVS_OWNERDRAWFIXED every row is painted by DrawItem; control ID 1017 is also what
        // CustomDrawAnswers puts in its notify header.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, RECT{0, 0, 460, 300},
                                &parent, 1017));
        // The pixel offsets in the tests rest on these widths: the CPU cell spans label.right to
        // label.right + 120, and Project the next 60 pixels.
        list.InsertColumn(0, L"Task", LVCFMT_LEFT, 120);
        list.InsertColumn(1, L"CPU", LVCFMT_LEFT, 120);
        list.InsertColumn(2, L"Project", LVCFMT_RIGHT, 60);
        list.m_colBar = RGB(96, 196, 249);
        list.m_colText = 0;
        list.m_bShaded = 1;
    }
    // The item data carries the row colour that DrawItem shades; the CPU text is the bar cell's
    // encoded form.
    int AddRow(COLORREF colour, const wchar_t* task, const std::wstring& cpu, const wchar_t* project) {
        int row = list.InsertItem(list.GetItemCount(), task);
        list.SetItemData(row, colour);
        list.SetItemText(row, 1, cpu.c_str());
        list.SetItemText(row, 2, project);
        return row;
    }
    RECT Rect(int row, UINT code) {
        RECT r = {};
        ListView_GetItemRect(list.m_hWnd, row, &r, code);
        return r;
    }
    // Pumping first lets pending paints finish, so the read pixel is the drawn one.
    COLORREF At(int x, int y) {
        Pump(list.m_hWnd);
        return PixelOf(list.m_hWnd, x, y);
    }

    kvuitest::OwnerWindow& parent = kvuitest::SharedOwner();
    CListCtrlPrograms list;
};

TEST_F(ProgramsList, RowIsAShadedBarInItsColourAndTheBarCellFills) {
    // The code after "\x01\x02" is the percentage plus one, as in the parsing test, so 101 gives a
    // full bar.
    int row = AddRow(kPaleGreen, L"Task", std::wstring(L"\x01\x02") + wchar_t(101), L"a project name that is far too long");
    RECT bounds = Rect(row, LVIR_BOUNDS);
    RECT label = Rect(row, LVIR_LABEL);
    ASSERT_GE(bounds.bottom - bounds.top, 8);
    const int x = label.left + 100;  // right of the row text
    EXPECT_EQ(At(x, bounds.top), RGB(100, 232, 139));       // top edge line, 20 lower
    EXPECT_EQ(At(x, bounds.top + 1), RGB(110, 242, 149));   // second line, 10 lower
    EXPECT_EQ(At(x, bounds.top + 2), kPaleGreen);           // first body row

    // 100 %: the bar fills the text rectangle less one pixel.
    const int textLeft = label.right + 6, textRight = label.right + 120 - 6;
    const int y = bounds.top + 3;
    const int width = 100 * (textRight - textLeft - 1) / 100;
    // The bar starts one pixel into the text rectangle and its last pixel is at textLeft + width -
    // 1.
    EXPECT_EQ(At(textLeft + 1, y), list.m_colBar);
    EXPECT_EQ(At(textLeft + width - 1, y), list.m_colBar);
    // Row y = top + 3 is the second body row, one step of 2 darker than the bar colour.
    EXPECT_EQ(At(textLeft, y), kPaleGreen - 0x020202);  // beside the bar: the row again
    EXPECT_EQ(At(textLeft + width, y), kPaleGreen - 0x020202);
    kvuitest::HoldForLook(parent.m_hWnd);
}

TEST_F(ProgramsList, FlatRowsAndSmallBars) {
    list.m_bShaded = 0;
    int row = AddRow(RGB(250, 200, 100), L"Task", std::wstring(L"\x01\x02") + wchar_t(11), L"p");
    int empty = AddRow(RGB(250, 200, 100), L"Task", L"\x01\x01", L"p");
    RECT bounds = Rect(row, LVIR_BOUNDS);
    RECT label = Rect(row, LVIR_LABEL);
    // Without shading, the top line is the plain row colour.
    EXPECT_EQ(At(label.left + 100, bounds.top), RGB(250, 200, 100));  // flat: no edge lines
    // 10 % of (108 - 1) pixels is 10: the bar runs from the text rectangle's left + 1 to left + 10.
    const int textLeft = label.right + 6;
    const int y = bounds.top + 3;
    EXPECT_EQ(At(textLeft, y), RGB(250, 200, 100));
    EXPECT_EQ(At(textLeft + 1, y), list.m_colBar);
    EXPECT_EQ(At(textLeft + 9, y), list.m_colBar);
    EXPECT_EQ(At(textLeft + 10, y), RGB(250, 200, 100));
    // The page's "0 %" cell stays empty.
    RECT emptyBounds = Rect(empty, LVIR_BOUNDS);
    // "\x01\x01" parses as an empty cell, so no bar pixel appears where the bar would start.
    EXPECT_EQ(At(textLeft + 1, emptyBounds.top + 3), RGB(250, 200, 100));
}

TEST_F(ProgramsList, LongTextIsCutWithDotsInsideItsCell) {
    // A long right-aligned text, once cut, starts at the left of its cell and stays in it.
    int row = AddRow(RGB(255, 255, 255), L"Task", L"", L"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    RECT bounds = Rect(row, LVIR_BOUNDS);
    RECT label = Rect(row, LVIR_LABEL);
    const int cellLeft = label.right + 120, cellRight = cellLeft + 60;
    Pump(list.m_hWnd);
    // Text is drawn in colour 0 on a white row, so dark pixels mark ink.
    auto ink = [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    // Once cut, the text is left-aligned despite LVCFMT_RIGHT, so ink appears just inside the
    // cell's left inset.
    EXPECT_GT(CountPixels(list.m_hWnd, RECT{cellLeft + 6, bounds.top, cellLeft + 20, bounds.bottom}, ink), 0);
    // Nothing is drawn past the cell's right edge into the area beyond it.
    EXPECT_EQ(CountPixels(list.m_hWnd, RECT{cellRight, bounds.top, cellRight + 60, bounds.bottom}, ink), 0);
}

// The list's custom-draw notifications, handed back to it by a parent that leaves them.
TEST_F(ProgramsList, CustomDrawAnswers) {
    NMLVCUSTOMDRAW cd = {};
    cd.nmcd.hdr = {list.m_hWnd, 1017, UINT(NM_CUSTOMDRAW)};
    auto answer = [&](DWORD stage) {
        cd.nmcd.dwDrawStage = stage;
        return parent.SendMessage(WM_NOTIFY, 1017, LPARAM(&cd));
    };
    EXPECT_EQ(answer(CDDS_PREPAINT), LRESULT(CDRF_NOTIFYSUBITEMDRAW));
    EXPECT_EQ(answer(CDDS_ITEMPREPAINT), LRESULT(CDRF_NOTIFYSUBITEMDRAW));
    // In this stage the row colour arrives through lItemlParam, as SetItemData stored it.
    cd.nmcd.lItemlParam = LPARAM(kPaleGreen);
    EXPECT_EQ(answer(CDDS_SUBITEM | CDDS_ITEMPREPAINT), LRESULT(CDRF_NEWFONT));
    EXPECT_EQ(cd.clrTextBk, kPaleGreen);
    // CLR_NONE leaves the text colour untouched, while the background takes the row colour.
    EXPECT_EQ(cd.clrText, CLR_NONE);
    EXPECT_EQ(answer(CDDS_POSTPAINT), LRESULT(CDRF_DODEFAULT));
}

class RuleList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(parent.m_hWnd, nullptr);
        parent.drawItem = [this](DRAWITEMSTRUCT* dis) {
            if (dis->hwndItem == list.m_hWnd) list.DrawItem(dis);
        };
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY,
                                RECT{0, 0, 300, 200}, &parent, 1086));
        // A non-antialiased bold font paints only solid text pixels, so the Reddish counts have no
        // blended edges.
        HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                                 L"Tahoma");
        m_font.Attach(font);
        list.SetFont(&m_font);
    }
    RECT Row(int i) {
        RECT r = {};
        list.SendMessage(LB_GETITEMRECT, WPARAM(i), LPARAM(&r));
        return r;
    }
    // Pumps before counting, so every row has been painted.
    int Count(int row, bool (*test)(COLORREF)) {
        Pump(list.m_hWnd);
        return CountPixels(list.m_hWnd, Row(row), test);
    }

    kvuitest::OwnerWindow& parent = kvuitest::SharedOwner();
    CListBoxColor list;
    CFont m_font;
};

// A pixel counts as red only when red is high and both green and blue are low, which rules out the
// highlight and the default text.
bool Reddish(COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 80 && GetBValue(c) < 80; }

TEST_F(RuleList, RowsInTheirOwnColourAndSelectionInHighlight) {
    list.AddString(L"IF temperature > 70");
    list.AddString(L"IF temperature > 80");
    list.AddString(L"IF temperature > 90");
    list.m_colRow[0] = RGB(220, 0, 0);
    list.m_bRowColour[0] = 1;
    // The colour is read only when m_bRowColour is set for that row.
    list.m_colRow[1] = RGB(220, 0, 0);  // colour without its flag: not used
    list.SetCurSel(2);
    EXPECT_GT(Count(0, Reddish), 20);
    EXPECT_EQ(Count(1, Reddish), 0);
    RECT selected = Row(2);
    // A pixel near the right end of the row, mid-height, lies past the text, so it shows the
    // selection's background.
    EXPECT_EQ(PixelOf(list.m_hWnd, selected.right - 2, (selected.top + selected.bottom) / 2),
              GetSysColor(COLOR_HIGHLIGHT));
    // Selection wins over a row's own colour.
    list.m_bRowColour[2] = 1;
    list.m_colRow[2] = RGB(220, 0, 0);
    // The row now has both flag and colour but is selected, and it shows no red pixel.
    EXPECT_EQ(Count(2, Reddish), 0);
    kvuitest::HoldForLook(parent.m_hWnd);
}

TEST_F(RuleList, EveryRowStartsWithABlank) {
    list.AddString(L"Wide");
    list.m_bRowColour[0] = 1;
    list.m_colRow[0] = RGB(220, 0, 0);
    Pump(list.m_hWnd);
    RECT r = Row(0);
    // The space is measured in the list's own font; the old object is selected back before the DC
    // is released.
    HDC dc = GetDC(list.m_hWnd);
    HGDIOBJ old = SelectObject(dc, m_font.GetSafeHandle());
    SIZE blank = {};
    GetTextExtentPoint32W(dc, L" ", 1, &blank);
    SelectObject(dc, old);
    ReleaseDC(list.m_hWnd, dc);
    // The strip must be wider than one pixel for the next two checks to mean anything.
    ASSERT_GT(blank.cx, 1);
    // The first blank's width holds no red pixel, and red starts just after it.
    EXPECT_EQ(CountPixels(list.m_hWnd, RECT{r.left, r.top, r.left + blank.cx, r.bottom}, Reddish), 0);
    EXPECT_GT(CountPixels(list.m_hWnd, RECT{r.left + blank.cx, r.top, r.left + blank.cx + 30, r.bottom}, Reddish), 0);
}

}  // namespace
