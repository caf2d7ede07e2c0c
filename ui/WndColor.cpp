/*
 * Paints the control's client area with m_color through a buffered paint, with background erasing
 * suppressed.
 */
#include "ui/WndColor.h"

#include "ui/BufferedPaint.h"

BEGIN_MESSAGE_MAP(CWndColor, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CWndColor::OnPaint() {
    PaintBuffered(this, [this](CDC& dc, const RECT& client) { dc.FillSolidRect(client, m_color); });
}
