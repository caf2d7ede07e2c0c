/*
 * Keeps a history of 44 series and paints it as one fixed graph. AddValue appends a sample to a
 * series and caps its length. PaintTo draws the grids, series, legend and labels through the
 * shared CDraw, and OnPaint routes that drawing through PaintBuffered. The same series and the
 * last-sample time stamp also answer remote graph requests through Count and Value.
 */
#include "ui/WndGraphic.h"

#include "core/Messages.h"
#include "ui/DlgColor.h"
#include "ui/GraphClock.h"

BEGIN_MESSAGE_MAP(CWndGraphic, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(UWM_REMOTE_GRAPH_REQUEST, &CWndGraphic::OnRemoteGraphRequest)
END_MESSAGE_MAP()

CWndGraphic::CWndGraphic() : m_pDraw(new CDraw) {
    for (GraphValues*& s : m_pSeries) s = new GraphValues;
}

CWndGraphic::~CWndGraphic() {
    delete m_pDraw;
    for (GraphValues*& s : m_pSeries) {
        delete s;
        s = nullptr;
    }
}

void CWndGraphic::AddValue(int series, float value) {
    if (series < 0 || series >= kSeries) return;
    // Only a sample for series 0 moves the time stamp that the remote packet carries.
    if (series == 0) m_tLastSample = GraphClockNow();
    GraphValues& v = *m_pSeries[series];
    v.push_back(value);
    // Drops the oldest samples so that at most kMaxValues (43201) remain: on the 43202nd push, one
    // value is removed from the front.
    if (v.size() > size_t(kMaxValues)) v.drop_front(v.size() - size_t(kMaxValues));
}

void CWndGraphic::PaintTo(CDC* dc, const RECT& client) {
    const COLORREF* colors = GraphColors();
    const COLORREF text = RGB(255, 255, 255), labelBack = RGB(30, 30, 30);
    const CRect& r = static_cast<const CRect&>(client);
    dc->FillSolidRect(r, RGB(30, 30, 30));
    int bottom = 0, top = 0;
    m_pDraw->FindRange(m_pSeries, 40, bottom, top, m_iSpanSeconds, -1, true, 0);
    m_pDraw->DrawVerticalGrid(text, labelBack, dc, r, m_iDivisions, m_iGridStep, m_iDivisionsPerLabel);
    m_pDraw->DrawHorizontalGrid(dc, r, top, bottom, true);
    // Series 42 and 43 are drawn in red before the others, whatever their sample count, so series
    // 0 to 39 paint over them.
    m_pDraw->DrawSeries(*m_pSeries[42], RGB(255, 0, 0), dc, r, top, bottom, m_iSpanSeconds, true, 0);
    m_pDraw->DrawSeries(*m_pSeries[43], RGB(255, 0, 0), dc, r, top, bottom, m_iSpanSeconds, true, 0);
    // Series 40 and 41 are not drawn here, and each of series 0 to 39 needs more than two samples
    // to be drawn.
    for (int s = 0; s < 40; ++s)
        if (m_pSeries[s]->size() > 2)
            m_pDraw->DrawSeries(*m_pSeries[s], colors[s], dc, r, top, bottom, m_iSpanSeconds, true, 0);
    dc->SetTextColor(text);
    m_pDraw->DrawLegend(colors, labelBack, dc, L"CPU/GPU: ", L"C%d", L"G%d", L"C%", L"G%");
    m_pDraw->DrawTimeLabels(text, labelBack, dc, r, m_iDivisions, m_iGridStep, m_iDivisionsPerLabel, m_iUnits,
                            m_iLabelStep, 0, 0);
    m_pDraw->DrawScaleLabels(text, labelBack, dc, r, top, bottom, L"\u00B0");
}

void CWndGraphic::OnPaint() {
    PaintBuffered(this, [this](CDC* dc, const RECT& client) { PaintTo(dc, client); });
}

LRESULT CWndGraphic::OnRemoteGraphRequest(WPARAM wParam, LPARAM lParam) {
    // wParam and lParam are reinterpreted as the request text and the reply buffer, and at most
    // kRemoteGraphPacketMaxBytes are allowed for the reply.
    WriteRemoteGraphPacket(reinterpret_cast<const char*>(wParam), *this, m_tLastSample,
                           reinterpret_cast<char*>(lParam), kRemoteGraphPacketMaxBytes);
    return 0;
}

size_t CWndGraphic::Count(int series) const {
    // An out-of-range or unallocated series counts as empty, so a reader sees zero samples.
    return series >= 0 && series < kSeries && m_pSeries[series] ? m_pSeries[series]->size() : 0;
}

float CWndGraphic::Value(int series, size_t index) const { return (*m_pSeries[series])[index]; }
