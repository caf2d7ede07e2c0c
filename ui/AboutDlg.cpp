/*
 * Runs the About dialog as a modeless window that is hidden rather than closed, and types its
 * credits out on a timer. OnInitDialog applies translated captions, styles the link labels, builds
 * the credit text and starts the timer. OnTimer then reveals one more character per tick while the
 * window is visible, and resets the count while it is hidden, so each showing starts typing from
 * the beginning. Clicks on the two link labels open fixed web addresses through ShellOpen.
 */
#include "ui/AboutDlg.h"

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "ui/ShellOpen.h"

namespace {

const wchar_t kThanked[] =
    L"The volunteers of the BOINC projects who tried every release,\r\n"
    L"the BOINC developers at Berkeley,\r\n"
    L"and everyone who sent a log file when something went wrong.\r\n";
const wchar_t kContributors[] =
    L"The translators of the language files,\r\n"
    L"the testers of the driver on many processors,\r\n"
    L"and the writers of the remote manager.\r\n";

}  // namespace

const wchar_t CAboutDlg::kMakerAddress[] = L"http://www.zandrel.com";
const wchar_t CAboutDlg::kTeamAddress[] = L"http://www.zandrel.com/boinc/team";

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_TIMER()
    ON_CONTROL(STN_CLICKED, IDC_ABOUT_MAKER_LINK, &CAboutDlg::OnMakerLink)
    ON_CONTROL(STN_CLICKED, IDC_ABOUT_TEAM_LINK, &CAboutDlg::OnTeamLink)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD) {}

// OK and Esc only hide this modeless dialog, so its window can still exist when the object is
// destroyed.
CAboutDlg::~CAboutDlg() {
    if (m_hWnd) DestroyWindow();
}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ABOUT_CREDITS, m_labelCredits);
    DDX_Control(dx, IDC_ABOUT_MAKER_LINK, m_labelMakerLink);
    DDX_Control(dx, IDC_ABOUT_TEAM_LINK, m_labelTeamLink);
    DDX_Control(dx, IDC_ABOUT_VERSION, m_editVersion);
    DDX_Control(dx, IDC_ABOUT_VERSION_LABEL, m_staticVersion);
    DDX_Control(dx, IDC_ABOUT_TEAM_PICTURE, m_pictureTeam);
    DDX_Control(dx, IDOK, m_buttonOk);
}

// Fixed lists are joined between three translated paragraphs into one string, whose length bounds
// the typing in OnTimer.
CString CAboutDlg::BuildCredits() {
    return CString(TranslatedText(TEXT_ABOUT_1)) + kThanked + TranslatedText(TEXT_ABOUT_2) + kContributors +
           TranslatedText(TEXT_ABOUT_3);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Each translated caption replaces the template's text only when it is non-empty.
    if (*TranslatedText(TEXT_DIALOG_ABOUT_TITLE)) SetWindowText(TranslatedText(TEXT_DIALOG_ABOUT_TITLE));
    if (*TranslatedText(TEXT_DIALOG_ABOUT_VERSION)) m_staticVersion.SetWindowText(TranslatedText(TEXT_DIALOG_ABOUT_VERSION));
    if (*TranslatedText(TEXT_BUTTONS_OK)) m_buttonOk.SetWindowText(TranslatedText(TEXT_BUTTONS_OK));

    m_labelCredits.ChangeBackground(RGB(255, 255, 255), 0, FALSE);
    m_labelCredits.ChangeTextColor(0xFF0000);
    // Loaded with LR_SHARED, so the system manages the icon and the dialog never destroys it; the
    // same handle serves as the cursor of both link labels.
    m_hLinkCursor = static_cast<HICON>(
        LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDI_LINK_CURSOR), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    for (CLabel* link : {&m_labelMakerLink, &m_labelTeamLink}) {
        link->ChangeLinkMode(TRUE, 0);
        link->ChangeTextColor(0xFF0000);
        link->ChangeUnderline(TRUE);
        link->ChangeCursor(reinterpret_cast<HCURSOR>(m_hLinkCursor));
    }
    // The team link and its picture are shown only when the stored language setting is 1043;
    // otherwise they keep the visibility set in the template.
    if (theApp.GetProfileInt(L"settings", L"language", 0) == 1043) {
        m_labelTeamLink.ShowWindow(SW_SHOW);
        m_pictureTeam.ShowWindow(SW_SHOW);
    }

    m_strCredits = BuildCredits();
    CString version;
    version.LoadString(IDS_VERSION);
    m_editVersion.SetWindowText(version);

    m_iTyped = 0;
    m_iCreditsLength = m_strCredits.GetLength();
    SetTimer(kTimerId, kFirstPeriod);
    return TRUE;
}

void CAboutDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    if (!IsWindowVisible()) {
        // Hidden: start from the beginning the next time it is shown.
        m_iTyped = 0;
        SetTimer(kTimerId, kIdlePeriod);
        return;
    }
    // Runs for m_iCreditsLength + 1 ticks, from an empty label to the full text; for example, 200
    // characters at 50 ms take about 10 seconds. After that the timer falls back to kIdlePeriod
    // and only watches for the window being hidden.
    if (m_iTyped <= m_iCreditsLength) {
        m_labelCredits.ChangeText(m_strCredits.Left(m_iTyped));
        ++m_iTyped;
        SetTimer(kTimerId, kTypingPeriod);
        return;
    }
    SetTimer(kTimerId, kIdlePeriod);
}

void CAboutDlg::OnOK() { ShowWindow(SW_HIDE); }
void CAboutDlg::OnCancel() { ShowWindow(SW_HIDE); }

void CAboutDlg::OnMakerLink() { ShellOpen(kMakerAddress); }
void CAboutDlg::OnTeamLink() { ShellOpen(kTeamAddress); }
