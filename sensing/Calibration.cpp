/*
 * Runs the core-layout calibration. Start opens a hidden progress window and the load threads, and
 * the owner then calls Step repeatedly, each call taking one sample from the temperature store. A
 * completed series is kept only if its result is at least 1 and agrees with the earlier ones;
 * otherwise the run starts over. After kSeries accepted series, Finish derives the core count and
 * step, stores them in the profile and removes the window.
 */
#include "sensing/Calibration.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "sensing/resource_sensing.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

const char* const kSource = "Calibration";

class CAppCalibrationSurroundings : public ICalibrationSurroundings {
public:
    HWND LogWindow() override { return theApp.m_pDlgLogging ? theApp.m_pDlgLogging->GetSafeHwnd() : nullptr; }
    bool MainWindowVisible() override { return theApp.m_pMainWnd && theApp.m_pMainWnd->IsWindowVisible(); }
};

CAppCalibrationSurroundings g_appSurroundings;

}  // namespace

// ---- load thread ----

BOOL CThreadCallibrate::InitInstance() {
    m_bQuit = false;
    while (!m_bQuit) {
        MSG msg;
        // Each pass removes at most one message, and any message other than UWM_THREAD_QUIT is
        // dropped.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == UWM_THREAD_QUIT) m_bQuit = true;
        // Busy until the next full second, or not at all.
        time_t now = time(nullptr);
        // until is now or one second later, so a busy spell lasts from nothing to about a second
        // and the sleep after it up to 998 ms; a quit is therefore seen within about two seconds.
        const time_t until = now + (rand() % 2);
        while (m_bCompute && now < until) {
            (void)rand();
            now = time(nullptr);
        }
        Sleep(DWORD(rand() % 999));
    }
    return FALSE;
}

// ---- progress window ----

BEGIN_MESSAGE_MAP(CDlgProgress, CDialogEx)
    ON_MESSAGE(UWM_PROGRESS, &CDlgProgress::OnProgress)
END_MESSAGE_MAP()

void CDlgProgress::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PROGRESS_BAR, m_progress);
    DDX_Control(dx, IDC_PROGRESS_TEXT, m_text);
}

BOOL CDlgProgress::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetWindowText(TranslatedText(TEXT_DIALOG_FIRST_TIME_TITLE));
    SetDlgItemText(IDC_PROGRESS_TEXT, TranslatedText(TEXT_DIALOG_FIRST_TIME_CHECKING));
    return TRUE;
}

LRESULT CDlgProgress::OnProgress(WPARAM wParam, LPARAM lParam) {
    m_progress.SetRange32(0, int(wParam));
    m_progress.SetPos(int(lParam));
    return 0;
}

// ---- the run ----

CCalibrate::CCalibrate(CTemperature* temperature) : CCalibrate(temperature, &g_appSurroundings) {}

CCalibrate::CCalibrate(CTemperature* temperature, ICalibrationSurroundings* surroundings)
    : m_pTemperature(temperature), m_pSurroundings(surroundings ? surroundings : &g_appSurroundings) {
    Start();
}

void CCalibrate::Start() {
    m_pProgress = new CDlgProgress();
    if (m_pProgress->Create(IDD_DLG_PROGRESS, nullptr)) {
        m_pProgress->ShowWindow(SW_HIDE);
    } else {
        delete m_pProgress;
        m_pProgress = nullptr;
    }
    m_iSeriesCount = 0;
    m_bDone = false;
    const bool compute = m_pSurroundings->LoadThreadsCompute();
    for (int i = 0; i < kLoadThreads; ++i) {
        // Created suspended so that m_bCompute is set before the loop first reads it; a thread
        // that fails to start is left out.
        CThreadCallibrate* t = AfxBeginThread<CThreadCallibrate>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        if (!t) continue;
        t->m_bCompute = compute;
        t->ResumeThread();
        m_LoadThreads.push_back(t);
    }
    if (compute) Sleep(2000);  // let the load settle before the first sample

    Log(kSource, "Start", LOG_LINE_FILE_ONLY);
    CStringA cause;
    // When both texts are set the recalibration reason wins, and both are cleared so the next run
    // starts without a cause.
    if (!theApp.m_strCalibrationError.IsEmpty()) cause = theApp.m_strCalibrationError;
    if (!theApp.m_strRecalibrateReason.IsEmpty()) cause = theApp.m_strRecalibrateReason;
    Log("Calibration cause", cause.GetString(), LOG_LINE_FILE_ONLY);
    theApp.m_strRecalibrateReason.Empty();
    theApp.m_strCalibrationError.Empty();
}

