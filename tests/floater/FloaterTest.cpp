// The floating window and its colour dialog as real windows under Xvfb: values in,
// texts and pixels out, the colour keys as they are spelled in the profile, the size
// slider and the start position.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Pump.h"
#include "ui/DlgColorFloater.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgMain.h"
#include "ui/FloaterColors.h"
#include "ui/FloaterTexts.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string Utf8(const CString& s) {
    char out[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

struct Values {
    float t[40];
    Values() {
        for (float& v : t) v = -1;
    }
};

void UseTestProfile() {
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
    kvtest::RemoveTestProfile();
}

}  // namespace

TEST(FloaterTexts, CoreAndGraphicsCardTextsInBothUnits) {
    struct Case {
        std::initializer_list<std::pair<int, float>> values;
        bool fahrenheit;
        const char* cores;
        const char* gpus;
    } cases[] = {
        {{}, false, "", ""},
        {{{0, 48.24f}, {1, 55.0f}}, false, "48.2 °C - 55.0 °C", ""},
        // Core 0 without a value: the text begins with the joiner.
        {{{1, 55.0f}, {3, 61.5f}}, false, " - 55.0 °C - 61.5 °C", ""},
        // Cards 0 and 1 with 60 and 0: card 2 is not looked at.
        {{{0, 40.0f}, {32, 60.0f}, {33, 0.0f}, {34, 70.0f}}, false, "40.0 °C", "    G: 60.0 °C"},
        {{{32, 60.0f}, {33, 200.0f}, {34, 200.5f}}, false, "", "    G: 60.0 °C - 200.0 °C"},
        // Fahrenheit shows 50.0 as 122.0; the 1-200 check stays in Celsius.
        {{{0, 50.0f}, {32, 150.0f}, {33, 0.5f}}, true, "122.0 °F", "    G: 302.0 °F"},
    };
    for (const Case& c : cases) {
        Values v;
        for (const auto& p : c.values) v.t[p.first] = p.second;
        SCOPED_TRACE(c.cores);
        EXPECT_EQ(Utf8(FloaterCoreText(v.t, c.fahrenheit)), c.cores);
        EXPECT_EQ(Utf8(FloaterGpuText(v.t + 32, c.fahrenheit)), c.gpus);
    }
}

TEST(FloaterTexts, StartPositionComesBackOnScreen) {
    struct Case {
        int left, top;
        POINT expected;
    } cases[] = {
        {100, 100, {100, 100}}, {-5, -5, {-5, -5}},     {-6, 100, {50, 50}},   {100, -6, {50, 50}},
        {1275, 200, {1275, 200}}, {1276, 200, {50, 50}}, {200, 1020, {50, 50}}, {5000, 5000, {50, 50}},
    };
    for (const Case& c : cases) {
        const POINT p = FloaterStartPosition(c.left, c.top, 1280, 1024);
        EXPECT_EQ(p.x, c.expected.x) << c.left << "," << c.top;
        EXPECT_EQ(p.y, c.expected.y) << c.left << "," << c.top;
    }
}

namespace {

// The floating window, its timer stopped; ticks are driven by hand.
struct FloaterWindow : testing::Test {
    std::unique_ptr<CDlgFloaterSmall> floater;

