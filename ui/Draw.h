// The stateless drawing pieces of every graph: grids, scale and time labels, curves
// averaged per pixel column with their gaps, the legend, and the value range.
#pragma once

#include "framework/afx.h"

#include "ui/GraphValues.h"

// Paints a window's client area through a memory bitmap, copied to the screen in one
// step (the WM_PAINT handler's work).
template <class Paint>
void PaintBuffered(CWnd* wnd, Paint paint) {
    CPaintDC dc(wnd);
    CRect client;
    wnd->GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    HGDIOBJ old = memory.SelectObject(&bitmap);
    paint(&memory, client);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

// The first layout keeps where the template put a graph view (left -1 until then).
inline void KeepViewOrigin(CWnd& parent, CWnd& view, int& left, int& top) {
    if (left != -1 || !view.m_hWnd) return;
    CRect r;
    view.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    left = r.left;
    top = r.top;
}

// Sets a view's time scale from a row of a time-span table: divisions, divisions per
// label, units, label step, span in seconds (the grid step is always 1).
template <class View>
void SetTimeScale(View& view, const int* row) {
    view.m_iDivisions = row[0];
    view.m_iGridStep = 1;
    view.m_iDivisionsPerLabel = row[1];
    view.m_iUnits = row[2];
    view.m_iLabelStep = row[3];
    view.m_iSpanSeconds = row[4];
}

// The graphs show Fahrenheit while the temperature store says so.
bool GraphFahrenheit();

class CDraw : public CObject {
public:
    ~CDraw() override = default;

    void DrawVerticalGrid(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int divisions, int gridStep,
                          int divisionsPerLabel);
    void DrawHorizontalGrid(CDC* dc, const RECT& client, int top, int bottom, bool minorLines);
    void DrawScaleLabels(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int top, int bottom,
                         const wchar_t* unit);
    void DrawTimeLabels(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int divisions, int gridStep,
                        int divisionsPerLabel, int units, int labelStep, int clockSpan, int offset);
    void DrawSeries(const GraphValues& values, COLORREF color, CDC* dc, const RECT& client, int top, int bottom,
                    int span, bool fahrenheit, int offset);
    void DrawLegend(const COLORREF* colors, COLORREF labelBack, CDC* dc, const wchar_t* title, const wchar_t* coreFormat,
                    const wchar_t* gpuFormat, const wchar_t* cpuPercentage, const wchar_t* gpuPercentage);
    // series: 44 pointers by series number (null = no values).
    void FindRange(const GraphValues* const* series, int count, int& bottom, int& top, int span, int seriesNumber,
                   bool fahrenheit, int offset);
    void ScanSeriesRange(const GraphValues& values, float& lowest, float& highest, int span, bool fahrenheit, int offset);
};
