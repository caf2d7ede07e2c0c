/*
 * Tests a static-text control, CLabel, in two layers: pure helpers that turn edges and colours
 * into gradient bands and a static style plus text into DrawText flags, and a STATIC window
 * subclassed on a shared owner window whose painted pixels are read back. The window tests give
 * the label a bold 28-pixel non-antialiased font so its text covers many pixels, and they pump the
 * label's messages before sampling so each check sees a finished paint. Blink tests stop the real
 * timer and send WM_TIMER themselves to step through phases.
 */
#include <gtest/gtest.h>

#include "UiTestWindow.h"
#include "controls/Label.h"

#include <string>

namespace {

using kvlabel::GradientBand;
using kvuitest::CountPixels;
using kvuitest::PixelOf;
using kvuitest::Pump;

TEST(LabelGradient, Bands) {
    GradientBand bands[kvlabel::kMaxGradientBands];
    // ComputeGradient returns the number of bands it filled; equal edges (10, 10) or a right edge
    // left of the left one (10, 5) give no bands.
    EXPECT_EQ(kvlabel::ComputeGradient(10, 10, 0, 0xFFFFFF, bands), 0);
    EXPECT_EQ(kvlabel::ComputeGradient(10, 5, 0, 0xFFFFFF, bands), 0);

    // Narrower than 2 pixels: one band in the left colour.
    ASSERT_EQ(kvlabel::ComputeGradient(3, 4, RGB(10, 20, 30), RGB(200, 200, 200), bands), 1);
    // The single band spans the whole 3 to 4 range.
    EXPECT_EQ(bands[0].left, 3);
    EXPECT_EQ(bands[0].right, 4);
    EXPECT_EQ(bands[0].color, RGB(10, 20, 30));

    // Wider than 100: exactly 100 bands of width 1, the last reaching the right edge.
    ASSERT_EQ(kvlabel::ComputeGradient(0, 150, RGB(0, 0, 255), RGB(255, 255, 0), bands), 100);
    // Bands 0 to 98 are each one pixel wide; band 99 takes the remaining 99 to 150.
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(bands[i].left, i);
        EXPECT_EQ(bands[i].right, i + 1);
    }
    EXPECT_EQ(bands[99].left, 99);
    EXPECT_EQ(bands[99].right, 150);
    // Band 99 is 99 steps from the start: 99 x 652 = 64548, which shifted right by 8 gives 252 for
    // red and green, while blue falls from 65280 to 732, giving 2.
    EXPECT_EQ(bands[0].color, RGB(0, 0, 255));
    // 8.8 fixed-point steps of (255 * 256) / 100 = 652 per band.
    EXPECT_EQ(bands[99].color, RGB(252, 252, 2));

    // 50 pixels: 50 bands; steps of 65280 / 50 = 1305.
    ASSERT_EQ(kvlabel::ComputeGradient(0, 50, RGB(0, 0, 0), RGB(255, 255, 255), bands), 50);
    // Band 49 is 49 steps along: 49 x 1305 = 63945, which shifted right by 8 gives 249.
    EXPECT_EQ(bands[49].color, RGB(249, 249, 249));
}

