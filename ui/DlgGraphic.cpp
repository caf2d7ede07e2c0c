/*
 * Collects the samples that arrive one series at a time into m_aRow and, when the next series-0
 * sample begins a new row, closes the old one. Its present values go to the page's view and, when
 * disk history is on, an index row and a tenfold value row go to the CTemperatureFile. The first
 * row that holds a value starts a reader thread, which reads the stored history back. Its
 * UWM_HISTORY_DONE makes the page fill the graph windows and announce the end of loading. The
 * destructor stops that reader and waits for it while still answering messages sent to this
 * thread.
 */
#include "ui/DlgGraphic.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "ui/DlgColor.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"
#include "ui/TemperatureFile.h"

namespace {

// The rows of the time-span list: divisions, divisions per label, units, label step, span.
const int kSpans[6][5] = {
    {60, 10, 60, 10, 60}, {30, 6, 5, 1, 300}, {60, 6, 10, 1, 600},
    {30, 10, 30, 10, 1800}, {60, 10, 60, 10, 3600}, {72, 6, 12, 1, 43200},
};

// Waits for a thread while answering the messages other threads send to this one.
bool WaitAnsweringSends(HANDLE thread, DWORD timeoutMs) {
    // The deadline may wrap past the tick counter's maximum, but the signed difference below still
    // orders it: end 5 and now 4294967290 give a difference of 11, so 11 ms remain.
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        const DWORD now = GetTickCount();
        // Once the deadline has passed, the wait runs with a zero timeout, so a thread that has
        // already ended is still seen before giving up.
        const DWORD left = int(end - now) > 0 ? end - now : 0;
        // QS_SENDMESSAGE wakes the wait when another thread sends this one a message, as well as
        // when the thread handle is signalled.
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        // A timeout or a failed wait returns false, which the destructor treats as the reader
        // still running.
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG msg;
        // Peeking with PM_QS_SENDMESSAGE runs the pending sent messages and leaves posted ones
        // queued. A thread blocked while sending to this one could otherwise not go on, and the
        // wait would last the whole timeout.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The main window's tab height, which the pages leave free below them.
int MainTabHeight() { return theApp.m_pDlgMain ? theApp.m_pDlgMain->m_iTabHeight : 0; }

}  // namespace

BEGIN_MESSAGE_MAP(CDlgGraphic, CPropertyPage)
    ON_BN_CLICKED(1802, &CDlgGraphic::OnEnableGraph)
    ON_CBN_SELCHANGE(1801, &CDlgGraphic::OnTimeSpanChanged)
    ON_BN_CLICKED(35, &CDlgGraphic::OnGraphWindow1)
    ON_BN_CLICKED(36, &CDlgGraphic::OnGraphWindow2)
    ON_BN_CLICKED(1094, &CDlgGraphic::OnColors)
    ON_MESSAGE(UWM_GRAPH_SAMPLE, &CDlgGraphic::OnGraphSample)
    ON_MESSAGE(UWM_HISTORY_DONE, &CDlgGraphic::OnHistoryDone)
    ON_MESSAGE(UWM_REMOTE_GRAPH_REQUEST, &CDlgGraphic::OnRemoteGraphRequest)
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

DWORD CDlgGraphic::s_dwReaderExitWaitMs = 10000;

CDlgGraphic::CDlgGraphic() : CPropertyPage(IDD, TranslatedCaption(TEXT_DIALOG_GRAPH_TITLE)) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // -1 marks a series slot that has no value in the current row; CloseRow skips such slots both
    // for the view and for the history rows.
    for (float& v : m_aRow) v = -1.0f;
    // The history object exists only when the disk day buffer is enabled, and every history step
    // below checks for it.
    if (theApp.m_bGraphicDayBufferDisk) m_pTemperatureFile = new CTemperatureFile;
}

CDlgGraphic::~CDlgGraphic() {
    // Set first, so a UWM_HISTORY_DONE handled while waiting below is ignored.
    m_bClosing = true;
    if (m_pReader) {
        // Asks the reader to stop its read, so the wait below can end early.
        if (m_pTemperatureFile) m_pTemperatureFile->m_bAbortRead = true;
        if (WaitAnsweringSends(m_pReader->m_hThread, s_dwReaderExitWaitMs)) {
            // The page owns the thread object because m_bAutoDelete was cleared when the thread
            // was started.
            delete m_pReader;
        } else if (m_pTemperatureFile) {
            // The reader still uses the history: leave both, but the writer, which the
            // reader never touches, still ends and closes its hour file.
            m_pTemperatureFile->StopWriter();
            // Clearing the pointer keeps the delete below from freeing the history that the reader
            // still uses.
            m_pTemperatureFile = nullptr;
        }
        m_pReader = nullptr;
    }
    delete m_pTemperatureFile;
    m_pTemperatureFile = nullptr;
    if (m_hWnd) DestroyWindow();
}

void CDlgGraphic::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, 1040, m_wndGraphic);
    DDX_Control(dx, 1802, m_buttonEnable);
    DDX_Control(dx, 1801, m_comboSpan);
    DDX_Control(dx, 1094, m_buttonColors);
    DDX_Control(dx, 35, m_buttonScalable1);
    DDX_Control(dx, 36, m_buttonScalable2);
}