CCalibrate::~CCalibrate() {
    if (!theApp.m_bExitThreads) Log(kSource, "End", LOG_LINE_FILE_ONLY);
    // The threads end by themselves within about two seconds; nobody waits for them.
    for (CThreadCallibrate* t : m_LoadThreads) t->PostThreadMessage(UWM_THREAD_QUIT, 0, 0);
    m_LoadThreads.clear();
    RemoveProgress();
}

void CCalibrate::Log(const char* source, const char* text, int kind) {
    HWND log = m_pSurroundings->LogWindow();
    if (!log) return;
    // SendMessage returns only after the window has handled the line, so this stack LogLine stays
    // valid while it is read.
    LogLine line = {source, text};
    ::SendMessageW(log, UWM_LOG_LINE, reinterpret_cast<WPARAM>(&line), LPARAM(kind));
}

void CCalibrate::Step() {
    if (m_bDone || !m_pTemperature) return;
    CTemperature& t = *m_pTemperature;
    CStringA text;
    // k is non-zero while the current series is still sampling and 0 once it is complete; the
    // result goes into the current series' slot.
    const int k = t.Calibrate(m_iSeriesResult[m_iSeriesCount], text, false);
    Log(kSource, text.GetString(), LOG_LINE_FILE_ONLY);

    // The next sample covers every processor the driver finds now.
    t.m_iCores = 32;
    t.DetectCoreDelta(true);

    if (m_pSurroundings->MainWindowVisible() && m_pProgress) {
        m_pProgress->ShowWindow(SW_SHOW);
        // The bar counts finished series plus the current sample: with two series done, a k of 15
        // shows 15 + 120 = 135 of 420, and a completed series shows the full 60, i.e. 180.
        m_pProgress->PostMessage(UWM_PROGRESS, WPARAM(kProgressRange),
                                 LPARAM((k != 0 ? k : kSamplesPerSeries) + m_iSeriesCount * kSamplesPerSeries));
    }
    if (k != 0) return;

    // A series has just been completed. A result below 1 means no processor answered
    // (the driver stopped): such a series proves nothing and would divide by zero later.
    if (m_iSeriesResult[m_iSeriesCount] < 1 || (m_iSeriesCount >= 2 && !EarlierSeriesAgree())) {
        // From the third series on, a result is also rejected when the earlier series do not all
        // equal the first; either way the count starts again at 0.
        Restart();
        return;
    }
    m_iSeriesCount += 1;
    if (m_iSeriesCount == kSeries) Finish();
}

bool CCalibrate::EarlierSeriesAgree() const {
    // Only completed series 0 to m_iSeriesCount - 1 are compared; the one just finished is not
    // among them.
    for (int i = 1; i < m_iSeriesCount; ++i)
        if (m_iSeriesResult[i] != m_iSeriesResult[0]) return false;
    return true;
}

void CCalibrate::Restart() {
    m_iSeriesCount = 0;
    CStringA text;
    int32_t unused = 0;
    m_pTemperature->Calibrate(unused, text, true);
    Log(kSource, text.GetString(), LOG_LINE_FILE_ONLY);
}

void CCalibrate::Finish() {
    CTemperature& t = *m_pTemperature;
    const int found = t.DetectCoreDelta(false);
    // Cores are held within 1 to 32 and r at least 1, so the modulo and division below never
    // divide by zero.
    const int cores = std::min(std::max(found, 1), 32);
    const int r = std::max(m_iSeriesResult[0], 1);
    // The step is the first series' result when it divides the core count evenly, else half the
    // cores: 8 cores with r 2 give 2, and 6 cores with r 4 give 3.
    int step = cores % r == 0 ? r : cores / 2;
    step = std::min(std::max(step, 1), 32);

    t.m_iCores = cores;
    t.m_iCoreStep = step;
    theApp.WriteProfileInt(L"calibration", L"cores", cores);
    theApp.WriteProfileInt(L"calibration", L"core_delta", step);

    CStringA line;
    line.Format("Cores using: %d, Core step %d", cores, step);
    Log(kSource, line.GetString(), LOG_LINE_FILE_ONLY);
    CString shown;
    shown.Format(TranslatedText(TEXT_LOGGING_PROCESSOR_CORES), found, std::max(found / r, 1));
    Log("", CStringA(shown).GetString(), LOG_LINE_NORMAL);

    RemoveProgress();
    m_bDone = true;
}

void CCalibrate::RemoveProgress() {
    if (!m_pProgress) return;
    m_pProgress->DestroyWindow();
    delete m_pProgress;
    m_pProgress = nullptr;
}