TEST(LabelTextFormat, FromStyle) {
    struct Row {
        DWORD style;
        const wchar_t* text;
        UINT format;
    };
    // SS_CENTERIMAGE with one line of text wins over SS_RIGHT and gives a vertically centred
    // single line; a line break drops that to DT_CENTER alone, while a tab in one line keeps it
    // single-line and without DT_EXPANDTABS.
    const Row rows[] = {
        {SS_LEFT, L"a", DT_LEFT | DT_WORDBREAK},
        {SS_CENTER, L"a", DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, L"a", DT_RIGHT | DT_WORDBREAK},
        {SS_LEFTNOWORDWRAP, L"a", DT_LEFT},
        {SS_SIMPLE, L"a", DT_LEFT | DT_WORDBREAK},
        {SS_RIGHT, L"a\tb", DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS},
        {SS_CENTERIMAGE | SS_RIGHT, L"one line", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {SS_CENTERIMAGE, L"two\r\nlines", DT_CENTER},
        {SS_CENTERIMAGE, L"tab\tonly", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
    };
    for (const Row& r : rows) EXPECT_EQ(kvlabel::TextFormat(r.style, r.text), r.format) << r.style;
}

// Green must exceed both red and blue by more than 60, so the RGB(0, 160, 0) text counts and white
// or black never does.
bool Greenish(COLORREF c) { return GetGValue(c) > GetRValue(c) + 60 && GetGValue(c) > GetBValue(c) + 60; }

class LabelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(parent.m_hWnd, nullptr);
        Attach(SS_LEFT, L"MMMM MMMM");
    }
    void Attach(DWORD style, const wchar_t* text) {
        HWND h = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 60, parent,
                                 HMENU(UINT_PTR(100)), GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(h, nullptr);
        // CLabel's own SubclassWindow here, unlike the plain CWnd one in the LabelAttach test.
        ASSERT_TRUE(label.SubclassWindow(h));
        // A large font, so the text covers many pixels.
        LOGFONTW lf = label.m_logFont;
        lf.lfHeight = -28;
        lf.lfWeight = FW_BOLD;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        wcscpy(lf.lfFaceName, L"Tahoma");
        // The copy keeps the label's other font fields; only size, weight, quality and face are
        // changed before the font is rebuilt.
        label.ChangeLogFont(lf);
    }
    COLORREF At(int x, int y) {
        // Pumping first lets a paint queued by the last setter finish before the pixel is read.
        Pump(label.m_hWnd);
        return PixelOf(label.m_hWnd, x, y);
    }
    int GreenPixels() {
        Pump(label.m_hWnd);
        return CountPixels(label.m_hWnd, RECT{0, 0, 200, 60}, Greenish);
    }

    // One owner window serves every test; each test subclasses a fresh STATIC child on it.
    kvuitest::OwnerWindow& parent = kvuitest::SharedOwner();
    CLabel label;
};

TEST_F(LabelWindow, BackgroundDefaultSolidAndGradient) {
    // Never set: the button face colour.
    EXPECT_EQ(At(195, 55), GetSysColor(COLOR_BTNFACE));
    label.ChangeBackground(RGB(200, 0, 0));
    EXPECT_EQ(At(195, 55), RGB(200, 0, 0));
    EXPECT_NE(label.m_hbrBack.GetSafeHandle(), nullptr);
    // A gradient replaces the solid brush: 100 bands over 200 pixels.
    label.ChangeBackground(RGB(0, 0, 255), RGB(255, 255, 0), TRUE);
    EXPECT_EQ(label.m_hbrBack.GetSafeHandle(), nullptr);
    // The outer columns match the first and last band colours traced in the Bands test.
    EXPECT_EQ(At(0, 55), RGB(0, 0, 255));
    EXPECT_EQ(At(199, 55), RGB(252, 252, 2));
    kvuitest::HoldForLook(parent.m_hWnd);
}

TEST_F(LabelWindow, FollowsASystemColourChange) {
    const COLORREF old = GetSysColor(COLOR_BTNFACE);
    int element = COLOR_BTNFACE;
    COLORREF changed = RGB(10, 120, 30);
    // This changes a system-wide colour, so it is put back before the expectation, where a failure
    // cannot leave it changed.
    ASSERT_TRUE(SetSysColors(1, &element, &changed));
    label.SendMessage(WM_SYSCOLORCHANGE);
    COLORREF seen = At(195, 55);
    SetSysColors(1, &element, &old);
    EXPECT_EQ(seen, changed);
}

TEST_F(LabelWindow, BlinkingTextVanishesInOnePhase) {
    label.ChangeBackground(RGB(255, 255, 255)).ChangeTextColor(RGB(0, 160, 0));
    EXPECT_GT(GreenPixels(), 50);
    label.BlinkText(TRUE);
    // Mode 1 is text blinking; the flag shows its timer was started.
    EXPECT_EQ(label.m_iBlinkMode, 1);
    EXPECT_EQ(label.m_bBlinkTimer, 1);
    // The test drives the phases: the real timer would flip one whenever a pump runs late.
    ASSERT_TRUE(label.KillTimer(CLabel::kBlinkTimer));
    EXPECT_EQ(GreenPixels(), 0);  // phase 0: text in the background colour
    label.SendMessage(WM_TIMER, CLabel::kBlinkTimer);
    EXPECT_EQ(label.m_iBlinkPhase, 1);
    EXPECT_GT(GreenPixels(), 50);
    label.BlinkText(FALSE);
    EXPECT_EQ(label.m_iBlinkMode, 0);
    EXPECT_EQ(label.m_bBlinkTimer, 0);
}

