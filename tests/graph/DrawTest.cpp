// The drawing helper on a memory bitmap: the scale from the values, curves with their
// gaps, the notice while too few values are in view.
#include <gtest/gtest.h>

#include "ui/Draw.h"

#include <functional>

namespace {

// A memory bitmap of w x h, black, for one drawing call.
struct Canvas {
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old;
    CRect rect;
    Canvas(int w, int h) : rect(0, 0, w, h) {
        CClientDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(screen, w, h);
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(rect, RGB(0, 0, 0));
    }
    ~Canvas() { dc.SelectObject(old); }
    int Count(const CRect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += dc.GetPixel(x, y) == c;
        return n;
    }
};

}  // namespace

TEST(Draw, TheScaleRoundsTheValuesInViewOutToTensWithRoom) {
    struct Case {
        GraphValues values;
        int span, offset, top, bottom;
    } cases[] = {
        {{61.4f, 35.7f}, 60, 0, 72, 29},
        {{60.0f, 42.f}, 60, 0, 62, 39},
        {{5.0f, 20.f}, 60, 0, 22, 0},
        {{}, 60, 0, 2, 199},
        {{-1.f, -1.f}, 60, 0, 2, 199},            // missing values only
        {{90.f, 41.f, 42.f, 43.f}, 2, 0, 52, 39},  // 90 lies before the span
        {{41.f, 42.f, 90.f}, 60, 1, 52, 39},       // the offset hides the newest
        {{41.f}, 60, 5, 2, 199},                   // an offset beyond the values
    };
    CDraw draw;
    for (const Case& c : cases) {
        const GraphValues* series[44] = {&c.values};
        int bottom = 0, top = 0;
        draw.FindRange(series, 44, bottom, top, c.span, 0, false, c.offset);
        EXPECT_EQ(top, c.top) << c.values.size() << " values, span " << c.span;
        EXPECT_EQ(bottom, c.bottom) << c.values.size() << " values, span " << c.span;
    }
}

TEST(Draw, AMissingValueBreaksTheCurveFromThePointBeforeItToThePointAfterIt) {
    Canvas canvas(500, 100);
    CDraw draw;
    const COLORREF c = RGB(0, 255, 0);
    // span 5 on 500 pixels: one value a column of 100 pixels, points at 0, 100 ... 500.
    draw.DrawSeries(GraphValues{0, 1, -1, 3, 4, 5}, c, &canvas.dc, canvas.rect, 10, 0, 5, false, 0);
    auto column = [&](int x) { return canvas.Count(CRect(x, 0, x + 1, 100), c); };
    EXPECT_GT(column(50), 0) << "0 to 1";
    EXPECT_EQ(column(150), 0) << "1 to the missing value";
    EXPECT_EQ(column(250), 0) << "the missing value to 3";
    EXPECT_GT(column(350), 0) << "3 to 4";
    EXPECT_GT(column(450), 0) << "4 to 5";
}

TEST(Draw, TooFewValuesInViewShowTheNoticeInsteadOfACurve) {
    CDraw draw;
    const COLORREF c = RGB(0, 255, 0);
    {
        Canvas canvas(700, 200);
        draw.DrawSeries(GraphValues{50.f}, c, &canvas.dc, canvas.rect, 60, 40, 300, false, 0);
        EXPECT_GT(canvas.Count(canvas.rect, RGB(255, 0, 0)), 20) << "the notice's red text";
        EXPECT_EQ(canvas.Count(canvas.rect, c), 0);
    }
    {
        Canvas canvas(700, 200);
        draw.DrawSeries(GraphValues{50.f, 50.f}, c, &canvas.dc, canvas.rect, 60, 40, 300, false, 0);
        EXPECT_EQ(canvas.Count(canvas.rect, RGB(255, 0, 0)), 0);
        EXPECT_GT(canvas.Count(CRect(690, 0, 700, 200), c), 0) << "one segment, ending at the right edge";
    }
    {
        // 12 hours on 700 pixels: 62 values a column, so 123 values are still too few.
        Canvas canvas(700, 200);
        draw.DrawSeries(GraphValues(123, 50.f), c, &canvas.dc, canvas.rect, 60, 40, 43200, false, 0);
        EXPECT_GT(canvas.Count(canvas.rect, RGB(255, 0, 0)), 20);
        Canvas enough(700, 200);
        draw.DrawSeries(GraphValues(124, 50.f), c, &enough.dc, enough.rect, 60, 40, 43200, false, 0);
        EXPECT_EQ(enough.Count(enough.rect, RGB(255, 0, 0)), 0);
    }
    Canvas none(0, 10);
    draw.DrawSeries(GraphValues{1.f, 2.f, 3.f}, c, &none.dc, none.rect, 60, 40, 300, false, 0);
}

#include "sensing/Temperature.h"
#include "tests/graph/GraphTestSupport.h"
#include "ui/DlgColor.h"
#include "ui/WndGraphicScalable.h"

TEST(Draw, FahrenheitConvertsTemperaturesButNotTheRunPercentages) {
    kvgraphtest::HistoryEnvironment env(1, false);
    CTemperature store;
    store.m_bFahrenheit = true;
    theApp.m_pTemperature = &store;
    CWndGraphicScalable view;
    bool visible[44] = {};
    visible[0] = visible[40] = true;
    view.SetSeriesVisible(visible);
    for (int i = 0; i < 60; ++i) {
        view.AddValue(0, 50.f);    // 122 F
        view.AddValue(40, 100.f);  // 100 %, never converted
        view.AddValue(1, -1.f);    // a missing value stays missing
    }
    Canvas canvas(600, 330);
    view.PaintTo(&canvas.dc, canvas.rect);
    theApp.m_pTemperature = nullptr;
    // The scale runs from 99 (the percentage's bottom) to 132 (the Fahrenheit value's top).
    const float dy = 330.f / 33;
    auto row = [&](float v) { return 330 - int((v - 99) * dy); };
    const COLORREF* colors = GraphColors();
    EXPECT_GT(canvas.Count(CRect(300, row(122) - 1, 590, row(122) + 2), colors[0]), 250);
    EXPECT_GT(canvas.Count(CRect(300, row(100) - 1, 590, row(100) + 2), colors[40]), 250);
    EXPECT_EQ(*view.m_pSeries[0], GraphValues(60, 50.f)) << "the values kept stay in Celsius";
}
