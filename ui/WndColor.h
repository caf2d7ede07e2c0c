// A colour swatch: a placeholder control of a template, painted in one colour.
#pragma once

#include "framework/afx.h"

class CWndColor : public CWnd {
public:
    COLORREF m_color = RGB(0, 0, 0);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};
