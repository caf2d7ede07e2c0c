/*
 * Holds a configured number of days of samples for 44 series and paints the visible ones on one
 * shared vertical range. The constructor sizes the capacity from the app's day buffer. AddValue
 * appends newer samples and PrependBlock inserts older ones, and both then trim from the front.
 * PaintTo first widens the range over the visible series, then draws the grids, series and labels
 * using the span and offset fields.
 */
#include "ui/WndGraphicScalable.h"

#include "core/ZandrelCpuApp.h"
#include "ui/DlgColor.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CWndGraphicScalable, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CWndGraphicScalable::CWndGraphicScalable() : m_pDraw(new CDraw) {
    const int days = theApp.m_iGraphicDayBuffer;
    // A negative day count is clamped to zero, and 2 days give a capacity of 172800 samples.
    m_iCapacity = (days > 0 ? days : 0) * 86400;
    for (int s = 0; s < kSeries; ++s) {
        m_bVisible[s] = false;
        m_pSeries[s] = new GraphValues;
    }
}

CWndGraphicScalable::~CWndGraphicScalable() {
    delete m_pDraw;
    for (GraphValues*& s : m_pSeries) {
        delete s;
        s = nullptr;
    }
}

// Reads exactly kSeries flags, so the caller's array must hold at least 44 entries.
void CWndGraphicScalable::SetSeriesVisible(const bool* visible) { std::copy(visible, visible + kSeries, m_bVisible); }

void CWndGraphicScalable::Trim(int series) {
    GraphValues& v = *m_pSeries[series];
    // One more than the capacity is kept: 2 days keep 172801 values, and zero days keep one.
    // Because the trim works from the front, a prepended block that overflows loses its oldest
    // part first.
    const size_t keep = size_t(m_iCapacity) + 1;
    if (v.size() > keep) v.drop_front(v.size() - keep);
}

void CWndGraphicScalable::AddValue(int series, float value) {
    if (series < 0 || series >= kSeries) return;
    m_pSeries[series]->push_back(value);
    Trim(series);
}

void CWndGraphicScalable::PrependBlock(int series, const GraphValues::Block& block) {
    if (series < 0 || series >= kSeries) return;
    m_pSeries[series]->prepend(block);
    Trim(series);
}

void CWndGraphicScalable::PaintTo(CDC* dc, const RECT& client) {
    const COLORREF* colors = GraphColors();
    const COLORREF text = RGB(255, 255, 255), labelBack = RGB(30, 30, 30);
    dc->FillSolidRect(client, RGB(30, 30, 30));
    // Starts inverted so that the first qualifying series sets both bounds; if no series
    // qualifies, the range stays at 200 to 0.
    int bottom = 200, top = 0;
    // Only series 0 to 41 shape the range; series 42 and 43 are drawn on it but never widen it.
    for (int s = 0; s < 42; ++s) {
        if (!m_bVisible[s] || m_pSeries[s]->size() <= 2) continue;
        int b = 0, t = 0;
        m_pDraw->FindRange(m_pSeries, kSeries, b, t, m_iSpanSeconds, s, s != 40 && s != 41, m_iOffset);
        bottom = std::min(bottom, b);
        top = std::max(top, t);
    }
    const CRect& r = static_cast<const CRect&>(client);
    m_pDraw->DrawVerticalGrid(text, labelBack, dc, r, m_iDivisions, m_iGridStep, m_iDivisionsPerLabel);
    // The last flag is true when the range times six fits the height, so a range of 50 needs at
    // least 300 pixels.
    m_pDraw->DrawHorizontalGrid(dc, r, top, bottom, (top - bottom) * 6 <= r.Height());
    for (int s = 0; s < kSeries; ++s) {
        if (!m_bVisible[s] || m_pSeries[s]->size() <= 2) continue;
        m_pDraw->DrawSeries(*m_pSeries[s], colors[s], dc, r, top, bottom, m_iSpanSeconds, s != 40 && s != 41, m_iOffset);
    }
    m_pDraw->DrawScaleLabels(text, labelBack, dc, r, top, bottom, L"\u00B0");
    m_pDraw->DrawTimeLabels(text, labelBack, dc, r, m_iDivisions, m_iGridStep, m_iDivisionsPerLabel, m_iUnits,
                            m_iLabelStep, m_iSpanSeconds, m_iOffset);
}

void CWndGraphicScalable::OnPaint() {
    PaintBuffered(this, [this](CDC* dc, const RECT& client) { PaintTo(dc, client); });
}
