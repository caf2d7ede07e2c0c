// The history view of the Graph page: one value a second for each of the 44 series, at
// most 12 hours, painted with a legend; also the source of the remote graph packet.
#pragma once

#include "framework/afx.h"
#include "remote/RemoteGraphPacket.h"
#include "ui/Draw.h"

#include <cstdint>

class CWndGraphic : public CWnd, public IRemoteGraphSeries {
public:
    enum { kSeries = 44, kMaxValues = 43201 };

    CWndGraphic();
    ~CWndGraphic() override;

    void AddValue(int series, float value);
    void PaintTo(CDC* dc, const RECT& client);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    // wParam: the request text after the graph tag; lParam: the server's reply buffer.
    LRESULT OnRemoteGraphRequest(WPARAM wParam, LPARAM lParam);
    // The series as the remote graph packet reads them.
    size_t Count(int series) const override;
    float Value(int series, size_t index) const override;

    GraphValues* m_pSeries[kSeries];
    CDraw* m_pDraw;
    int m_iDivisions = 60, m_iGridStep = 1, m_iDivisionsPerLabel = 10, m_iUnits = 60, m_iLabelStep = 10,
        m_iSpanSeconds = 60;
    int64_t m_tLastSample = 0;

    DECLARE_MESSAGE_MAP()
};
