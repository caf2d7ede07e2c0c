#include "ui/DlgMain.h"

#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "throttle/Regulators.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgPreference.h"

namespace {
const UINT kScClose = 0xF060;  // compared exactly: other close variants go to the sheet

// The focus window, or the combo box it belongs to, shows its list.
bool ComboListDropped(HWND focus) {
    for (HWND w = focus; w; w = ::GetParent(w)) {
        wchar_t cls[32] = {};
        ::GetClassNameW(w, cls, 32);
        if (lstrcmpiW(cls, L"ComboBox") == 0) return ::SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0) != 0;
        if (!(::GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgMain, CPropertySheetResize)
    ON_WM_DESTROY()
    ON_WM_SYSCOMMAND()
    ON_WM_TIMER()
    ON_WM_SIZE()
    ON_MESSAGE(UWM_HISTORY_DONE, &CDlgMain::OnHistoryDone)
    ON_REGISTERED_MESSAGE(TaskbarCreatedMessage(), &CDlgMain::OnTaskbarCreated)
    ON_MESSAGE(UWM_TRAY_NOTIFY, &CDlgMain::OnTrayNotify)
    ON_MESSAGE(UWM_TRAY_OPEN, &CDlgMain::OnTrayOpen)
    ON_MESSAGE(UWM_TRAY_EXIT, &CDlgMain::OnTrayExit)
    ON_MESSAGE(WM_QUERYENDSESSION, &CDlgMain::OnQueryEndSession)
    ON_MESSAGE(WM_ENDSESSION, &CDlgMain::OnEndSession)
    ON_MESSAGE(UWM_TRAY_ABOUT, &CDlgMain::OnTrayAbout)
    ON_MESSAGE(UWM_TRAY_GRAPH, &CDlgMain::OnTrayGraph)
    ON_MESSAGE(UWM_TRAY_GRAPH2, &CDlgMain::OnTrayGraph2)
    ON_MESSAGE(UWM_TRAY_UPDATE, &CDlgMain::OnTrayUpdate)
    ON_MESSAGE(UWM_TRAY_GPU_PRESET1, &CDlgMain::OnTrayGpuPreset1)
    ON_MESSAGE(UWM_TRAY_GPU_PRESET2, &CDlgMain::OnTrayGpuPreset2)
    ON_MESSAGE(UWM_TRAY_GPU_PRESET3, &CDlgMain::OnTrayGpuPreset3)
    ON_WM_MOVE()
    ON_WM_CLOSE()
    // The system's sheet takes Cancel (from Esc or its hidden button) as its end; only
    // EndSheet may end the main window, after the exit handshake.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && !m_bEnding) {
        result = 0;
        return true;
    }
END_MESSAGE_MAP()

CDlgMain::CDlgMain(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : CPropertySheetResize(caption, parent, selectPage) {
    m_bNotReady = 1;
    m_iSavePositionTicks = 0;
    theApp.m_pfnRequestMainWindowExit = [](CDlgMain& main) { main.m_bExitPending = 1; };
}

CDlgMain::~CDlgMain() {
    if (m_pDlgFloaterSmall) {
        if (m_pDlgFloaterSmall->m_hWnd) m_pDlgFloaterSmall->DestroyWindow();
        delete m_pDlgFloaterSmall;
        m_pDlgFloaterSmall = nullptr;
    }
    RemoveTrayIcon();
    theApp.m_bExitThreads = true;
}

// The system ends the process right after the session ends, without the exit step: no
// task may stay suspended, so every hold is released before the answer.
LRESULT CDlgMain::OnQueryEndSession(WPARAM, LPARAM) {
    ReleaseAllThrottling();
    return TRUE;
}

LRESULT CDlgMain::OnEndSession(WPARAM ending, LPARAM) {
    if (!ending) {
        AllowSuspending();  // another program cancelled the end: throttle again
        return 0;
    }
    ReleaseAllThrottling();
    // Nothing is deleted on this way out, so every worker may run on until the system
    // ends the process; but the hour file gets its closing line now, or the next start
    // reads it as cut short.
    if (theApp.m_pDlgGraphic) theApp.m_pDlgGraphic->EndHistoryRun();
    return 0;
}

CString CDlgMain::MainCaption() {
    CString version;
    version.LoadString(IDS_VERSION);
    return CString(L"Kelvane") + L"        V " + version;
}

void CDlgMain::InitMembers() {
    if (!m_hIcon) m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    m_bTrayAdded = 1;
    m_iTrayRetryTicks = 0;
    m_iTaskbarCreatedTicks = -1;
    m_bMenuOpen = 0;
    m_bUpdateOpen = 0;
    m_bFullMenu = 0;
    m_iStartTicks = 0;
    m_iExitTicks = 0;
    m_bRepaint = 0;
    if (!m_pDlgFloaterSmall) {
        // Kept also when its template cannot be created: its senders skip a window that
        // does not exist.
        m_pDlgFloaterSmall = new CDlgFloaterSmall;
        m_pDlgFloaterSmall->Create(kFloaterTemplate, nullptr);
    }
}

BOOL CDlgMain::OnInitDialog() {
    CPropertySheetResize::OnInitDialog();
    if (m_hIcon) {
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
    }
    SetUpTrayPresets();
    m_bExitPending = 0;
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

BOOL CDlgMain::PreTranslateMessage(MSG* msg) {
    const bool escape = (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR) &&
                        msg->wParam == VK_ESCAPE;
    if (escape) {
        // A dropped list closes on its own Esc; anything else would end the sheet.
        if (ComboListDropped(msg->hwnd)) return FALSE;
        return TRUE;
    }
    return CPropertySheetResize::PreTranslateMessage(msg);
}

LRESULT CDlgMain::AskServerToQuit() {
    CDlgPreference* preference = theApp.m_pDlgPreference;
    if (!preference || !preference->m_hWnd) return 0;
    return ::SendMessageW(preference->m_hWnd, UWM_THREAD_QUIT, 0, 0);
}

void CDlgMain::StartExitHandshake() {
    if (AskServerToQuit() == 0) {
        EndSheet();
        return;
    }
    m_bExitPending = 1;
    m_iExitTicks = 0;
}

void CDlgMain::EndSheet() {
    if (m_bEnding || !m_hWnd) return;
    m_bEnding = true;
    KillTimer(kTimerId);
    PressButton(PSBTN_CANCEL);
}

void CDlgMain::OnTimer(UINT_PTR id) {
    if (!m_bFullMenu) {
        ++m_iStartTicks;
        if (m_iStartTicks > 60) m_bFullMenu = 1;
    }
    if (m_bFullMenu && m_bExitPending) {
        const int n = m_iExitTicks;
        m_iExitTicks = n + 1;
        if (n > 60 || AskServerToQuit() == 0) {
            SaveWindowPosition();
            EndSheet();
            return;
        }
    }
    TrayUpkeep();
    if (m_iSavePositionTicks >= 0) {
        --m_iSavePositionTicks;
        if (m_iSavePositionTicks == 0) SaveWindowPosition();
    }
    if (m_bRepaint) {
        Invalidate(TRUE);
        m_bRepaint = 0;
    }
    Default();
}

void CDlgMain::OnSysCommand(UINT id, LPARAM lParam) {
    if (id == kScClose) {
        // Without an icon in the notification area a hidden window could never be
        // reached again: it only goes to the task bar then.
        if (!TrayIconShown()) {
            ShowWindow(SW_MINIMIZE);
            return;
        }
        theApp.WriteProfileInt(L"settings", L"showdlg", 0);
        ShowWindow(SW_HIDE);
        return;
    }
    Default();
}

// A plain WM_CLOSE would end the sheet like its Cancel; it hides the window as the
// close box does.
void CDlgMain::OnClose() {
    if (m_bEnding) {
        Default();
        return;
    }
    OnSysCommand(kScClose, 0);
}

void CDlgMain::OnDestroy() {
    theApp.m_bExitThreads = true;
    Default();
}

void CDlgMain::OnSize(UINT type, int cx, int cy) {
    CPropertySheetResize::OnSize(type, cx, cy);
    m_bRepaint = 1;
}

void CDlgMain::OnMove(int x, int y) {
    Default();
    if (!m_bNotReady) m_iSavePositionTicks = 10;
}

LRESULT CDlgMain::OnHistoryDone(WPARAM, LPARAM) {
    m_bFullMenu = 1;
    return 0;
}

LRESULT CDlgMain::OnTrayNotify(WPARAM, LPARAM lParam) {
    if (lParam == WM_LBUTTONDOWN) return OnTrayOpen(0, 0);
    if (lParam == WM_RBUTTONDOWN) ShowTrayMenu();
    return 0;
}

LRESULT CDlgMain::OnTrayOpen(WPARAM, LPARAM) {
    if (!TrayActionAllowed(true)) return 0;
    ShowFromTray();
    return 0;
}

LRESULT CDlgMain::OnTrayExit(WPARAM, LPARAM) {
    if (!TrayActionAllowed(true)) return 0;
    StartExitHandshake();
    return 0;
}

void CDlgMain::ShowFromTray() {
    EnableWindow(TRUE);
    ShowWindow(SW_SHOW);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
}
