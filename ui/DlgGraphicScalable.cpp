/*
 * Runs a free-standing graph window, one of two instances that differ only in their template and
 * profile groups. Live samples go into the window's own view unless the history is still loading.
 * A series' check box and swatch stay disabled and hidden until its first sample arrives, and each
 * sample recomputes the view's scroll-back offset from the two sliders and the day offset. The
 * time span, the ticked series and the restored rectangle are kept in the instance's profile
 * groups. A one-second timer applies colour changes, repaints after resizing and unticks series
 * that never sent a sample; a double click toggles a graph-only layout.
 */
#include "ui/DlgGraphicScalable.h"

#include "core/Messages.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "ui/DlgColor.h"

namespace {

// Check box ids of series 0-31. kGpuBoxes and kGpuSwatches serve series 32-39, and the extra
// arrays serve series 40-43.
const int kCoreBoxes[32] = {1206, 1212, 1216, 1220, 1224, 1228, 1300, 1304, 1309, 1322, 1326,
                            1346, 1360, 1364, 1380, 1384, 1207, 1213, 1217, 1221, 1225, 1229,
                            1301, 1305, 1310, 1323, 1327, 1347, 1361, 1365, 1381, 1385};
const int kGpuBoxes[8] = {1209, 1328, 1348, 1366, 1387, 1401, 1405, 1411};
const int kGpuSwatches[8] = {1463, 1464, 1465, 1466, 1467, 1468, 1480, 1481};
const int kExtraBoxes[4] = {1202, 1204, 1485, 1486};
const int kExtraSwatches[4] = {1483, 1484, 1487, 1488};

// Rows of the time-span list: divisions, divisions per label, units, label step, span.
const int kSpans[9][5] = {
    {60, 10, 60, 10, 60},   {30, 6, 5, 1, 300},    {60, 6, 10, 1, 600},
    {30, 10, 30, 10, 1800}, {60, 10, 60, 10, 3600}, {18, 6, 3, 1, 10800},
    {36, 6, 6, 1, 21600},   {72, 6, 12, 1, 43200},  {144, 6, 24, 1, 86400},
};

// Profile key of a series' visibility; series 7 gives item_7.
CString ItemKey(int series) {
    CString key;
    key.Format(L"item_%d", series);
    return key;
}

// A day buffer of zero or less counts as no days, which shrinks both sliders to the range 0-0.
int Days() { return theApp.m_iGraphicDayBuffer > 0 ? theApp.m_iGraphicDayBuffer : 0; }

}  // namespace

// Valid only for series 0-43. Series 35 gives kGpuBoxes[3], 1366, and series 41 gives
// kExtraBoxes[1], 1204.
int CDlgGraphicScalable::CheckBoxId(int s) {
    return s < 32 ? kCoreBoxes[s] : s < 40 ? kGpuBoxes[s - 32] : kExtraBoxes[s - 40];
}

int CDlgGraphicScalable::SwatchId(int s) {
    // Core swatch ids run on from 2150, so series 5 uses 2155.
    return s < 32 ? 2150 + s : s < 40 ? kGpuSwatches[s - 32] : kExtraSwatches[s - 40];
}

// The command range 1202-1486 spans every series check box id; other controls inside that range
// are ignored by OnSeriesCommand.
BEGIN_MESSAGE_MAP(CDlgGraphicScalable, CDialog)
    ON_WM_TIMER()
    ON_WM_SIZE()
    ON_WM_SIZING()
    ON_WM_LBUTTONDBLCLK()
    ON_CBN_SELCHANGE(1805, &CDlgGraphicScalable::OnTimeSpanChanged)
    ON_BN_CLICKED(1094, &CDlgGraphicScalable::OnColors)
    ON_COMMAND_RANGE(1202, 1486, &CDlgGraphicScalable::OnSeriesCommand)
    ON_NOTIFY(UDN_DELTAPOS, 1193, &CDlgGraphicScalable::OnDayDeltaPos)
    ON_MESSAGE(UWM_GRAPH_SAMPLE, &CDlgGraphicScalable::OnGraphSample)
    ON_MESSAGE(UWM_HISTORY_DONE, &CDlgGraphicScalable::OnHistoryDone)
    ON_MESSAGE(UWM_GRAPH_COLORS_CHANGED, &CDlgGraphicScalable::OnGraphColorsChanged)
