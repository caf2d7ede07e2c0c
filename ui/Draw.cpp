/*
 * Draws the parts of the graph onto a device context: grid lines, value and time labels, the
 * legend and the averaged series lines. FindRange and ScanSeriesRange pick the top and bottom
 * values that the other functions map onto the client height. A value v lies at y = (top - v) *
 * height / (top - bottom). Vertical lines and time labels are placed leftwards from the right edge
 * in steps of width / divisions. Two pieces of state are shared: a clock override read by
 * GraphClockNow, and the Fahrenheit setting of the application's Temperature object.
 */
#include "ui/Draw.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "ui/GraphClock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cwchar>

namespace {

const COLORREF kMinorGrid = RGB(0, 100, 0);
const COLORREF kMajorGrid = RGB(0, 200, 0);

// Zero means no override: GraphClockNow then reads time(nullptr), so SetGraphClock(0) goes back to
// the real clock.
std::atomic<int64_t> g_clockOverride{0};

// One font for one call: Arial of the given height, released with the object.
class CGraphFont : public CFont {
public:
    explicit CGraphFont(int height) {
        LOGFONTW lf = {};
        lf.lfHeight = height;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
        wcscpy(lf.lfFaceName, L"Arial");
        CreateFontIndirect(&lf);
    }
};

// Negative values mark missing samples and are passed through unconverted; for example, 50 becomes
// 122.
float Convert(float x, bool fahrenheit) { return fahrenheit && x >= 0 ? x * 9 / 5 + 32 : x; }

void Text(CDC* dc, int x, int y, const wchar_t* text) { dc->TextOut(x, y, text, int(wcslen(text))); }

// Local time as the given strftime format; false for a time the run time cannot show.
bool ClockText(int64_t t, const wchar_t* format, wchar_t* out, size_t size) {
    time_t tt = time_t(t);
    // localtime gives null for a time it cannot represent, and wcsftime returns 0 when the text
    // does not fit in size characters.
    struct tm* local = localtime(&tt);
    return local && wcsftime(out, size, format, local) > 0;
}

}  // namespace

int64_t GraphClockNow() {
    const int64_t fixed = g_clockOverride.load(std::memory_order_relaxed);
    return fixed ? fixed : int64_t(time(nullptr));
}

void SetGraphClock(int64_t seconds) { g_clockOverride.store(seconds, std::memory_order_relaxed); }

// Without a Temperature object the graph stays in Celsius.
bool GraphFahrenheit() { return theApp.m_pTemperature && theApp.m_pTemperature->m_bFahrenheit; }

// With divisions 10 and gridStep 1 the loop draws 9 lines; on a width of 600 they fall at x = 540,
// 480 … 60. Every divisionsPerLabel-th line uses the brighter major pen. x moves by one division
// per line, whatever gridStep is.
void CDraw::DrawVerticalGrid(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int divisions,
                             int gridStep, int divisionsPerLabel) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (divisions <= 0 || gridStep <= 0) return;
    CPen minor(PS_SOLID, 1, kMinorGrid), major(PS_SOLID, 1, kMajorGrid);
    HGDIOBJ old = dc->SelectObject(&minor);
    const float dx = float(width) / float(divisions);
    float x = float(width) - dx;
    int counter = 0;
    for (int remaining = divisions - gridStep; remaining > 0; remaining -= gridStep) {
        ++counter;
        dc->SelectObject(counter == divisionsPerLabel ? &major : &minor);
        dc->MoveTo(int(x), 0);
        dc->LineTo(int(x), height);
        dc->SetBkColor(labelBack);
        dc->SetTextColor(text);
        x -= dx;
        if (counter == divisionsPerLabel) counter = 0;
    }
    dc->SelectObject(old);
}

void CDraw::DrawHorizontalGrid(CDC* dc, const RECT& client, int top, int bottom, bool minorLines) {
    // This guard keeps the row height below positive and avoids a division by zero.
    if (top <= bottom) return;
    const int width = client.right - client.left, height = client.bottom - client.top;
    CPen minor(PS_SOLID, 1, kMinorGrid), major(PS_SOLID, 1, kMajorGrid);
    HGDIOBJ old = dc->SelectObject(&minor);
    const float dy = float(height) / float(top - bottom);
    float y = dy;
    for (int v = top - 1; v > bottom; --v, y += dy) {
        // Multiples of ten get the major pen. Other values are drawn only when minorLines is set,
        // and continue still runs the loop's increment, so y stays aligned.
        if (v % 10 == 0) dc->SelectObject(&major);
        else if (minorLines) dc->SelectObject(&minor);
        else continue;
        dc->MoveTo(0, int(y));
        dc->LineTo(width, int(y));
    }
    dc->SelectObject(old);
}

