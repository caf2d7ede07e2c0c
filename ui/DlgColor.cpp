/*
 * Keeps one colour for each of 44 graph series: numbers 0 to 31 are processor cores, 32 to 39
 * GPUs, and 40 to 43 the percentage and target lines. The static helpers map a series number to
 * its profile key, default colour, button id and swatch id, and SeriesOfButton maps back. The
 * colours start at the defaults, are loaded from the profile group "color" in OnInitDialog and are
 * changed one at a time through the system picker. A one-second timer then repaints the swatches
 * and posts a change message to every scalable graph window, and GraphColors hands the table to
 * the graphs.
 */
#include "ui/DlgColor.h"

#include "core/Messages.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "ui/ColorChooser.h"
#include "res/resource.h"
#include "ui/DlgGraphicScalable.h"

namespace {

const int kGpuButtons[8] = {21, 25, 24, 29, 28, 33, 39, 40};
const int kGpuSwatches[8] = {1362, 1382, 1409, 1404, 1432, 1436, 1438, 1450};
// Series 40 to 43: CPU and GPU run percentage, CPU and GPU target.
const int kExtraButtons[4] = {30, 34, 32, 37};
const int kExtraSwatches[4] = {1400, 1416, 1403, 1430};
const wchar_t* const kExtraKeys[4] = {L"perc_cpu", L"perc_gpu", L"limit_cpu", L"limit_gpu"};
const COLORREF kExtraDefaults[4] = {0xD96C00, 0xFF8000, 0x0000FF, 0x3480FF};
const COLORREF kCoreDefaults[8] = {0xFFFFFF, 0x80FFFF, 0xFFFF80, 0xFF80FF, 0xC0C0C0, 0x0080FF, 0xFFFF00, 0xFF0080};
const COLORREF kGpuDefaults[8] = {0x8CC6FF, 0xFF8080, 0x8080FF, 0x009F9F, 0x009F9F, 0x009F9F, 0x009F9F, 0x009F9F};

const wchar_t* const kCoreKeys[32] = {
    L"cpu0",  L"cpu1",  L"cpu2",  L"cpu3",  L"cpu4",  L"cpu5",  L"cpu6",  L"cpu7",  L"cpu8",  L"cpu9",  L"cpu10",
    L"cpu11", L"cpu12", L"cpu13", L"cpu14", L"cpu15", L"cpu16", L"cpu17", L"cpu18", L"cpu19", L"cpu20", L"cpu21",
    L"cpu22", L"cpu23", L"cpu24", L"cpu25", L"cpu26", L"cpu27", L"cpu28", L"cpu29", L"cpu30",
    L"cpu32",  // the stored name of core 31
};
const wchar_t* const kGpuKeys[8] = {L"gpu0", L"gpu1", L"gpu2", L"gpu3", L"gpu4", L"gpu5", L"gpu6", L"gpu7"};

COLORREF g_defaultTable[44];

}  // namespace

// s must lie in 0 to 43, as every caller keeps it; for example s = 35 gives gpu3 and s = 41 gives
// perc_gpu.
const wchar_t* CDlgColor::ColorKey(int s) {
    if (s < 32) return kCoreKeys[s];
    if (s < 40) return kGpuKeys[s - 32];
    return kExtraKeys[s - 40];
}

COLORREF CDlgColor::DefaultColor(int s) {
    // Only the first eight cores have distinct defaults; cores 8 to 31 start white.
    if (s < 32) return s < 8 ? kCoreDefaults[s] : 0xFFFFFF;
    if (s < 40) return kGpuDefaults[s - 32];
    return kExtraDefaults[s - 40];
}

// For example, series 5 gives button 2105 and swatch 2005, and series 35 gives kGpuButtons[3] = 29
// and kGpuSwatches[3] = 1404.
int CDlgColor::ButtonId(int s) { return s < 32 ? 2100 + s : s < 40 ? kGpuButtons[s - 32] : kExtraButtons[s - 40]; }

int CDlgColor::SwatchId(int s) { return s < 32 ? 2000 + s : s < 40 ? kGpuSwatches[s - 32] : kExtraSwatches[s - 40]; }

// Linear search over all 44 series; an id in the command ranges that belongs to no series returns
// -1, which OnSeriesButton ignores.
int CDlgColor::SeriesOfButton(int id) {
    for (int s = 0; s < kSeries; ++s)
        if (ButtonId(s) == id) return s;
    return -1;
}

