// The drawing child of a scalable graph window: the samples of the last days for each
// of the 44 series, painted over the window's time span and scroll-back offset.
#pragma once

#include "framework/afx.h"
#include "ui/Draw.h"

class CWndGraphicScalable : public CWnd {
public:
    enum { kSeries = 44 };

    CWndGraphicScalable();
    ~CWndGraphicScalable() override;

    void SetSeriesVisible(const bool* visible);
    void AddValue(int series, float value);
    // Puts a whole block of older samples (oldest first) before the series' samples; the
    // block may be shared with the other graph window.
    void PrependBlock(int series, const GraphValues::Block& block);
    // Paints the view into dc at client size (the paint handler's work).
    void PaintTo(CDC* dc, const RECT& client);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }

    CDraw* m_pDraw;
    bool m_bVisible[kSeries];
    int m_iCapacity;
    GraphValues* m_pSeries[kSeries];
    int m_iDivisions = 60, m_iGridStep = 1, m_iDivisionsPerLabel = 10, m_iUnits = 60, m_iLabelStep = 10,
        m_iSpanSeconds = 60;
    int m_iOffset = 0;

private:
    void Trim(int series);
    DECLARE_MESSAGE_MAP()
};