    void SetUp() override { UseTestProfile(); }
    void Open() {
        floater = std::make_unique<CDlgFloaterSmall>();
        ASSERT_TRUE(floater->Create(CDlgFloaterSmall::IDD, nullptr));
        floater->KillTimer(CDlgFloaterSmall::kTimerId);
        floater->ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        floater.reset();
        fwtest::PumpPosted();
        theApp.m_bExitThreads = false;
        kvtest::RemoveTestProfile();
    }
    // Two ticks: the first measures the texts in its paint, the second sizes the window.
    // Then every paint still due runs now, and what was posted is handled, so the pixels
    // read next are the finished ones.
    void Tick() {
        for (int i = 0; i < 2; ++i) {
            floater->SendMessage(WM_TIMER, CDlgFloaterSmall::kTimerId);
            floater->m_wndSurface.UpdateWindow();
        }
        floater->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        fwtest::PumpPosted();
    }
    void Send(const TemperatureArray& a, int cpu, int gpu) {
        floater->SendMessage(UWM_FLOATER_TEMPERATURES, WPARAM(&a));
        floater->SendMessage(UWM_FLOATER_VALUES, WPARAM(cpu), LPARAM(gpu));
    }
    COLORREF Pixel(int x, int y) {
        HDC dc = GetDC(floater->m_wndSurface.m_hWnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(floater->m_wndSurface.m_hWnd, dc);
        return c;
    }
    RECT Client() {
        RECT r;
        floater->m_wndSurface.GetClientRect(&r);
        return r;
    }
};

TemperatureArray Readings(bool fahrenheit) {
    TemperatureArray a = {};
    for (float& v : a.m_fTemperature) v = -1;
    a[0] = 52.5f;
    a[1] = 57.0f;
    a[32] = 64.0f;
    a.m_bFahrenheit = fahrenheit ? 1 : 0;
    return a;
}

}  // namespace

// Values in, texts out: the Temperature page's array and unit reach the texts on the
// next tick, and the window grows to hold them, with the bars at its right edge.
TEST_F(FloaterWindow, ShowsTheValuesItIsSent) {
    Open();
    EXPECT_EQ(floater->m_wndSurface.m_strCpuText, CString(L"Init....."));
    EXPECT_EQ(floater->GetStyle() & WS_CAPTION, 0u);
    Send(Readings(false), 40, -1);
    Tick();
    EXPECT_EQ(Utf8(floater->m_wndSurface.m_strCpuText), "52.5 °C - 57.0 °C");
    EXPECT_EQ(Utf8(floater->m_wndSurface.m_strGpuText), "    G: 64.0 °C");
    Send(Readings(true), 40, -1);
    Tick();
    EXPECT_EQ(Utf8(floater->m_wndSurface.m_strCpuText), "126.5 °F - 134.6 °F");
    EXPECT_EQ(floater->m_wndSurface.m_iCpuDuty, 40);

    // dimension 4: 19-pixel text and 9-pixel bars; the window is the text plus the bars.
    EXPECT_EQ(floater->m_iFontHeight, 19);
    EXPECT_EQ(floater->m_iBarWidth, 9);
    RECT w;
    floater->GetWindowRect(&w);
    EXPECT_EQ(w.right - w.left, floater->m_wndSurface.m_sizeText.cx + 2 * (9 + 5));
    EXPECT_TRUE(GetWindowLongW(floater->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    if (const char* hold = getenv("KV_HOLD_WINDOWS")) fwtest::PumpFor(DWORD(atoi(hold)) * 1000);
}

// The bars' pixels: 100 % is a hollow frame, 99 % a filled one, in the stored colours
// read from the keys as they are spelled; a colour change reaches the next paint.
TEST_F(FloaterWindow, BarsAndTextsInTheStoredColours) {
    theApp.WriteProfileInt(L"color", L"f_background", int(RGB(10, 20, 30)));
    theApp.WriteProfileInt(L"color", L"f_cpu_outer", int(RGB(250, 0, 0)));
    theApp.WriteProfileInt(L"color", L"f_cpu_inner", int(RGB(0, 250, 0)));
    theApp.WriteProfileInt(L"color", L"f_gpu_outer", int(RGB(0, 0, 250)));
    theApp.WriteProfileInt(L"color", L"f_gpu_inner", int(RGB(250, 250, 0)));
    Open();
    Send(Readings(false), 100, 99);
    Tick();
    const RECT r = Client();
    const int bw = floater->m_iBarWidth;
    const int y = r.bottom - 3;
    const int cpuMid = r.right - 2 * bw + bw / 2, gpuMid = r.right - bw + bw / 2;
    EXPECT_EQ(Pixel(r.right - 2 * bw, y), RGB(250, 0, 0)) << "CPU frame";
    EXPECT_EQ(Pixel(cpuMid, y), RGB(10, 20, 30)) << "a hollow bar at 100 %";
    EXPECT_EQ(Pixel(r.right - bw, y), RGB(0, 0, 250)) << "GPU frame";
    EXPECT_EQ(Pixel(gpuMid, y), RGB(250, 250, 0)) << "filled at 99 %";
    EXPECT_EQ(Pixel(1, 1), RGB(10, 20, 30)) << "background";

    // The separator key keeps its spelling "f_seperator".
    theApp.WriteProfileInt(L"color", L"f_seperator", int(RGB(200, 0, 200)));
    theApp.WriteProfileInt(L"color", L"f_cpu_inner", int(RGB(0, 100, 100)));
    floater->SendMessage(UWM_FLOATER_COLORS_CHANGED);
    floater->SendMessage(UWM_FLOATER_VALUES, 50, 99);
    Tick();
    EXPECT_EQ(floater->m_wndSurface.m_colors.m_color[FLOATER_SEPARATOR], RGB(200, 0, 200));
    EXPECT_EQ(Pixel(cpuMid, y), RGB(0, 100, 100));
    const int separators = [&] {
        int n = 0;
        for (int x = 0; x < r.right; ++x) n += Pixel(x, 3) == RGB(200, 0, 200);
        return n;
    }();
    EXPECT_EQ(separators, bw / 4 > 1 ? bw / 4 : 1);
}

// A stored position off every screen comes back at (50, 50); leaving saves it.
TEST_F(FloaterWindow, OffScreenPositionComesBackAndIsSavedOnExit) {
    theApp.WriteProfileInt(L"floatingdlg", L"posleft", 4000);
    theApp.WriteProfileInt(L"floatingdlg", L"postop", -300);
    Open();
    Tick();
    RECT w;
    floater->GetWindowRect(&w);
    EXPECT_EQ(w.left, 50);
    EXPECT_EQ(w.top, 50);
    floater->SetWindowPos(nullptr, 300, 220, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    floater->DestroyWindow();
    EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"posleft", 0), 300);
    EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"postop", 0), 220);
}