END_MESSAGE_MAP()

CDlgGraphicScalable::CDlgGraphicScalable(int instance)
    : CDialog(instance == 2 ? 10112 : 10110), m_iInstance(instance == 2 ? 2 : 1) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    // Instance 2 reads and writes "graphic2" and "position2", so the two windows keep separate
    // settings.
    m_strGroupGraphic = m_iInstance == 2 ? L"graphic2" : L"graphic";
    m_strGroupPosition = m_iInstance == 2 ? L"position2" : L"position";
}

CDlgGraphicScalable::~CDlgGraphicScalable() {
    if (m_hWnd) DestroyWindow();
}

void CDlgGraphicScalable::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, 1810, m_wndGraph);
    DDX_Control(dx, 1805, m_comboTime);
    DDX_Control(dx, 1190, m_sliderCoarse);
    DDX_Control(dx, 1191, m_sliderFine);
    DDX_Control(dx, 1094, m_buttonColors);
    for (int s = 0; s < kSeries; ++s) {
        DDX_Control(dx, CheckBoxId(s), m_buttonSeries[s]);
        DDX_Control(dx, SwatchId(s), m_wndSwatch[s]);
    }
}

BOOL CDlgGraphicScalable::OnInitDialog() {
    CDialog::OnInitDialog();
    CString caption = TranslatedText(TEXT_DIALOG_GRAPHIC_SCALABLE_TITLE);
    if (m_iInstance == 2) caption += L" 2";
    SetWindowText(caption);
    for (int s = 0; s < kSeries; ++s) m_buttonSeries[s].SetWindowText(SeriesCaption(s));
    for (int p = TEXT_DIALOG_GRAPHIC_SCALABLE_1M; p <= TEXT_DIALOG_GRAPHIC_SCALABLE_24H; ++p)
        m_comboTime.AddString(TranslatedText(p));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CWinApp* app = AfxGetApp();
    // The span defaults to row 2, the 600-second span. SetCurSel sends no selection notification,
    // so the direct call below applies it.
    m_comboTime.SetCurSel(app ? app->GetProfileInt(m_strGroupGraphic, L"time", 2) : 2);
    OnTimeSpanChanged();
    if (m_bitmapColors.LoadBitmap(151)) m_buttonColors.SendMessage(BM_SETIMAGE, IMAGE_BITMAP, LPARAM(HBITMAP(m_bitmapColors)));
    const int days = Days();
    // Both sliders start at their maximum, which means no scroll-back; moving them away from it
    // raises ScrollOffset.
    m_sliderCoarse.SetRange(0, days * 2880, FALSE);
    m_sliderFine.SetRange(0, days * 1000, FALSE);
    m_sliderCoarse.SetPos(days * 2880);
    m_sliderFine.SetPos(days * 1000);

    int left = 0, top = 0, right = 800, bottom = 540;
    if (app) {
        left = app->GetProfileInt(m_strGroupPosition, L"left", 0);
        top = app->GetProfileInt(m_strGroupPosition, L"top", 0);
        right = app->GetProfileInt(m_strGroupPosition, L"right", 800);
        bottom = app->GetProfileInt(m_strGroupPosition, L"bottom", 540);
    }
    int width = right - left, height = bottom - top;
    // A stored rectangle that lies far off screen or is under 10 pixels in either size is replaced
    // by 400 by 400 at 50,50; a left edge of -200 or a height of 5 falls back this way.
    if (left < -100 || top < -100 || width < 10 || height < 10 ||
        left > GetSystemMetrics(SM_CXVIRTUALSCREEN) - 100 || height > GetSystemMetrics(SM_CYVIRTUALSCREEN) - 100) {
        left = top = 50;
        width = height = 400;
    }
    // HWND_BOTTOM puts the window beneath the others at start.
    SetWindowPos(HWND_BOTTOM, left, top, width, height, SWP_NOOWNERZORDER);

    // Each box and swatch stays disabled and hidden until OnGraphSample sees its series; the check
    // state comes from item_N, with a default of 1.
    for (int s = 0; s < kSeries; ++s) {
        m_bSeriesVisible[s] = false;
        m_buttonSeries[s].EnableWindow(FALSE);
        m_wndSwatch[s].ShowWindow(SW_HIDE);
        const int item = app ? app->GetProfileInt(m_strGroupGraphic, ItemKey(s), 1) : 1;
        m_buttonSeries[s].SetCheck(item);
        m_bSeriesVisible[s] = item != 0;
    }
    m_wndGraph.SetSeriesVisible(m_bSeriesVisible);
    // Makes the first timer tick paint the swatches in the current graph colours.
    m_bColorsChanged = true;
    SetTimer(kTimerId, 1000);
    return TRUE;
}