TEST_F(LabelWindow, BlinkingWithoutBackgroundAlternatesWithBlack) {
    label.ChangeTextColor(RGB(0, 160, 0)).BlinkText(TRUE);
    ASSERT_TRUE(label.KillTimer(CLabel::kBlinkTimer));
    auto black = [](COLORREF c) { return c == RGB(0, 0, 0); };
    // Without a set background, phase 0 draws the text black instead of hiding it.
    Pump(label.m_hWnd);
    EXPECT_EQ(GreenPixels(), 0);
    EXPECT_GT(CountPixels(label.m_hWnd, RECT{0, 0, 200, 60}, black), 50);
    label.SendMessage(WM_TIMER, CLabel::kBlinkTimer);
    EXPECT_GT(GreenPixels(), 50);
    // Background blinking keeps the mode but draws the same in both phases.
    label.BlinkBackground(TRUE);
    EXPECT_EQ(label.m_iBlinkMode, 2);
    EXPECT_EQ(label.m_iBlinkPhase, 0);
    EXPECT_GT(GreenPixels(), 50);
}

TEST_F(LabelWindow, ShadowIsDrawnOffset) {
    label.ChangeBackground(RGB(255, 255, 255)).ChangeTextColor(RGB(0, 0, 0));
    label.ChangeShadowColor(RGB(0, 160, 0)).ChangeShadow(TRUE, TRUE);
    EXPECT_GT(GreenPixels(), 50);  // the second drawing lies on top
    kvuitest::HoldForLook(parent.m_hWnd);
}

TEST_F(LabelWindow, RotatedTextRunsUpFromTheCentre) {
    label.ChangeBackground(RGB(255, 255, 255)).ChangeTextColor(RGB(0, 0, 0)).ChangeAngle(90, TRUE);
    Pump(label.m_hWnd);
    auto ink = [](COLORREF c) { return c == RGB(0, 0, 0); };
    // The centre of the 200 x 60 label.
    const int cx = 100, cy = 30;
    // Baseline at the centre, going up: the glyphs lie left of it and above the centre.
    EXPECT_GT(CountPixels(label.m_hWnd, RECT{cx - 36, 0, cx + 8, cy + 1}, ink), 50);
    // The three empty regions: right of the baseline, far left, and below the centre.
    EXPECT_EQ(CountPixels(label.m_hWnd, RECT{cx + 10, 0, 200, 60}, ink), 0);
    EXPECT_EQ(CountPixels(label.m_hWnd, RECT{0, 0, cx - 40, 60}, ink), 0);
    EXPECT_EQ(CountPixels(label.m_hWnd, RECT{0, cy + 2, 200, 60}, ink), 0);
    kvuitest::HoldForLook(parent.m_hWnd);
}

TEST_F(LabelWindow, FontSettersRebuildTheFont) {
    CLabel& chained = label.ChangeBold(FALSE).ChangeItalic(TRUE).ChangeUnderline(TRUE);
    EXPECT_EQ(&chained, &label);
    LOGFONTW lf = {};
    ASSERT_TRUE(label.m_font.GetLogFont(&lf));
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);

    // The face name is cut to 31 characters, the most LOGFONT's 32-character field holds with its
    // terminator.
    label.ChangeFontFace(L"A face name much longer than thirty-one characters", DEFAULT_CHARSET);
    EXPECT_EQ(wcslen(label.m_logFont.lfFaceName), 31u);
    EXPECT_EQ(label.m_logFont.lfCharSet, DEFAULT_CHARSET);

    label.ChangeFontFace(L"Tahoma").ChangePointSize(20);
    HDC screen = GetDC(nullptr);
    // Points to pixels: 20 pt at 96 dpi gives -MulDiv(20, 96, 72) = -27; the tolerance of 1 allows
    // for rounding.
    int expected = -MulDiv(20, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_NEAR(label.m_logFont.lfHeight, expected, 1);

    // The angle is kept in tenths of a degree, so 90 becomes 900 in both escapement and
    // orientation.
    label.ChangeAngle(90, TRUE);
    EXPECT_EQ(label.m_logFont.lfEscapement, 900);
    EXPECT_EQ(label.m_bRotated, 1);
    ASSERT_TRUE(label.m_font.GetLogFont(&lf));
    EXPECT_EQ(lf.lfOrientation, 900);
}