void CDraw::DrawScaleLabels(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int top, int bottom,
                            const wchar_t* unit) {
    if (top <= bottom) return;
    const int height = client.bottom - client.top;
    CGraphFont font(14);
    HGDIOBJ old = dc->SelectObject(&font);
    dc->SetBkColor(labelBack);
    dc->SetTextColor(text);
    const float dy = float(height) / float(top - bottom);
    float y = dy;
    wchar_t label[32];
    for (int v = top - 1; v > bottom; --v, y += dy) {
        // Labels go on the same rows as the major lines. They are raised 6 pixels so the 14-pixel
        // font sits centred on the line.
        if (v % 10 != 0) continue;
        swprintf(label, 32, L"%d%ls", v, unit ? unit : L"");
        Text(dc, 0, int(y) - 6, label);
    }
    dc->SelectObject(old);
}

void CDraw::DrawTimeLabels(COLORREF text, COLORREF labelBack, CDC* dc, const RECT& client, int divisions,
                           int gridStep, int divisionsPerLabel, int units, int labelStep, int clockSpan, int offset) {
    if (divisions <= 0 || gridStep <= 0) return;
    const int width = client.right - client.left, height = client.bottom - client.top;
    const int64_t t0 = GraphClockNow() - offset;
    CGraphFont font(14);
    HGDIOBJ old = dc->SelectObject(&font);
    const float dx = float(width) / float(divisions);
    const float spacing = float(divisionsPerLabel) * dx;
    // Narrow label spacing spreads the clock texts out. For example, spacing 20 gives skip 2, so
    // only every third numbered label also shows a time, the first of them at the third label.
    const int skip = (spacing < 50) + (spacing < 25) + (spacing < 16);
    int counter = 0, number = 0, wait = skip;
    float x = float(width) - dx;
    wchar_t label[40];
    for (int remaining = divisions - gridStep; remaining > 0; remaining -= gridStep, x -= dx) {
        ++counter;
        dc->SetBkColor(labelBack);
        dc->SetTextColor(text);
        if (counter != divisionsPerLabel) continue;
        counter = 0;
        number += labelStep;
        swprintf(label, 40, L"%d", number);
        // Text of two or more digits moves 6 pixels left, a single digit 3, so the number sits
        // roughly centred on its line.
        Text(dc, int(x) - (wcslen(label) >= 2 ? 6 : 3), height - 14, label);
        if (clockSpan <= 0) continue;
        if (wait == 0) {
            // Each label lies clockSpan/units seconds per number before now minus offset; the
            // division is an integer one. For example, clockSpan 3600, units 60 and number 10 give
            // 600 seconds earlier.
            const int64_t t = t0 - int64_t(units ? clockSpan / units : 0) * number;
            const bool hours = clockSpan >= 3600;
            if (t >= 0 && ClockText(t, hours ? L"%a:%H:%M" : L"%a:%H:%M:%S", label, 31))
                Text(dc, int(x) - (hours ? 13 : 20), 0, label);
            wait = skip;
        } else {
            --wait;
        }
    }
    dc->SelectObject(old);
}