BOOL CDlgGraphic::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CPropertySheet* sheet = GetSheet()) {
        if (CTabCtrl* tab = sheet->GetTabControl()) {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(TranslatedText(TEXT_DIALOG_GRAPH_TITLE));
            // The tab keeps the caption it already has when the translated text is empty.
            if (*item.pszText) tab->SendMessage(TCM_SETITEMW, WPARAM(tab->GetCurSel()), LPARAM(&item));
        }
    }
    m_buttonEnable.SetWindowText(TranslatedText(TEXT_DIALOG_GRAPH_ENABLE));
    m_buttonScalable1.SetWindowText(TranslatedText(TEXT_DIALOG_GRAPH_SCALABLE));
    m_buttonScalable2.SetWindowText(CString(TranslatedText(TEXT_DIALOG_GRAPH_SCALABLE)) + L" 2");
    for (int p = TEXT_DIALOG_GRAPH_1_MINUTE; p <= TEXT_DIALOG_GRAPH_12_HOURS; ++p) m_comboSpan.AddString(TranslatedText(p));
    CWinApp* app = AfxGetApp();
    // The stored Enable state defaults to 1 and is written back right away, so the profile holds
    // it after the first start.
    m_buttonEnable.SetCheck(app ? app->GetProfileInt(L"settings", L"enablegraph", 1) : 1);
    m_bEnableGraph = m_buttonEnable.GetCheck() == BST_CHECKED;
    if (app) app->WriteProfileInt(L"settings", L"enablegraph", m_buttonEnable.GetCheck());
    // Row 1 of kSpans, the 300-second span, is the starting choice. SetCurSel sends no
    // CBN_SELCHANGE, so the direct call below applies the scale.
    m_comboSpan.SetCurSel(1);
    OnTimeSpanChanged();
    if (m_bitmapColors.LoadBitmap(151)) m_buttonColors.SendMessage(BM_SETIMAGE, IMAGE_BITMAP, LPARAM(HBITMAP(m_bitmapColors)));
    // Without disk history there is nothing to read back.
    if (!m_pTemperatureFile) AnnounceHistoryDone();
    // The one-second timer carries out the repaint that OnSize only requests.
    SetTimer(kTimerId, 1000);
    return TRUE;
}

void CDlgGraphic::EnableGraph() {
    m_buttonEnable.SetCheck(BST_CHECKED);
    m_bEnableGraph = true;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(L"settings", L"enablegraph", 1);
}

void CDlgGraphic::OnEnableGraph() {
    const int state = m_buttonEnable.GetCheck() == BST_CHECKED ? 1 : 0;
    m_bEnableGraph = state != 0;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(L"settings", L"enablegraph", state);
}

void CDlgGraphic::OnTimeSpanChanged() {
    int row = m_comboSpan.GetCurSel();
    // No selection (-1) or an index past the table falls back to row 0, the 60-second span.
    if (row < 0 || row > 5) row = 0;
    SetTimeScale(m_wndGraphic, kSpans[row]);
    if (m_wndGraphic.m_hWnd) m_wndGraphic.Invalidate(TRUE);
}

void CDlgGraphic::ShowGraphWindow(int i) {
    EnableGraph();
    CDlgGraphicScalable* w = theApp.m_pDlgGraphicScalable[i];
    if (!w || !w->m_hWnd) return;
    w->ShowWindow(SW_RESTORE);
    w->ShowWindow(SW_SHOW);
    w->SetForegroundWindow();
}

void CDlgGraphic::EndHistoryRun() {
    if (m_pTemperatureFile) m_pTemperatureFile->StopWriter();
}

void CDlgGraphic::OnGraphWindow1() { ShowGraphWindow(0); }

void CDlgGraphic::OnGraphWindow2() { ShowGraphWindow(1); }

void CDlgGraphic::OnColors() {
    if (theApp.m_pDlgColor && theApp.m_pDlgColor->m_hWnd) {
        theApp.m_pDlgColor->ShowWindow(SW_SHOW);
        theApp.m_pDlgColor->SetForegroundWindow();
    }
}

