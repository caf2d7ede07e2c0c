// The drawing rules of the two list controls, without a window.
#include <gtest/gtest.h>

#include "controls/ListCtrlPrograms.h"

#include <string>
#include <vector>

namespace {

using kvlist::BarLine;

std::vector<BarLine> Bar(COLORREF c, RECT r) {
    std::vector<BarLine> lines(kvlist::kMaxBarLines);
    lines.resize(size_t(kvlist::ShadedBarLines(c, r, lines.data(), int(lines.size()))));
    return lines;
}

TEST(ShadedBar, PaleGreenRowDarkensAndLightensBack) {
    const COLORREF c = RGB(120, 252, 159);
    std::vector<BarLine> lines = Bar(c, RECT{0, 0, 100, 20});
    ASSERT_EQ(lines.size(), 20u);  // every pixel row of the bar exactly once
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].y, int(i));
    EXPECT_EQ(lines[0].color, RGB(100, 232, 139));
    EXPECT_EQ(lines[0].x, 2);
    EXPECT_EQ(lines[0].width, 96);
    EXPECT_EQ(lines[1].color, RGB(110, 242, 149));
    EXPECT_EQ(lines[1].width, 98);
    // Body: 10 steps down by 2, then back up until row 2e.
    EXPECT_EQ(lines[2].color, c);
    EXPECT_EQ(lines[2].width, 100);
    EXPECT_EQ(lines[12].color, RGB(100, 232, 139));
    EXPECT_EQ(lines[13].color, RGB(102, 234, 141));
    EXPECT_EQ(lines[17].color, RGB(110, 242, 149));
    EXPECT_EQ(lines[18].color, RGB(110, 242, 149));
    EXPECT_EQ(lines[19].color, RGB(100, 232, 139));
}

TEST(ShadedBar, ColourArithmeticBorrowsAcrossComponentsButStaysAColour) {
    // Red below 20 borrows from green, as the steps work on the whole value.
    std::vector<BarLine> lines = Bar(RGB(10, 100, 100), RECT{0, 0, 10, 6});
    EXPECT_EQ(lines[0].color, COLORREF(0x64640A - 0x141414));
    // Black would wrap past the colour bits: the result stays a plain RGB value.
    lines = Bar(RGB(0, 0, 0), RECT{0, 0, 10, 6});
    EXPECT_EQ(lines[0].color & 0xFF000000, 0u);
}

TEST(ShadedBar, LowRowsStillGetTheirEdgeLines) {
    std::vector<BarLine> lines = Bar(RGB(50, 50, 50), RECT{0, 10, 10, 13});
    ASSERT_EQ(lines.size(), 4u);  // no body row fits
    EXPECT_EQ(lines[2].y, 12);
    EXPECT_EQ(lines[3].y, 13);
}

TEST(BarCell, Parsing) {
    struct Row {
        std::wstring text;
        kvlist::CellKind kind;
        int percent;
        const wchar_t* rest;
    };
    using K = kvlist::CellKind;
    const Row rows[] = {
        {L"plain", K::Text, 0, L"plain"},
        {L"", K::Text, 0, L""},
        {std::wstring(L"\x01\x01"), K::Empty, 0, L""},  // what the page writes for 0
        {std::wstring(L"\x01x\x33"), K::Empty, 0, L""},
        {std::wstring(L"\x01\x02"), K::Empty, 0, L""},
        {std::wstring(L"\x01\x02\x01"), K::Bar, 0, L""},
        {std::wstring(L"\x01\x02\x65"), K::Bar, 100, L""},
        {std::wstring(L"\x01\x02\x33 50 %"), K::Bar, 50, L" 50 %"},
        {std::wstring(L"\x01\x02\xFFFF"), K::Bar, 100, L""},  // out of range is held to a full bar
    };
    for (const Row& r : rows) {
        kvlist::CellContent c = kvlist::ParseCell(r.text.c_str());
        EXPECT_EQ(int(c.kind), int(r.kind)) << r.text.size();
        if (c.kind == K::Bar) {
            EXPECT_EQ(c.percent, r.percent);
        }
        EXPECT_STREQ(c.rest, r.rest);
    }
}

TEST(BarCell, Width) {
    struct Row {
        int percent, textWidth;
        bool shaded;
        int width;
    };
    const Row rows[] = {
        {100, 101, true, 100},  // a full bar fills the text rectangle less one pixel
        {1, 101, true, 4},      // shaded bars are at least 4 wide
        {1, 101, false, 1},
        {0, 101, false, 0},
        {50, 81, false, 40},
        {33, 50, false, 16},
    };
    for (const Row& r : rows) EXPECT_EQ(kvlist::BarWidth(r.percent, r.textWidth, r.shaded), r.width) << r.percent;
}

// Every character 7 pixels wide; "..." 9 pixels.
class FixedMeasure : public kvlist::TextMeasure {
public:
    int Width(const wchar_t* text, int n) const override {
        if (n == 3 && std::wstring(text, 3) == L"...") return 9;
        return 7 * n;
    }
};

std::wstring Fit(const std::wstring& text, int cell, bool* cut = nullptr) {
    wchar_t out[kvlist::kCutUnits];
    bool c = false;
    std::wstring shown = kvlist::FitCellText(text.c_str(), cell, FixedMeasure(), out, kvlist::kCutUnits, &c);
    if (cut) *cut = c;
    return shown;
}

TEST(CellText, FittingAndCutting) {
    struct Row {
        const wchar_t* text;
        int cell;
        const wchar_t* shown;
        bool cut;
    };
    const Row rows[] = {
        {L"abcdef", 6 * 7 + 12, L"abcdef", false},      // exactly as wide as the cell less 12: whole
        {L"abcdef", 6 * 7 + 11, L"abcd...", true},      // one pixel more: cut to what fits with "..."
        {L"abcdef", 4 * 7 + 12 + 9, L"abcd...", true},
        {L"abcdef", 3, L"a...", true},                  // too narrow even for one: first character stays
        {L"abcdef", 0, L"", false},                     // less than a pixel: nothing
        {L"", 20, L"", false},
    };
    for (const Row& r : rows) {
        bool cut = false;
        EXPECT_EQ(Fit(r.text, r.cell, &cut), r.shown) << r.cell;
        EXPECT_EQ(cut, r.cut) << r.cell;
    }
}

TEST(CellText, LongTextsStayWithinTheCutBuffer) {
    bool cut = false;
    // Fits whole: drawn as it is, however long.
    EXPECT_EQ(Fit(std::wstring(600, L'x'), 7 * 600 + 12, &cut).size(), 600u);
    EXPECT_FALSE(cut);
    // Cut: the kept part and "..." fit the 260-unit buffer with its terminator.
    std::wstring shown = Fit(std::wstring(600, L'x'), 3000, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(shown.size(), size_t(kvlist::kCutUnits - 1));
    EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
}

TEST(CellText, Alignment) {
    EXPECT_EQ(kvlist::CellAlignment(LVCFMT_RIGHT, false, 2), UINT(DT_RIGHT));
    EXPECT_EQ(kvlist::CellAlignment(LVCFMT_CENTER, false, 1), UINT(DT_CENTER));
    EXPECT_EQ(kvlist::CellAlignment(LVCFMT_LEFT, false, 1), UINT(DT_LEFT));
    EXPECT_EQ(kvlist::CellAlignment(LVCFMT_RIGHT, true, 1), UINT(DT_LEFT));   // cut text
    EXPECT_EQ(kvlist::CellAlignment(LVCFMT_RIGHT, false, 0), UINT(DT_LEFT));  // first column
}

}  // namespace