void CDraw::DrawSeries(const GraphValues& values, COLORREF color, CDC* dc, const RECT& client, int top, int bottom,
                       int span, bool fahrenheit, int offset) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || span <= 0) return;
    // offset drops that many of the newest samples. Only the last span + 1 samples that remain are
    // drawn.
    int n = int(values.size()) - offset;
    if (n <= 0) return;
    const int first = std::max(0, n - span - 1);
    n -= first;
    // Each pixel column averages group samples. For example, span 1200 and width 500 give group 3,
    // 400 columns and a column width of 1.25.
    const int group = span / width + 1;
    const int columns = span / group;
    if (top <= bottom || columns <= 0) return;
    const float yScale = float(height) / float(top - bottom);
    const int points = n / group;
    const bool convert = fahrenheit && GraphFahrenheit();
    // With fewer than two averaged points no line can be drawn, so a notice is shown instead. Its
    // font is a fourteenth of the smaller side, or 14 when that is under 10.
    if (points < 2) {
        int size = std::min(width, height) / 14;
        CGraphFont font(size < 10 ? 14 : size);
        HGDIOBJ old = dc->SelectObject(&font);
        dc->SetBkColor(RGB(255, 255, 255));
        dc->SetTextColor(RGB(255, 0, 0));
        Text(dc, 10, height / 2, L" Please wait, not enough data yet ");
        dc->SelectObject(old);
        return;
    }
    CPen pen(PS_SOLID, 1, color);
    const float colW = float(width) / float(columns);
    // The start is chosen so that the last point lands on x = columns * colW, which is the right
    // edge.
    float x = float(columns - points + 1) * colW;
    auto it = values.begin() + first;
    int gap = 0;
    HGDIOBJ old = nullptr;
    for (int p = 0; p < points; ++p, x += colW) {
        float sum = 0;
        bool missing = false;
        for (int k = 0; k < group; ++k, ++it) {
            const float v = *it;
            // A negative sample anywhere in the group marks the whole point as missing.
            missing |= v < 0;
            sum += Convert(v, convert);
        }
        // For example, with height 200, top 52, bottom 19 and an average of 40, y = 200 - int(21 *
        // 6.06) = 73.
        const int y = height - int((sum / float(group) - float(bottom)) * yScale);
        if (p == 0) {
            dc->MoveTo(int(x), y);
            old = dc->SelectObject(&pen);
            continue;
        }
        // gap 2 makes the missing point and the point after it move the pen without drawing. The
        // line is therefore broken both into and out of the missing group.
        if (missing) gap = 2;
        if (gap > 0) dc->MoveTo(int(x), y);
        else dc->LineTo(int(x), y);
        gap = gap > 0 ? gap - 1 : 0;
    }
    dc->SelectObject(old);
}

void CDraw::DrawLegend(const COLORREF* colors, COLORREF labelBack, CDC* dc, const wchar_t* title,
                       const wchar_t* coreFormat, const wchar_t* gpuFormat, const wchar_t* cpuPercentage,
                       const wchar_t* gpuPercentage) {
    CGraphFont font(14);
    HGDIOBJ old = dc->SelectObject(&font);
    dc->SetBkColor(labelBack);
    float x = 100;
    wchar_t label[32];
    // colors must hold at least 42 entries: 32 cores, 8 GPUs and then the CPU and GPU percentages.
    // Each format is filled in with its index.
    for (int i = 0; i < 32; ++i) {
        if (i == 0) Text(dc, 100, 5, title);
        dc->SetTextColor(colors[i]);
        swprintf(label, 32, coreFormat, i);
        Text(dc, int(x) + 50, 5, label);
        x += 16;
    }
    for (int j = 0; j < 8; ++j) {
        dc->SetTextColor(colors[32 + j]);
        swprintf(label, 32, gpuFormat, j);
        Text(dc, int(x) + 60, 5, label);
        x += 16;
    }
    dc->SetTextColor(colors[40]);
    Text(dc, int(x) + 70, 5, cpuPercentage);
    x += 18;
    dc->SetTextColor(colors[41]);
    Text(dc, int(x) + 70, 5, gpuPercentage);
    dc->SelectObject(old);
}

void CDraw::FindRange(const GraphValues* const* series, int count, int& bottom, int& top, int span, int seriesNumber,
                      bool fahrenheit, int offset) {
    // The starting values are inverted. With no valid sample this gives top 2 and bottom 199, and
    // the drawing functions then return early because top is not above bottom.
    float lowest = 200, highest = 0;
    if (seriesNumber >= 0) {
        if (seriesNumber < 44 && series[seriesNumber])
            ScanSeriesRange(*series[seriesNumber], lowest, highest, span, fahrenheit, offset);
    } else {
        for (int i = 0; i < count && i < 44; ++i)
            if (series[i]) ScanSeriesRange(*series[i], lowest, highest, span, fahrenheit, offset);
    }
    // The range is widened to whole tens. For example, lowest 34.5 and highest 47.2 give bottom 29
    // and top 52, so major lines fall at 50, 40 and 30.
    top = (int(highest) + 9) / 10 * 10 + 2;
    bottom = int(lowest) / 10 * 10 - 1;
    if (bottom < 0) bottom = 0;
}

void CDraw::ScanSeriesRange(const GraphValues& values, float& lowest, float& highest, int span, bool fahrenheit,
                            int offset) {
    const int n = int(values.size()) - offset;
    if (n <= 0) return;
    const bool convert = fahrenheit && GraphFahrenheit();
    // Covers the same window of samples as DrawSeries and skips negative samples, so missing data
    // never sets the range.
    for (auto it = values.begin() + std::max(0, n - span - 1), end = values.begin() + n; it != end; ++it) {
        if (*it < 0) continue;
        const float v = Convert(*it, convert);
        if (v > highest) highest = v;
        if (v < lowest) lowest = v;
    }
}
