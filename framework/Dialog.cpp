/*
 * Runs the dialog data exchange helpers and the CDialog life cycle on top of the Win32 dialog
 * manager. UpdateData builds one CDataExchange and passes it to DoDataExchange. Every DDX call in
 * that pass records problems in the exchange's shared failed flag, so one bad control does not
 * stop the rest. OnInitDialog pushes member values into the controls, and OnOK pulls them back,
 * ending the dialog only when no step failed. Message boxes and dialogs without a parent are owned
 * by the main window, but only when that window runs on the calling thread.
 */
#include "framework/Dialog.h"

#include "framework/App.h"

#include <cerrno>
#include <climits>
#include <cwchar>

namespace {
// The main window when it belongs to the calling thread: the owner of message boxes
// and modal dialogs without parent.
HWND MainWindowOfThisThread() {
    // Returns null when there is no app, no main window, or a main window on another thread, so
    // the box or dialog is then shown without an owner.
    CWinApp* app = AfxGetApp();
    HWND main = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    if (!main || GetWindowThreadProcessId(main, nullptr) != GetCurrentThreadId()) return nullptr;
    return main;
}
}  // namespace

// A missing control sets m_bFailed but returns normally, so the caller skips only this control and
// UpdateData later reports FALSE.
HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!h) m_bFailed = true;
    return h;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Already bound: a repeated UpdateData must not subclass the same object again.
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    // A control that exists but cannot be subclassed also fails the exchange.
    if (h && !control.SubclassWindow(h)) dx->m_bFailed = true;
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (!dx->PrepareCtrl(id)) return;
    if (dx->m_bSaveAndValidate) {
        value = dx->m_pDlgWnd->GetDlgItemText(id);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    if (!dx->PrepareCtrl(id)) return;
    // Loading writes plain decimal, e.g. -12 becomes "-12".
    if (!dx->m_bSaveAndValidate) {
        CString s;
        s.Format(L"%d", value);
        dx->m_pDlgWnd->SetDlgItemText(id, s);
        return;
    }
    CString s = dx->m_pDlgWnd->GetDlgItemText(id);
    // Surrounding blanks are allowed: " 42 " trims to "42" and parses to 42.
    s.Trim();
    wchar_t* end = nullptr;
    errno = 0;
    long v = std::wcstol(s, &end, 10);
    // Rejects empty text, trailing characters ("12a" leaves end on 'a'), and overflow reported
    // through errno or the int bounds; value then keeps its old number.
    if (s.IsEmpty() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        dx->m_bFailed = true;
        return;
    }
    value = int(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate) {
        // BM_GETCHECK answers with the check state, 0, 1 or 2, stored unchanged.
        value = int(::SendMessageW(h, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessageW(h, BM_SETCHECK, WPARAM(value), 0);
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    // Without a window nothing is exchanged and the result is a failure.
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, saveAndValidate != FALSE);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog() {
    // Returning TRUE lets the dialog manager put the focus on the first tab-stop control.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange leaves the dialog open so the user can correct the input.
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::EndDialog(int code) { return m_hWnd && ::EndDialog(m_hWnd, code) != FALSE; }

INT_PTR CDialog::DoModal() {
    // DialogBoxParamW also returns -1 when it fails, so callers see one error value either way.
    if (m_hWnd) return -1;  // already showing
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : MainWindowOfThisThread();
    return ::DialogBoxParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner, &CDialog::DlgProc,
                             reinterpret_cast<LPARAM>(this));
}

bool CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd) return false;
    m_nIDTemplate = templateId;
    // A null parent keeps the parent given to the constructor.
    if (parent) m_pParentWnd = parent;
    HWND h = ::CreateDialogParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(templateId),
                                  m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, &CDialog::DlgProc,
                                  reinterpret_cast<LPARAM>(this));
    // Success needs StartDialog to have attached this object; a created window that the object did
    // not attach counts as failure.
    return h != nullptr && m_hWnd == h;
}

INT_PTR CDialog::StartDialog(CDialog* dlg, HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (!dlg || !dlg->Attach(hwnd)) return FALSE;
    // The hook comes before WM_INITDIALOG is dispatched, so that first message already reaches
    // OnWndMsg and OnInitDialog.
    dlg->HookWindowProc();
    return dlg->WindowProc(WM_INITDIALOG, wParam, lParam);
}

INT_PTR CALLBACK CDialog::DlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Once started, messages come through the window procedure; here FALSE means
    // "not handled", so the dialog manager's default runs.
    if (msg != WM_INITDIALOG) return FALSE;
    return StartDialog(reinterpret_cast<CDialog*>(lParam), hwnd, wParam, lParam);
}

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_INITDIALOG) {
        result = OnInitDialog();
        return true;
    }
    // Enter and Esc handled by the dialog manager also arrive as IDOK and IDCANCEL, because their
    // notification code is zero like BN_CLICKED.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            result = 0;
            return true;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            result = 0;
            return true;
        }
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // A dialog inside another window leaves the keys to its top-level dialog.
    if (GetStyle() & WS_CHILD) return FALSE;
    // A nonzero result means the dialog manager handled the key, and the message loop must not
    // dispatch it again.
    return ::IsDialogMessageW(m_hWnd, msg);
}

int AfxMessageBox(const wchar_t* text, UINT type) {
    CWinApp* app = AfxGetApp();
    CString caption = app ? app->m_strAppName : CString();
    // An empty program name passes null, which gives the system's default caption.
    return ::MessageBoxW(MainWindowOfThisThread(), text, caption.IsEmpty() ? nullptr : caption.GetString(), type);
}
