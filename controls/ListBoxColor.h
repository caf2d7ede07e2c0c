// The Rules page's rule list: a list box whose rows can carry their own text colour.
#pragma once

#include "framework/afx.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

class CListBoxColor : public CListBox {
public:
    CListBoxColor() = default;
    ~CListBoxColor() override = default;

    // Draws one row (owner draw).
    virtual void DrawItem(DRAWITEMSTRUCT* dis);

    enum { kColourRows = 40 };
    COLORREF m_colRow[kColourRows] = {};
    BYTE m_bRowColour[kColourRows] = {};
};
