// The Programs page's task list: rows painted as shaded bars in their own colour,
// percentage-bar cells and texts cut with "..." to fit their column.
#pragma once

#include "framework/afx.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

namespace kvlist {

// A 1-pixel-high line of a shaded bar.
struct BarLine {
    int x;
    int y;
    int width;
    COLORREF color;
};
// Two edge lines at each end and at most (height - 4) body rows.
enum { kMaxBarLines = 4 + 512 };

// The lines of a shaded bar in colour c over r; the colour steps work on the whole
// COLORREF value, as the look depends on it. Returns the number of lines.
int ShadedBarLines(COLORREF c, const RECT& r, BarLine* lines, int capacity);

// A cell text that starts with U+0001 describes a percentage bar.
enum class CellKind { Text, Empty, Bar };
struct CellContent {
    CellKind kind;
    int percent;           // 0..100 for a bar
    const wchar_t* rest;   // the text to draw (after the bar's three characters)
};
CellContent ParseCell(const wchar_t* text);

// Width of a bar of percent in a text rectangle of textWidth.
int BarWidth(int percent, int textWidth, bool shaded);

// Measures the first n characters of a text, in pixels.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual int Width(const wchar_t* text, int n) const = 0;
};

// Fits text into a cell of cellWidth: the text itself when it plus 12 pixels fits, ""
// for a cell under a pixel, else a cut copy in out (capacity units) of at least the
// first character followed by "...". *cut tells which.
enum { kCutUnits = 260 };
const wchar_t* FitCellText(const wchar_t* text, int cellWidth, const TextMeasure& measure, wchar_t* out, int capacity,
                           bool* cut);

// DrawText alignment of a cell: the column format unless the text was cut or it is column 0.
UINT CellAlignment(int columnFormat, bool cut, int column);

}  // namespace kvlist

class CListCtrlPrograms : public CListCtrl {
public:
    CListCtrlPrograms() = default;
    ~CListCtrlPrograms() override;

    // Draws one row with all its cells (owner draw).
    virtual void DrawItem(DRAWITEMSTRUCT* dis);

    COLORREF m_colBar = RGB(96, 196, 249);
    COLORREF m_colSpare = 0x808080;
    COLORREF m_colPen = RGB(100, 100, 100);
    COLORREF m_colText = 0;
    BYTE m_bShaded = 1;

    // Paints r in colour c as a shaded bar or a flat fill.
    void PaintBar(CDC& dc, const RECT& r, COLORREF c) const;

    // The list's own NM_CUSTOMDRAW, handed back by the page that owns it: every cell's
    // text background is the row colour.
    void OnCustomDraw(NMHDR* header, LRESULT* result);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DrawCell(CDC& dc, const CRect& cell, const wchar_t* text, int columnFormat, int column);

    // One buffer each for the cell texts and the cut texts, shared by all cells and rows.
    wchar_t m_cellText[520] = {};
    wchar_t m_cutText[kvlist::kCutUnits] = {};
};