void CDlgGraphicScalable::SavePosition() {
    if (!m_hWnd) return;
    WINDOWPLACEMENT wp = {};
    // rcNormalPosition is the restored rectangle, so a minimized or maximized window still saves
    // its normal size.
    if (!GetWindowPlacement(&wp)) return;
    CWinApp* app = AfxGetApp();
    if (!app) return;
    const RECT& r = wp.rcNormalPosition;
    app->WriteProfileInt(m_strGroupPosition, L"left", r.left);
    app->WriteProfileInt(m_strGroupPosition, L"top", r.top);
    app->WriteProfileInt(m_strGroupPosition, L"right", r.right);
    app->WriteProfileInt(m_strGroupPosition, L"bottom", r.bottom);
}

void CDlgGraphicScalable::OnTimeSpanChanged() {
    const int selected = m_comboTime.GetCurSel();
    // No selection (-1) or an out-of-range index shows row 0, but the raw selection is stored, so
    // a saved -1 comes back as no selection.
    const int row = selected >= 1 && selected <= 8 ? selected : 0;
    SetTimeScale(m_wndGraph, kSpans[row]);
    if (m_wndGraph.m_hWnd) m_wndGraph.Invalidate(TRUE);
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(m_strGroupGraphic, L"time", selected);
}

int CDlgGraphicScalable::ScrollOffset() const {
    const int days = Days();
    // Each coarse or fine step below its maximum counts 10, and each day counts 86400. With 2
    // days, a day offset of 1, coarse at 5660 of 5760 and fine at its maximum, the result is 86400
    // + 100*10 = 87400.
    return m_iDayOffset * 86400 + (days * 2880 - m_sliderCoarse.GetPos()) * 10 + (days * 1000 - m_sliderFine.GetPos()) * 10;
}

LRESULT CDlgGraphicScalable::OnGraphSample(WPARAM wParam, LPARAM lParam) {
    // Live samples are dropped while the history loads; AnnounceHistoryDone on the Graph page
    // clears the flag.
    if (theApp.m_bHistoryLoading) return 0;
    const int s = int(wParam);
    if (s < 0 || s >= kSeries) return 0;
    m_wndGraph.AddValue(s, float(int(lParam)) / 10);
    if (m_wndGraph.m_hWnd) m_wndGraph.Invalidate(FALSE);
    // The first sample of a series makes its box usable and its swatch visible, once per window.
    if (!m_bSeriesSeen[s]) {
        m_bSeriesSeen[s] = true;
        m_buttonSeries[s].EnableWindow(TRUE);
        m_wndSwatch[s].ShowWindow(SW_SHOW);
    }
    m_wndGraph.m_iOffset = ScrollOffset();
    return 0;
}

void CDlgGraphicScalable::OnDayDeltaPos(NMHDR* nm, LRESULT* result) {
    const auto* ud = reinterpret_cast<NMUPDOWN*>(nm);
    const int days = Days();
    // Up raises the day offset to at most days-1, and down lowers it to no less than 0; with 3
    // days it stays within 0-2.
    if (ud->iDelta > 0) {
        if (m_iDayOffset < days - 1) ++m_iDayOffset;
    } else if (m_iDayOffset > 0) {
        --m_iDayOffset;
    }
    *result = 0;
}