// Dragging adds the caption and hides the colour dialog; five still ticks end the move,
// remove the caption and save the position. A right click places the colour dialog.
TEST_F(FloaterWindow, MoveModeAndTheColourDialogBesideIt) {
    CDlgColorFloater colors;
    ASSERT_TRUE(colors.Create(CDlgColorFloater::IDD, nullptr));
    theApp.m_pDlgColorFloater = &colors;
    Open();
    Tick();
    floater->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, 0);
    EXPECT_TRUE(colors.IsWindowVisible());
    RECT f, c;
    floater->GetWindowRect(&f);
    colors.GetWindowRect(&c);
    EXPECT_EQ(c.left, f.left);
    EXPECT_EQ(c.right, f.right + 100);
    EXPECT_EQ(c.top, f.top + 100);
    EXPECT_EQ(c.bottom, f.bottom + 700);

    floater->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, 0);
    EXPECT_TRUE(floater->m_bMoveMode);
    EXPECT_NE(floater->GetStyle() & WS_CAPTION, 0u);
    EXPECT_FALSE(colors.IsWindowVisible());
    for (int i = 0; i < 5; ++i) floater->SendMessage(WM_TIMER, CDlgFloaterSmall::kTimerId);
    EXPECT_FALSE(floater->m_bMoveMode);
    EXPECT_EQ(floater->GetStyle() & WS_CAPTION, 0u);
    EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"posleft", -1), f.left);
    theApp.m_pDlgColorFloater = nullptr;
}

namespace {

// The colour dialog with the system colour dialog answered by the test.
class ScriptedColors : public CDlgColorFloater {
public:
    bool PickColor(COLORREF& color) override {
        ++asked;
        if (!answer) return false;
        color = *answer;
        return true;
    }
    const COLORREF* answer = nullptr;
    int asked = 0;
};

}  // namespace