TEST_F(LabelWindow, StylesLinkModeAndCursor) {
    label.ChangeSunken(TRUE);
    EXPECT_TRUE(label.GetExStyle() & WS_EX_STATICEDGE);
    label.ChangeSunken(FALSE);
    EXPECT_FALSE(label.GetExStyle() & WS_EX_STATICEDGE);
    label.ChangeBorder(TRUE);
    EXPECT_TRUE(label.GetStyle() & WS_BORDER);
    label.ChangeBorder(FALSE);
    EXPECT_FALSE(label.GetStyle() & WS_BORDER);

    // Link mode adds SS_NOTIFY so the static control reports clicks; turning it off takes the
    // style away again.
    label.ChangeLinkMode(TRUE, 7);
    EXPECT_EQ(label.m_iLinkMode, 1);
    EXPECT_EQ(label.m_iLinkValue, 7);
    EXPECT_TRUE(label.GetStyle() & SS_NOTIFY);
    label.ChangeLinkMode2(TRUE, 3);
    EXPECT_EQ(label.m_iLinkMode, 2);
    label.ChangeLinkMode(FALSE);
    EXPECT_EQ(label.m_iLinkMode, 0);
    EXPECT_FALSE(label.GetStyle() & SS_NOTIFY);

    // Transparent is added for good: clearing the flag does not remove the style.
    label.ChangeTransparent(TRUE);
    label.ChangeTransparent(FALSE);
    EXPECT_TRUE(label.GetExStyle() & WS_EX_TRANSPARENT);
    EXPECT_EQ(label.m_bTransparent, 0);

    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    label.ChangeCursor(hand);
    // Over the client area the label sets its own cursor and returns TRUE so the parent does not
    // replace it.
    EXPECT_EQ(label.SendMessage(WM_SETCURSOR, WPARAM(label.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(GetCursor(), hand);
}

TEST_F(LabelWindow, ChangeTextSetsTheWindowText) {
    label.ChangeText(L"new text");
    EXPECT_EQ(label.GetWindowText(), L"new text");
}

TEST(LabelAttach, TakesTheControlsFontWhenBoundByTheDialogExchange) {
    kvuitest::OwnerWindow& parent = kvuitest::SharedOwner();
    HFONT font = CreateFontW(-23, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HWND h = CreateWindowExW(0, L"STATIC", L"x", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(h, nullptr);
    SendMessageW(h, WM_SETFONT, WPARAM(font), FALSE);
    {
        CLabel label;
        // The framework's own subclassing, as DDX_Control does it.
        ASSERT_TRUE(static_cast<CWnd&>(label).SubclassWindow(h));
        label.ChangeBold(TRUE);
        EXPECT_EQ(label.m_logFont.lfHeight, -23);
        EXPECT_STREQ(label.m_logFont.lfFaceName, L"Tahoma");
        EXPECT_EQ(label.m_logFont.lfWeight, FW_BOLD);
    }
    // The font outlives the label, which is destroyed at the end of the inner scope.
    DeleteObject(font);
}

TEST(LabelUnattached, SettersBeforeTheWindowExistChangeNothingVisible) {
    CLabel label;
    // Each setter returns the label itself, so calls chain even with no window.
    EXPECT_EQ(&label.ChangeText(L"text"), &label);
    EXPECT_EQ(label.m_hWnd, nullptr);
    label.ChangeTextColor(RGB(1, 2, 3)).BlinkText(TRUE).ChangeSunken(TRUE).ChangeLinkMode(TRUE, 1);
    // Without a window the setters only record their values; the style and timer parts have
    // nothing to act on.
    EXPECT_EQ(label.m_colText, RGB(1, 2, 3));
    EXPECT_EQ(label.m_iBlinkMode, 1);
}

}  // namespace