void CDlgGraphicScalable::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    // In the graph-only layout the swatches are hidden, so the colour update waits until the
    // controls return.
    if (m_bColorsChanged && !m_bFullGraph) {
        m_bColorsChanged = false;
        const COLORREF* colors = GraphColors();
        for (int s = 0; s < kSeries; ++s) {
            m_wndSwatch[s].m_color = colors[s];
            if (m_wndSwatch[s].m_hWnd) m_wndSwatch[s].RedrawWindow();
        }
    }
    if (m_bResized) {
        // The full repaint comes on the third tick after the first resize; resizes in between do
        // not restart the count.
        if (m_iResizeTicks >= 2) {
            Invalidate(TRUE);
            m_bResized = false;
            m_iResizeTicks = 0;
        } else {
            ++m_iResizeTicks;
        }
    }
    // After 120 ticks, about two minutes, the boxes of series that never sent a sample are
    // unticked, and 121 steps past the trigger value. SetCheck changes only the box;
    // m_bSeriesVisible and the stored item keep their values.
    if (m_iTicks == 120) {
        m_iTicks = 121;
        for (int s = 0; s < kSeries; ++s)
            if (!m_bSeriesSeen[s]) m_buttonSeries[s].SetCheck(BST_UNCHECKED);
    } else {
        ++m_iTicks;
    }
}

LRESULT CDlgGraphicScalable::OnHistoryDone(WPARAM, LPARAM) {
    // Setting 119 brings the unticking forward to the second tick after the history has loaded.
    m_iTicks = 119;
    return 0;
}

LRESULT CDlgGraphicScalable::OnGraphColorsChanged(WPARAM, LPARAM) {
    // Only sets a flag; the next timer tick repaints the swatches.
    m_bColorsChanged = true;
    return 0;
}

void CDlgGraphicScalable::OnColors() {
    if (theApp.m_pDlgColor && theApp.m_pDlgColor->m_hWnd) {
        theApp.m_pDlgColor->ShowWindow(SW_SHOW);
        theApp.m_pDlgColor->SetForegroundWindow();
    }
}

void CDlgGraphicScalable::OnSeriesCommand(UINT id) {
    // Maps the command id back to its series by search; an id that belongs to no check box does
    // nothing.
    for (int s = 0; s < kSeries; ++s)
        if (CheckBoxId(s) == int(id)) {
            OnSeriesBoxClicked(s);
            return;
        }
}

void CDlgGraphicScalable::OnSeriesBoxClicked(int series) {
    const int state = m_buttonSeries[series].GetCheck();
    m_bSeriesVisible[series] = state == BST_CHECKED;
    m_wndGraph.SetSeriesVisible(m_bSeriesVisible);
    // Stored under item_N, which OnInitDialog reads at the next start.
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(m_strGroupGraphic, ItemKey(series), state);
}

void CDlgGraphicScalable::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    LayoutGraph(cx, cy);
}

void CDlgGraphicScalable::LayoutGraph(int cx, int cy) {
    m_iClientWidth = cx;
    m_iClientHeight = cy;
    KeepViewOrigin(*this, m_wndGraph, m_iGraphLeft, m_iGraphTop);
    if (m_wndGraph.m_hWnd) {
        // The graph-only layout puts the view at 5,5; an 800 by 540 client then gives a 790 by 530
        // view.
        const int x = m_bFullGraph ? 5 : m_iGraphLeft, y = m_bFullGraph ? 5 : m_iGraphTop;
        m_wndGraph.MoveWindow(x, y, cx - x - 5, cy - y - 5, FALSE);
        m_wndGraph.Invalidate(TRUE);
    }
    // Triggers the delayed full repaint in OnTimer.
    m_bResized = true;
}

void CDlgGraphicScalable::OnSizing(UINT side, RECT* r) {
    // Keeps the window at least 201 pixels wide and high while it is dragged.
    if (r->right - r->left < 200) r->right = r->left + 201;
    if (r->bottom - r->top < 200) r->bottom = r->top + 201;
}

void CDlgGraphicScalable::ShowControls(bool show) {
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (int s = 0; s < kSeries; ++s) {
        m_wndSwatch[s].ShowWindow(cmd);
        m_buttonSeries[s].ShowWindow(cmd);
    }
    m_comboTime.ShowWindow(cmd);
    m_buttonColors.ShowWindow(cmd);
    m_sliderCoarse.ShowWindow(cmd);
    m_sliderFine.ShowWindow(cmd);
}

void CDlgGraphicScalable::OnLButtonDblClk(UINT flags, CPoint pt) {
    m_bFullGraph = !m_bFullGraph;
    // The stored client size is reused because toggling the layout sends no WM_SIZE.
    LayoutGraph(m_iClientWidth, m_iClientHeight);
    ShowControls(!m_bFullGraph);
    Invalidate(TRUE);
}
