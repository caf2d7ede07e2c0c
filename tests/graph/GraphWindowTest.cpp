// The scalable graph windows and the graph colour dialog, as windows under Xvfb: their
// stored settings, the hand-over of the read-back, scroll-back, sizing, and the colours.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/ui/UiTestWindow.h"
#include "ui/DlgColor.h"
#include "ui/DlgGraphicScalable.h"

using namespace kvgraphtest;

namespace {

// A graph window created hidden from its template, as start-up does.
struct GraphWindow {
    // Each GraphWindow owns one dialog, built with its instance number; instance 2 is the one
    // whose settings live under the "graphic2" and "position2" keys in the first test.
    CDlgGraphicScalable window;
    // Instance 2 is created from template 10112 and every other instance from 10110. The window
    // stays hidden, and its timer is stopped right after creation, so no tick runs unless a test
    // calls OnTimer itself.
    explicit GraphWindow(int instance = 1) : window(instance) {
        EXPECT_TRUE(window.Create(instance == 2 ? 10112 : 10110, nullptr));
        window.ShowWindow(SW_HIDE);
        window.KillTimer(CDlgGraphicScalable::kTimerId);  // the test drives the ticks
    }
    ~GraphWindow() { window.DestroyWindow(); }
};

// Calls OnDayDeltaPos directly with a hand-built up-down notification (control 1193,
// UDN_DELTAPOS), the same as one click on the day spinner. The result slot starts at 1 and is not
// checked afterwards.
void Step(CDlgGraphicScalable& w, int delta) {
    NMUPDOWN nm = {};
    nm.hdr.idFrom = 1193;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = delta;
    LRESULT r = 1;
    w.OnDayDeltaPos(&nm.hdr, &r);
}

}  // namespace

// Stored time 8 is taken (list entry 8, 86400 s). Stored 12 is not taken: the window falls back to
// 60 s and writes -1 back. A left edge of -150 or a height of 5000 makes the window replace the
// stored rectangle with (50, 50, 450, 450).
TEST(GraphWindow, StoredTimeSpanAndRectangleAreTakenOrReplaced) {
    struct Case {
        int time;
        int listSelection, span, timeWritten;
        int left, height;
        CRect expected;  // window rectangle
    } cases[] = {
        {8, 8, 86400, 8, 100, 300, CRect(100, 100, 500, 400)},
        {12, -1, 60, -1, -150, 300, CRect(50, 50, 450, 450)},
        {0, 0, 60, 0, 100, 5000, CRect(50, 50, 450, 450)},
    };
    // Each case builds a fresh HistoryEnvironment, which deletes the profile key, so no stored
    // value carries over into the next case.
    for (const Case& c : cases) {
        HistoryEnvironment env;
        theApp.WriteProfileInt(L"graphic2", L"time", c.time);
        theApp.WriteProfileInt(L"position2", L"left", c.left);
        theApp.WriteProfileInt(L"position2", L"top", 100);
        theApp.WriteProfileInt(L"position2", L"right", c.left + 400);
        theApp.WriteProfileInt(L"position2", L"bottom", 100 + c.height);
        GraphWindow g(2);
        EXPECT_EQ(g.window.m_comboTime.GetCurSel(), c.listSelection) << c.time;
        EXPECT_EQ(g.window.m_wndGraph.m_iSpanSeconds, c.span) << c.time;
        EXPECT_EQ(theApp.GetProfileInt(L"graphic2", L"time", 99), c.timeWritten) << c.time;
        CRect r;
        g.window.GetWindowRect(&r);
        EXPECT_EQ(r, c.expected) << c.time;
        EXPECT_EQ(g.window.GetWindowText(), CString(TranslatedText(TEXT_DIALOG_GRAPHIC_SCALABLE_TITLE)) + L" 2");
        // SavePosition writes the rectangle the window actually uses. For a replaced rectangle the
        // stored left becomes 50, not the -150 written before.
        g.window.SavePosition();
        EXPECT_EQ(theApp.GetProfileInt(L"position2", L"left", 0), c.expected.left);
        EXPECT_EQ(theApp.GetProfileInt(L"position2", L"bottom", 0), c.expected.bottom);
    }
}