// Each colour button stores its own key and the floating window repaints in it; Cancel
// changes nothing; Defaults writes all eight keys back.
TEST_F(FloaterWindow, ColourDialogWritesTheKeysAndTellsTheFloater) {
    Open();
    CDlgMain main(L"Kelvane");
    main.m_pDlgFloaterSmall = floater.get();
    theApp.m_pDlgMain = &main;
    ScriptedColors colors;
    ASSERT_TRUE(colors.Create(CDlgColorFloater::IDD, nullptr));
    EXPECT_EQ(colors.m_swatch[FLOATER_GPU_TEXT].m_color, RGB(160, 160, 160)) << "defaults with no keys";

    struct Case {
        int button;
        const wchar_t* key;
        FloaterColor which;
    } cases[] = {
        {1196, L"f_background", FLOATER_BACKGROUND}, {1197, L"f_cpu_text", FLOATER_CPU_TEXT},
        {1198, L"f_gpu_text", FLOATER_GPU_TEXT},     {1199, L"f_seperator", FLOATER_SEPARATOR},
        {1200, L"f_cpu_outer", FLOATER_CPU_OUTER},   {1202, L"f_cpu_inner", FLOATER_CPU_INNER},
        {1203, L"f_gpu_outer", FLOATER_GPU_OUTER},   {1204, L"f_gpu_inner", FLOATER_GPU_INNER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const COLORREF chosen = RGB(c.button % 256, 7, 9);
        colors.answer = &chosen;
        colors.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), LPARAM(colors.GetDlgItem(c.button)));
        EXPECT_EQ(theApp.GetProfileInt(L"color", c.key, -1), int(chosen));
        EXPECT_EQ(floater->m_wndSurface.m_colors.m_color[c.which], chosen);
        EXPECT_EQ(colors.m_swatch[c.which].m_color, chosen);
    }
    Tick();
    EXPECT_EQ(Pixel(1, 1), RGB(1196 % 256, 7, 9)) << "the floater paints in the new background";

    colors.answer = nullptr;
    colors.SendMessage(WM_COMMAND, MAKEWPARAM(1196, BN_CLICKED), LPARAM(colors.GetDlgItem(1196)));
    EXPECT_EQ(theApp.GetProfileInt(L"color", L"f_background", -1), int(RGB(1196 % 256, 7, 9)));

    colors.SendMessage(WM_COMMAND, MAKEWPARAM(1206, BN_CLICKED), LPARAM(colors.GetDlgItem(1206)));
    for (const Case& c : cases)
        EXPECT_EQ(theApp.GetProfileInt(L"color", c.key, -1), int(FloaterColors::Default(c.which))) << c.key;
    Tick();
    EXPECT_EQ(Pixel(1, 1), RGB(234, 234, 234));
    colors.DestroyWindow();
    main.m_pDlgFloaterSmall = nullptr;
    theApp.m_pDlgMain = nullptr;
}

// The slider shows 0 on a first start while the floater draws with step 4; dragging
// and Home/End only move the number, a step or a released thumb stores the size.
TEST_F(FloaterWindow, SizeSliderStoresOnlyFinishedChanges) {
    Open();
    CDlgMain main(L"Kelvane");
    main.m_pDlgFloaterSmall = floater.get();
    theApp.m_pDlgMain = &main;
    CDlgColorFloater colors;
    ASSERT_TRUE(colors.Create(CDlgColorFloater::IDD, nullptr));
    EXPECT_EQ(colors.GetDlgItemInt(CDlgColorFloater::kSizeText), 0u);
    EXPECT_EQ(floater->m_iFontHeight, 19);

    struct Case {
        int position;
        UINT code;
        int stored;  // -1: not written
        int fontHeight;
    } cases[] = {
        {7, TB_THUMBTRACK, -1, 19}, {20, TB_BOTTOM, -1, 19}, {7, TB_THUMBPOSITION, 7, 25},
        {0, TB_LINEUP, 0, 11},      {20, TB_PAGEDOWN, 20, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        colors.m_slider.SetPos(c.position);
        colors.SendMessage(WM_HSCROLL, MAKEWPARAM(c.code, c.position), LPARAM(colors.m_slider.m_hWnd));
        EXPECT_EQ(colors.GetDlgItemInt(CDlgColorFloater::kSizeText), UINT(c.position));
        EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"dimension", -1), c.stored);
        EXPECT_EQ(floater->m_iFontHeight, c.fontHeight);
        if (c.stored < 0) theApp.WriteProfileInt(L"floatingdlg", L"dimension", -1);
    }
    EXPECT_EQ(floater->m_iBarWidth, 25);
    colors.DestroyWindow();
    main.m_pDlgFloaterSmall = nullptr;
    theApp.m_pDlgMain = nullptr;
}
