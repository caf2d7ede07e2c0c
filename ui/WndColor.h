// A colour swatch: a control filled with one colour.
#pragma once

#include "framework/Wnd.h"

class CWndColor : public CWnd {
public:
    COLORREF m_color = 0;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }

protected:
    DECLARE_MESSAGE_MAP()
};