TEST(GraphWindow, TheReadBackFillsTheViewAndLiveSamplesFollowOnlyAfterIt) {
    HistoryEnvironment env(2);
    GraphWindow g;
    CDlgGraphicScalable& w = g.window;
    // This history object feeds only view 0, the graph of the window under test.
    CTemperatureFile history(false);
    history.m_pView[0] = &w.m_wndGraph;

    // HistoryEnvironment sets m_bHistoryLoading, so this live sample is thrown away.
    w.SendMessage(UWM_GRAPH_SAMPLE, 0, 500);
    EXPECT_TRUE(w.m_wndGraph.m_pSeries[0]->empty()) << "samples are dropped while the history loads";
    // A row closed during loading is buffered rather than shown. It appears only once loading has
    // ended and the next row arrives.
    history.m_aRowIndex[0] = 0;
    history.AddRow(new TemperatureRow{510});  // closed while loading: buffered

    // Two days of 40-degree values, matching HistoryEnvironment(2). These become the 2 * 86400
    // values that precede the live sample.
    history.m_pBlocks[0] = std::make_shared<const std::vector<float>>(2 * 86400, 40.f);
    history.FillGraphWindows(nullptr, nullptr);
    history.EndLoading();
    theApp.m_bHistoryLoading = false;
    // Samples are in tenths: 510 becomes 51.0 and 530 becomes 53.0. The assertion below expects
    // them as the second-to-last and last values.
    history.AddRow(new TemperatureRow{520});  // the first row after it brings the buffered one
    w.SendMessage(UWM_GRAPH_SAMPLE, 0, 530);
    w.SendMessage(UWM_GRAPH_SAMPLE, 44, 530);
    const GraphValues& v = *w.m_wndGraph.m_pSeries[0];
    ASSERT_EQ(v.size(), 2u * 86400 + 1) << "2 days and one sample";
    EXPECT_EQ(v[v.size() - 2], 51.f);
    EXPECT_EQ(v.back(), 53.f);
    // Series 0 received values, so its box is enabled. Series 1 never did, so its box stays
    // disabled.
    EXPECT_TRUE(w.m_bSeriesSeen[0]);
    EXPECT_TRUE(w.m_buttonSeries[0].IsWindowEnabled());
    EXPECT_FALSE(w.m_buttonSeries[1].IsWindowEnabled()) << "never seen";

    // Two ticks after the history's end the never-seen boxes are unticked; their stored
    // value stays.
    w.SendMessage(UWM_HISTORY_DONE);
    // The first tick after UWM_HISTORY_DONE still leaves the never-seen box ticked; the second
    // tick clears it.
    w.OnTimer(CDlgGraphicScalable::kTimerId);
    EXPECT_EQ(w.m_buttonSeries[1].GetCheck(), BST_CHECKED);
    w.OnTimer(CDlgGraphicScalable::kTimerId);
    EXPECT_EQ(w.m_buttonSeries[1].GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(w.m_buttonSeries[0].GetCheck(), BST_CHECKED);
    EXPECT_EQ(theApp.GetProfileInt(L"graphic", L"item_1", -1), -1) << "unticking stores nothing";
}

TEST(GraphWindow, ScrollBackSizingAndFullGraphMode) {
    HistoryEnvironment env(2);
    theApp.m_bHistoryLoading = false;
    GraphWindow g;
    CDlgGraphicScalable& w = g.window;
    // With two days kept, three forward steps stop at a day offset of 1. The two back steps below
    // stop at 0.
    for (int d : {1, 1, 1}) Step(w, d);
    EXPECT_EQ(w.m_iDayOffset, 1);
    w.m_sliderCoarse.SetPos(2 * 2880 - 360);  // one hour back
    w.SendMessage(UWM_GRAPH_SAMPLE, 40, 1000);
    // 86400 s for the day step plus 3600 s from the slider gives 90000. The check follows a sample
    // message, which is when the view picks up the offset.
    EXPECT_EQ(w.m_wndGraph.m_iOffset, 86400 + 3600);
    for (int d : {-1, -1}) Step(w, d);
    EXPECT_EQ(w.m_iDayOffset, 0);

    RECT r = {0, 0, 150, 200};
    // A rectangle 150 wide, dragged by its right edge, is widened so that right becomes 201. The
    // bottom is not touched.
    w.OnSizing(WMSZ_RIGHT, &r);
    EXPECT_EQ(r.right, 201);
    EXPECT_EQ(r.bottom, 200) << "200 stays";

    w.MoveWindow(0, 0, 800, 600);
    CRect view;
    w.m_wndGraph.GetWindowRect(&view);
    w.ScreenToClient(&view);
    const CPoint templateOrigin = view.TopLeft();
    // A double-click in the client area switches to full-graph mode: the view fills the client
    // area less 5 pixels on each side, and the time list is hidden. A second double-click puts the
    // view back at its template position.
    w.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 3));
    w.m_wndGraph.GetWindowRect(&view);
    w.ScreenToClient(&view);
    CRect client;
    w.GetClientRect(&client);
    EXPECT_EQ(view, CRect(5, 5, client.right - 5, client.bottom - 5));
    EXPECT_FALSE(w.m_comboTime.IsWindowVisible());
    w.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(3, 3));
    w.m_wndGraph.GetWindowRect(&view);
    w.ScreenToClient(&view);
    EXPECT_EQ(view.TopLeft(), templateOrigin);
}

