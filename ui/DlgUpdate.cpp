/*
 * Runs the update dialog. On opening it sets the translated captions, hides the main window and
 * starts a one-shot timer that ends the dialog with -1 unless a check begins first. A check asks
 * the update server and shows the text that ResultText builds. It enables the update button only
 * when the check brought back a link. The update button opens that link, ends the main sheet and
 * this dialog, and sets the application's thread-exit flag.
 */
#include "ui/DlgUpdate.h"

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "ui/DlgMain.h"
#include "ui/ShellOpen.h"
#include "ui/UpdateCheck.h"

namespace {

const wchar_t* T(int position) { return TranslatedText(position); }

CString Formatted(int position, const CString& version) {
    CString text;
    text.Format(T(position), version.GetString());
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgUpdate, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_UPDATE_CHECK, &CDlgUpdate::OnCheckForUpdate)
    ON_BN_CLICKED(IDC_UPDATE_UPDATE, &CDlgUpdate::OnUpdate)
END_MESSAGE_MAP()

CDlgUpdate::CDlgUpdate() : CDialog(IDD) {
    m_hIcon = static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0,
                                            LR_DEFAULTSIZE | LR_SHARED));
}

CDlgUpdate::~CDlgUpdate() {
    if (m_hWnd) DestroyWindow();
}

void CDlgUpdate::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_UPDATE_OUTPUT, m_editOutput);
    DDX_Control(dx, IDC_UPDATE_UPDATE, m_buttonUpdate);
    DDX_Control(dx, IDC_UPDATE_CHECK, m_buttonCheck);
    DDX_Control(dx, IDOK, m_buttonOk);
}

BOOL CDlgUpdate::OnInitDialog() {
    CDialog::OnInitDialog();
    // An empty translation leaves the caption from the dialog resource in place, so each text is
    // set only when its first character is nonzero.
    if (*T(TEXT_DIALOG_UPDATE_TITLE)) SetWindowText(T(TEXT_DIALOG_UPDATE_TITLE));
    if (*T(TEXT_DIALOG_UPDATE_CHECK)) m_buttonCheck.SetWindowText(T(TEXT_DIALOG_UPDATE_CHECK));
    if (*T(TEXT_DIALOG_UPDATE_UPDATE)) m_buttonUpdate.SetWindowText(T(TEXT_DIALOG_UPDATE_UPDATE));
    if (*T(TEXT_BUTTONS_OK)) m_buttonOk.SetWindowText(T(TEXT_BUTTONS_OK));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_editOutput.SetWindowText(CString(T(TEXT_DLG_UPDATE_TEXT_CHECK)) + L"\r\n\r\n" + T(TEXT_DLG_UPDATE_TEXT_HTTP));
    m_buttonUpdate.EnableWindow(FALSE);
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->ShowWindow(SW_HIDE);
    SetTimer(kTimerId, kTimeout);
    return TRUE;
}

void CDlgUpdate::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    KillTimer(kTimerId);
    // The result -1 sets a timeout apart from OnUpdate's 0.
    EndDialog(-1);
}

// Both versions go through VersionNumber and are compared as floats. A newer found version lists
// the current version, the new version and the update hint. An equal one says the found version is
// the latest. An older one lists the current version and then the found one as the latest.
CString CDlgUpdate::ResultText(bool succeeded, const CString& own, const CString& found) {
    if (!succeeded) return CString(T(TEXT_DLG_UPDATE_TEXT_INTERNET)) + L"\r\n" + T(TEXT_DLG_UPDATE_TEXT_MANUALLY);
    const float mine = kvupdate::VersionNumber(own);
    const float theirs = kvupdate::VersionNumber(found);
    if (theirs > mine)
        return Formatted(TEXT_DLG_UPDATE_TEXT_C_VERSION, own) + L"\r\n" +
               Formatted(TEXT_DLG_UPDATE_TEXT_N_VERSION, found) + L"\r\n" + T(TEXT_DLG_UPDATE_TEXT_UPDATE);
    if (theirs == mine)
        return CString(L"\r\n") + Formatted(TEXT_DLG_UPDATE_TEXT_LATEST, found) + L"\r\n" +
               T(TEXT_DLG_UPDATE_TEXT_ALREADY);
    return Formatted(TEXT_DLG_UPDATE_TEXT_C_VERSION, own) + L"\r\n\r\n" + Formatted(TEXT_DLG_UPDATE_TEXT_LATEST, found) +
           L"\r\n" + T(TEXT_DLG_UPDATE_TEXT_ALREADY);
}

void CDlgUpdate::OnCheckForUpdate() {
    // A check keeps the dialog open until the user closes it.
    KillTimer(kTimerId);
    CUpdateCheck check(kvupdate::UpdateServer());
    const bool ok = check.Check();
    CString own;
    own.LoadString(IDS_VERSION);
    m_editOutput.SetWindowText(ResultText(ok, own, check.m_strVersion));
    // After a failed check, m_strVersion, m_strLink and the update button keep whatever an earlier
    // successful check left.
    if (!ok) return;
    m_strVersion = check.m_strVersion;
    m_strLink = check.m_strLink;
    // A page that names no plain installer file offers nothing to open.
    m_buttonUpdate.EnableWindow(!m_strLink.IsEmpty());
}

void CDlgUpdate::OnUpdate() {
    if (m_strLink.IsEmpty()) return;
    ShellOpen(m_strLink);
    // The link is opened first, then the main sheet is ended, then this dialog, and last the
    // thread-exit flag is raised.
    if (theApp.m_pDlgMain && theApp.m_pDlgMain->m_hWnd) theApp.m_pDlgMain->EndSheet();
    EndDialog(0);
    theApp.m_bExitThreads = true;
}