CString SeriesCaption(int s) {
    CString text;
    if (s < 32) text.Format(L"%ls %d", TranslatedText(TEXT_DIALOG_COLOR_CPU), s);
    else if (s < 40) text.Format(L"%ls %d", TranslatedText(TEXT_DIALOG_COLOR_GPU), s - 32);
    else if (s == 40) text = TranslatedText(TEXT_DIALOG_COLOR_CPU_PERC);
    else if (s == 41) text = TranslatedText(TEXT_DIALOG_COLOR_GPU_PERC);
    else if (s == 42) text = TranslatedText(TEXT_DIALOG_COLOR_CPU_MAX);
    else text = TranslatedText(TEXT_DIALOG_COLOR_GPU_MAX);
    return text;
}

const COLORREF* GraphColors() {
    if (theApp.m_pDlgColor) return theApp.m_pDlgColor->m_colorGraph;
    // Without the dialog, the defaults are rewritten into a static table on each call, so the
    // returned pointer stays valid; with the dialog, the pointer refers to its member array.
    for (int s = 0; s < 44; ++s) g_defaultTable[s] = CDlgColor::DefaultColor(s);
    return g_defaultTable;
}

BEGIN_MESSAGE_MAP(CDlgColor, CDialog)
    ON_WM_TIMER()
    ON_COMMAND_RANGE(21, 40, &CDlgColor::OnSeriesButton)
    ON_COMMAND_RANGE(2100, 2131, &CDlgColor::OnSeriesButton)
END_MESSAGE_MAP()

CDlgColor::CDlgColor() : CDialog(IDD) {
    m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    // The table holds defaults from construction, before any profile read, so GraphColors already
    // returns usable colours.
    for (int s = 0; s < kSeries; ++s) m_colorGraph[s] = DefaultColor(s);
}

CDlgColor::~CDlgColor() {
    if (m_hWnd) DestroyWindow();
}

void CDlgColor::DoDataExchange(CDataExchange* dx) {
    for (int s = 0; s < kSeries; ++s) {
        DDX_Control(dx, SwatchId(s), m_wndSwatch[s]);
        DDX_Control(dx, ButtonId(s), m_buttonSeries[s]);
    }
    DDX_Control(dx, IDOK, m_buttonOk);
}

BOOL CDlgColor::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(TranslatedText(TEXT_DIALOG_COLOR_TITLE));
    for (int s = 0; s < kSeries; ++s) m_buttonSeries[s].SetWindowText(SeriesCaption(s));
    m_buttonOk.SetWindowText(TranslatedText(TEXT_BUTTONS_OK));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CWinApp* app = AfxGetApp();
    for (int s = 0; s < kSeries; ++s)
        m_colorGraph[s] = app ? COLORREF(app->GetProfileInt(L"color", ColorKey(s), int(DefaultColor(s)))) : DefaultColor(s);
    // Forces the first timer tick to paint the swatches and notify the graphs with the loaded
    // colours.
    m_bColorsChanged = true;
    SetTimer(kTimerId, 1000);
    return TRUE;
}

void CDlgColor::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    // Changes are batched: any number of picks within one second lead to a single repaint and one
    // posted message per graph window.
    if (!m_bColorsChanged) return;
    m_bColorsChanged = false;
    for (int s = 0; s < kSeries; ++s) {
        m_wndSwatch[s].m_color = m_colorGraph[s];
        if (m_wndSwatch[s].m_hWnd) m_wndSwatch[s].RedrawWindow();
    }
    for (CDlgGraphicScalable* w : theApp.m_pDlgGraphicScalable)
        if (w && w->m_hWnd) w->PostMessage(UWM_GRAPH_COLORS_CHANGED, 0, 0);
}

void CDlgColor::OnSeriesButton(UINT id) {
    const int s = SeriesOfButton(int(id));
    if (s >= 0) OnPickColor(s);
}

void CDlgColor::OnPickColor(int series) {
    COLORREF color = m_colorGraph[series];
    if (!PickColor(color)) return;
    m_colorGraph[series] = color;
    m_bColorsChanged = true;
    // Written immediately; the swatches and graphs follow on the next timer tick.
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(L"color", ColorKey(series), int(color));
}

bool CDlgColor::PickColor(COLORREF& color) {
    // One static custom-colour table serves this dialog for the program's lifetime; the floater's
    // colour dialog has its own.
    static COLORREF custom[16] = {};
    return ChooseSystemColor(color, custom);
}