namespace {

// The colour dialog with the system picker replaced by a scripted answer.
class ScriptedColorDialog : public CDlgColor {
public:
    bool m_bConfirm = true;
    COLORREF m_answer = RGB(1, 2, 3);

protected:
    // Writes the scripted answer only when m_bConfirm is set. On a cancel the colour is left as it
    // was and false is returned, just as a closed picker would do.
    bool PickColor(COLORREF& color) override {
        if (m_bConfirm) color = m_answer;
        return m_bConfirm;
    }
};

}  // namespace

TEST(GraphColorDialog, DefaultsPicksAndTheirKeysReachTheGraphWindows) {
    HistoryEnvironment env;
    GraphWindow g1, g2;
    // The dialog tells only the windows registered on theApp, so both test windows are registered
    // here.
    theApp.m_pDlgGraphicScalable[0] = &g1.window;
    theApp.m_pDlgGraphicScalable[1] = &g2.window;
    {
        ScriptedColorDialog dlg;
        ASSERT_TRUE(dlg.Create(CDlgColor::IDD, nullptr));
        dlg.KillTimer(CDlgColor::kTimerId);
        EXPECT_EQ(dlg.m_colorGraph[8], RGB(255, 255, 255));
        EXPECT_EQ(dlg.m_colorGraph[31], RGB(255, 255, 255));
        EXPECT_EQ(dlg.m_colorGraph[37], RGB(159, 159, 0));
        EXPECT_EQ(dlg.m_colorGraph[43], RGB(255, 128, 52));

        dlg.m_bConfirm = false;
        // Index 38 is stored under key "gpu6", so a cancelled pick must leave that key at its
        // default.
        dlg.OnPickColor(38);
        EXPECT_EQ(theApp.GetProfileInt(L"color", L"gpu6", -1), -1) << "a cancelled picker writes nothing";
        dlg.m_bConfirm = true;
        dlg.m_bColorsChanged = false;
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(39, BN_CLICKED), 0);  // the button of GPU 6
        dlg.m_answer = RGB(9, 8, 7);
        // Control 2131 sets index 31, whose key is "cpu32": the key number is one higher than the
        // index, so "cpu31" stays unwritten.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(2131, BN_CLICKED), 0);  // core 31
        EXPECT_EQ(theApp.GetProfileInt(L"color", L"gpu6", -1), int(RGB(1, 2, 3)));
        EXPECT_EQ(theApp.GetProfileInt(L"color", L"cpu32", -1), int(RGB(9, 8, 7)));
        EXPECT_EQ(theApp.GetProfileInt(L"color", L"cpu31", -1), -1);
        EXPECT_TRUE(dlg.m_bColorsChanged);

        theApp.m_pDlgColor = &dlg;
        g1.window.m_bColorsChanged = g2.window.m_bColorsChanged = false;
        // The dialog's tick refreshes its own swatch and notifies the graph windows. Pump delivers
        // those notifications, including to the hidden windows.
        dlg.OnTimer(CDlgColor::kTimerId);
        EXPECT_EQ(dlg.m_wndSwatch[38].m_color, RGB(1, 2, 3));
        kvuitest::Pump(nullptr);
        EXPECT_TRUE(g1.window.m_bColorsChanged) << "hidden windows are told too";
        EXPECT_TRUE(g2.window.m_bColorsChanged);
        g1.window.OnTimer(CDlgGraphicScalable::kTimerId);
        EXPECT_EQ(g1.window.m_wndSwatch[31].m_color, RGB(9, 8, 7));
        theApp.m_pDlgColor = nullptr;
        dlg.DestroyWindow();
    }
    ScriptedColorDialog again;  // the next start reads the stored picks back
    ASSERT_TRUE(again.Create(CDlgColor::IDD, nullptr));
    EXPECT_EQ(again.m_colorGraph[38], RGB(1, 2, 3));
    EXPECT_EQ(again.m_colorGraph[31], RGB(9, 8, 7));
    again.DestroyWindow();
    // g1 and g2 are destroyed when the test returns, so theApp must not keep pointers to them.
    theApp.m_pDlgGraphicScalable[0] = theApp.m_pDlgGraphicScalable[1] = nullptr;
}