void CDlgGraphic::CloseRow() {
    CTemperatureFile* history = m_pTemperatureFile;
    if (history) {
        auto* index = new SeriesIndexRow;
        // For m_aRow {45.5, -1, 50.2, -1, ...} the index row is {0, 2} and the value row {455,
        // 502}. Both list only the present series in ascending order, so each value can be matched
        // to its series.
        for (int s = 0; s < kSeries; ++s)
            if (m_aRow[s] != -1.0f) index->push_back(s);
        if (index->empty()) {
            delete index;
        } else {
            int i = 0;
            // The index is also copied into the history's m_aRowIndex before the heap copy is
            // posted.
            for (int s : *index) history->m_aRowIndex[i++] = s;
            history->PostIndexRow(index);
        }
    }
    // The value row is built only for disk history; the view gets every present value either way.
    auto* row = history ? new TemperatureRow : nullptr;
    int counted = 0;
    for (int s = 0; s < kSeries; ++s) {
        if (m_aRow[s] == -1.0f) continue;
        ++counted;
        m_wndGraphic.AddValue(s, m_aRow[s]);
        if (row) row->push_back(m_aRow[s] * 10);
    }
    if (row && row->empty()) {
        delete row;
        row = nullptr;
    }
    if (row) history->AddRow(row);
    // The reader starts once, after the first row holding at least one value, and is told that
    // row's series count.
    if (history && !m_bReaderStarted && counted > 0) {
        m_bReaderStarted = true;
        history->m_hLogWindow = theApp.m_pDlgLogging ? theApp.m_pDlgLogging->m_hWnd : nullptr;
        history->m_strReadFolder = CTemperatureFile::GetFolder();
        // The thread is started suspended so that m_bAutoDelete can be cleared before it can run
        // and end.
        m_pReader = AfxBeginThread<CThreadReadTemperatureFile>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        if (m_pReader) {
            m_pReader->m_bAutoDelete = false;  // the page waits for it at exit
            m_pReader->ResumeThread();
            // The series count is posted before the read request, which carries the page's window
            // for the reply and the history object.
            m_pReader->PostThreadMessage(UWM_HISTORY_SERIES, WPARAM(counted), 0);
            m_pReader->PostThreadMessage(UWM_HISTORY_READ, WPARAM(m_hWnd), LPARAM(history));
        }
    }
    if (m_wndGraphic.m_hWnd) m_wndGraphic.Invalidate(FALSE);
}

LRESULT CDlgGraphic::OnGraphSample(WPARAM wParam, LPARAM lParam) {
    const int series = int(wParam);
    if (series < 0 || series >= kSeries) return 0;
    // lParam carries the value in tenths, so 455 becomes 45.5; negative values keep their sign
    // through the int cast.
    const float value = float(int(lParam)) / 10;
    // Samples of other series only fill the current row. A series-0 sample first closes the
    // finished row and then stores its own value as the first of the next.
    if (series != 0) {
        m_aRow[series] = value;
        return 0;
    }
    CloseRow();
    m_aRow[0] = value;
    return 0;
}

LRESULT CDlgGraphic::OnHistoryDone(WPARAM, LPARAM) {
    // Late replies during destruction, or replies without disk history, are ignored.
    if (m_bClosing || !m_pTemperatureFile) return 0;
    CTemperatureFile& history = *m_pTemperatureFile;
    history.FillGraphWindows(nullptr, nullptr);
    history.EndLoading();
    AnnounceHistoryDone();
    return 0;
}

void CDlgGraphic::AnnounceHistoryDone() {
    m_buttonScalable1.EnableWindow(TRUE);
    m_buttonScalable2.EnableWindow(TRUE);
    // The main window's full tray menu and the graph windows' intake; neither depends on the other.
    if (theApp.m_pMainWnd && theApp.m_pMainWnd->m_hWnd) theApp.m_pMainWnd->SendMessage(UWM_HISTORY_DONE);
    CDlgGraphicScalable* const* w = theApp.m_pDlgGraphicScalable;
    // The graph windows are told only when both of them exist and have windows.
    if (w[0] && w[1] && w[0]->m_hWnd && w[1]->m_hWnd) {
        w[0]->SendMessage(UWM_HISTORY_DONE);
        w[1]->SendMessage(UWM_HISTORY_DONE);
    }
    // Clearing the flag lets the graph windows take live samples again; they drop them while the
    // history loads.
    theApp.m_bHistoryLoading = false;
}

LRESULT CDlgGraphic::OnRemoteGraphRequest(WPARAM wParam, LPARAM lParam) {
    // With a window, the request goes through the view's window procedure. Before the view exists,
    // its handler is called directly, so a request gets an answer either way.
    return m_wndGraphic.m_hWnd ? m_wndGraphic.SendMessage(UWM_REMOTE_GRAPH_REQUEST, wParam, lParam)
                               : m_wndGraphic.OnRemoteGraphRequest(wParam, lParam);
}

void CDlgGraphic::OnSize(UINT type, int cx, int cy) {
    CPropertyPage::OnSize(type, cx, cy);
    m_iClientWidth = cx;
    m_iClientHeight = cy;
    KeepViewOrigin(*this, m_wndGraphic, m_iGraphLeft, m_iGraphTop);
    if (m_wndGraphic.m_hWnd) {
        const int tabHeight = MainTabHeight();
        // The view fills the page to 5 pixels from the right and bottom and leaves the main
        // window's tab height free below. For example, cx 600, cy 400, left 10, top 30 and tab 25
        // give 585 by 340.
        m_wndGraphic.MoveWindow(m_iGraphLeft, m_iGraphTop, cx - m_iGraphLeft - 5, cy - tabHeight - m_iGraphTop - 5, FALSE);
    }
    // The full repaint is left to the next timer tick, so a drag through many sizes repaints at
    // most once a second.
    m_bRedraw = true;
}

void CDlgGraphic::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    if (m_bRedraw) {
        m_bRedraw = false;
        Invalidate(TRUE);
    }
}
