/*
 * Runs the Rules page, the free functions other code uses to reach it, and a floating window that
 * draws the running processes. The page keeps rule lines in a colour list box and in the profile's
 * rules section, parses them into a CRule, and on its one-second timer colours each row from the
 * rule's marked and holds flags. The same timer posts a process scan with the page's spare list to
 * the process thread. UWM_SCAN_DONE swaps that list with the shown one, checks the idle-program
 * text against it and copies it into the floating window. CWndGeneral owns its own copy and paints
 * it through a memory bitmap.
 */
#include "throttle/DlgGeneral.h"

#include "controls/ListBoxColor.h"
#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "throttle/DlgMail.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Rule.h"
#include "throttle/ThreadProcess.h"
#include "throttle/UserNotice.h"
#include "throttle/resource_rules.h"

namespace {

const wchar_t kSection[] = L"rules";
// The word order follows the action combo's entries, so a selected index picks its rule word;
// index 2 is e-mail.
const wchar_t* const kActionWords[] = {L"throttle", L"sound", L"email", L"shutdown", L"hibernate", L"reboot"};
const int kActionEmail = 2;
// The power action that a "<" rule may carry (the parser takes the same one).
const int kActionBelowPower = 3;

// Index 0 gives "rulename-a".
CString RuleKey(int i) {
    CString key;
    key.Format(L"rulename-%c", wchar_t(L'a' + i));
    return key;
}

}  // namespace

void CheckRules(int hottestCpu, int hottestGpu, int ruleNumber, BYTE* ruleThrottle) {
    // Without the page or its rule object, a non-null ruleThrottle is set to 0.
    if (theApp.m_pDlgGeneral && theApp.m_pDlgGeneral->m_pRule)
        theApp.m_pDlgGeneral->m_pRule->Check(hottestCpu, hottestGpu, ruleNumber, ruleThrottle);
    else if (ruleThrottle)
        *ruleThrottle = 0;
}

// Returns the shown list, which holds the most recently finished scan, or null before the page
// exists.
CProcessList* LastProcessScan() { return theApp.m_pDlgGeneral ? theApp.m_pDlgGeneral->m_pListShown : nullptr; }

int LastScanCpuTotal() { return theApp.m_pDlgGeneral ? theApp.m_pDlgGeneral->m_iScanCpuTotal : 0; }

// ---- the Rules page ----

BEGIN_MESSAGE_MAP(CDlgGeneral, CPropertyPage)
    ON_WM_TIMER()
    ON_MESSAGE(UWM_SCAN_DONE, &CDlgGeneral::OnScanDone)
    ON_MESSAGE(UWM_IDLE_PROGRAMS, &CDlgGeneral::OnIdlePrograms)
    ON_BN_CLICKED(IDC_RULES_ADD, &CDlgGeneral::OnAddRule)
    ON_BN_CLICKED(IDC_RULES_REMOVE, &CDlgGeneral::OnRemoveRule)
    ON_BN_CLICKED(IDC_RULES_BUILD, &CDlgGeneral::OnBuildRule)
    ON_BN_CLICKED(IDC_RULES_SHOW_RUNNING, &CDlgGeneral::OnShowRunning)
    ON_CBN_SELCHANGE(IDC_RULES_ACTION, &CDlgGeneral::OnActionChanged)
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

CDlgGeneral::CDlgGeneral()
    : CPropertyPage(IDD_DLG_RULES, TranslatedCaption(TEXT_DIALOG_RULES_TITLE)),
      m_pListShown(new CProcessList),
      m_pListScan(new CProcessList),
      m_pRule(new CRule),
      m_pRuleList(new CListBoxColor) {}

// The page owns all four objects made in its constructor.
CDlgGeneral::~CDlgGeneral() {
    delete m_pListShown;
    delete m_pListScan;
    delete m_pRule;
    delete m_pRuleList;
}

void CDlgGeneral::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_RULES_LIST, *m_pRuleList);
    DDX_Control(dx, IDC_RULES_KIND, m_comboKind);
    DDX_Control(dx, IDC_RULES_COMPARE, m_comboCompare);
    DDX_Control(dx, IDC_RULES_ACTION, m_comboAction);
}

BOOL CDlgGeneral::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CPropertySheet* sheet = GetSheet()) {
        if (CTabCtrl* tabs = sheet->GetTabControl()) {
            const int index = sheet->GetPageIndex(this);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(TranslatedText(TEXT_DIALOG_RULES_TITLE));
            // The tab keeps its resource text when the page index is unknown or the translation is
            // empty.
            if (index >= 0 && *item.pszText) tabs->SendMessage(TCM_SETITEMW, WPARAM(index), LPARAM(&item));
        }
    }
    const struct {
        int id;
        int text;
    } texts[] = {{IDC_RULES_IF, TEXT_DIALOG_RULES_IF},       {IDC_RULES_TEMPERATURE, TEXT_DIALOG_RULES_TEMPERATURE},
                 {IDC_RULES_THAN, TEXT_DIALOG_RULES_THAN},   {IDC_RULES_THEN, TEXT_DIALOG_RULES_THEN},
                 {IDC_RULES_BUILD, TEXT_DIALOG_RULES_ADD_RULE}, {IDC_RULES_GROUP, TEXT_DIALOG_RULES_RULES},
                 {IDC_RULES_ADD, TEXT_BUTTONS_ADD},          {IDC_RULES_REMOVE, TEXT_BUTTONS_REMOVE},
                 {IDC_RULES_SHOW_RUNNING, TEXT_DIALOG_RULES_SHOW_RUNNING}};
    // An empty translation leaves the dialog template's caption in place.
    for (const auto& t : texts)
        if (*TranslatedText(t.text)) SetDlgItemText(t.id, TranslatedText(t.text));
    m_comboKind.AddString(TranslatedText(TEXT_DIALOG_RULES_CPU));
    m_comboKind.AddString(TranslatedText(TEXT_DIALOG_RULES_GPU));
    m_comboCompare.AddString(TranslatedText(TEXT_DLG_RULES_TEXT_BOX_MORE));
    m_comboCompare.AddString(TranslatedText(TEXT_DLG_RULES_TEXT_BOX_LESS));
    // This order must match kActionWords and the kActionEmail and kActionBelowPower indexes.
    for (int t : {TEXT_DLG_RULES_TEXT_BOX_KELVANE, TEXT_DLG_RULES_TEXT_BOX_SOUND, TEXT_DLG_RULES_TEXT_BOX_E_MAIL,
                  TEXT_DLG_RULES_TEXT_BOX_SHUTDOWN, TEXT_DLG_RULES_TEXT_BOX_HIBERNATE, TEXT_DLG_RULES_TEXT_BOX_REBOOT})
        m_comboAction.AddString(TranslatedText(t));

    LoadRules();
    // Parsing the loaded list makes m_pRule's entries match the list rows by index.
    ParseAllRules();

    m_comboKind.SetCurSel(0);
    m_comboCompare.SetCurSel(0);
    m_comboAction.SetCurSel(0);
    ::EnableWindow(m_comboCompare.m_hWnd, FALSE);

    SetTimer(kTimerId, 1000);
    // Starting above 60 makes the first tick scan at once, even while the main window is hidden.
    m_iHiddenTicks = 61;
    return TRUE;
}

void CDlgGeneral::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    const bool hidden = !ThrottleWindows().MainWindowVisible();
    const bool throttling = theApp.m_pDlgPrograms && theApp.m_pDlgPrograms->m_bRuleThrottle;
    // While the window is hidden and no rule throttles, only every 61st tick goes on: the counter
    // returns at 1..60, and at 61 it resets to 0 and the tick continues.
    if (hidden && !throttling) {
        if (++m_iHiddenTicks <= 60) return;
        m_iHiddenTicks = 0;
    }
    // m_bScanPending stops a second request while the thread still holds m_pListScan. It is set
    // only when the post succeeds and is cleared in OnScanDone.
    if (!m_bScanPending && theApp.m_pThreadProcess) {
        if (::PostThreadMessageW(theApp.m_pThreadProcess->m_nThreadID, UWM_SCAN_PROCESSES, WPARAM(m_hWnd),
                                 LPARAM(m_pListScan)))
            m_bScanPending = 1;
    }
    // Rule colours refresh on every tick that gets this far, whether or not a scan was posted.
    ColourRules();
}

void CDlgGeneral::ColourRules() {
    const int n = m_pRuleList->m_hWnd ? m_pRuleList->GetCount() : 0;
    for (int i = 0; i < n && i < CListBoxColor::kColourRows; ++i) {
        COLORREF c = RGB(0, 0, 255);
        // Marked takes precedence over holds, and rows with neither flag are blue.
        if (i < CRule::kMaxRules && m_pRule->m_bMarked[i]) c = RGB(255, 0, 0);
        else if (i < CRule::kMaxRules && m_pRule->m_bHolds[i]) c = RGB(174, 174, 0);
        m_pRuleList->m_colRow[i] = c;
        m_pRuleList->m_bRowColour[i] = 1;
    }
    // FALSE repaints the list without erasing its background.
    if (m_pRuleList->m_hWnd) m_pRuleList->Invalidate(FALSE);
}

LRESULT CDlgGeneral::OnScanDone(WPARAM total, LPARAM) {
    m_iScanCpuTotal = int(total);
    // The finished list becomes the shown one, and the old shown list is reset and used for the
    // next scan, so the thread never fills the list being displayed.
    CProcessList* finished = m_pListScan;
    m_pListScan = m_pListShown;
    m_pListShown = finished;
    m_pListScan->Reset();
    // Idle-program matching runs against the newly shown list.
    ThrottleWindows().PreferenceIdleProgramRunning(MatchIdlePrograms());
    if (CDlgGeneralFloat* floater = theApp.m_pDlgGeneralFloat) {
        // The floater copies the list because this shown list is reset and refilled after a later
        // swap.
        floater->m_wndGeneral.SetProcessList(m_pListShown);
        if (floater->m_wndGeneral.m_hWnd) floater->m_wndGeneral.Invalidate(FALSE);
    }
    m_bScanPending = 0;
    return 0;
}

LRESULT CDlgGeneral::OnIdlePrograms(WPARAM text, LPARAM) {
    // The text is copied into the page's string at once; a zero WPARAM clears it.
    m_strIdlePrograms = text ? reinterpret_cast<const wchar_t*>(text) : L"";
    return 0;
}

bool CDlgGeneral::MatchIdlePrograms() {
    // A text shorter than two characters matches nothing.
    if (m_strIdlePrograms.GetLength() < 2) return false;
    int start = 0;
    for (;;) {
        const int end = m_strIdlePrograms.Find(L';', start);
        const CString token = m_strIdlePrograms.Mid(start, end < 0 ? m_strIdlePrograms.GetLength() - start : end - start);
        // An empty token ends the search with false, so in "a;;b" the "b" is never tried, and a
        // trailing ';' adds nothing.
        if (token.IsEmpty()) return false;
        // A token matches any process whose name contains it, and CString::Find is case-sensitive.
        // For example "boinc;fah" is true if any name contains either word.
        for (int r = 0; r < m_pListShown->m_iCount && r < CProcessList::kCapacity; ++r)
            if (m_pListShown->m_strName[r].Find(token) >= 0) return true;
        if (end < 0) return false;
        start = end + 1;
    }
}

void CDlgGeneral::OnAddRule() {
    if (m_pRuleList->GetCount() >= CRule::kMaxRules) {
        // A full list shows the limit message and clears the edit box without parsing.
        ThrottleMessageBox(TranslatedText(TEXT_DLG_BOINC_TEXT_LIST_MAX));
        SetDlgItemText(IDC_RULES_EDIT, L"");
        return;
    }
    const CString line = GetDlgItemText(IDC_RULES_EDIT);
    CString error;
    if (!m_pRule->ParseRule(line, error)) {
        // The line stays in the edit box so it can be corrected.
        ThrottleMessageBox(error);
        return;
    }
    if (line.IsEmpty()) return;
    if (m_pRuleList->FindStringExact(-1, line) == LB_ERR) m_pRuleList->AddString(line);
    else --m_pRule->m_iRules;  // the same line is listed already: its rule is not kept
    // Each accepted line is saved to the profile at once.
    SaveRules();
    SetDlgItemText(IDC_RULES_EDIT, L"");
}

void CDlgGeneral::OnRemoveRule() {
    const int selected = m_pRuleList->GetCurSel();
    if (selected != LB_ERR) {
        CString text;
        m_pRuleList->GetText(selected, text);
        SetDlgItemText(IDC_RULES_EDIT, text);
        m_pRuleList->DeleteString(selected);
    }
    // Removing a line shifts the rows below it, so all rules are parsed again from scratch to keep
    // m_pRule's indexes in step with the rows that ColourRules colours.
    SaveRules();
    ParseAllRules();
}

void CDlgGeneral::OnBuildRule() {
    CString line = L"if ";
    // For example GPU, '<', value 80 and action 1 give "if gpu temperature < 80 sound". The line
    // then goes through OnAddRule's parse like a typed line.
    line += m_comboKind.GetCurSel() == 1 ? L"gpu " : L"cpu ";
    line += L"temperature ";
    line += m_comboCompare.GetCurSel() == 1 ? L"< " : L"> ";
    line += GetDlgItemText(IDC_RULES_VALUE);
    const int action = m_comboAction.GetCurSel();
    line += L" ";
    // With no selection (-1) or an index out of range, the word falls back to throttle.
    line += kActionWords[action >= 0 && action < 6 ? action : 0];
    SetDlgItemText(IDC_RULES_EDIT, line);
    OnAddRule();
}

void CDlgGeneral::OnActionChanged() {
    const int action = m_comboAction.GetCurSel();
    // Only e-mail and the below-power action may use '<'. Any other action resets the compare box
    // to its first entry and disables it.
    if (action == kActionEmail || action == kActionBelowPower) {
        ::EnableWindow(m_comboCompare.m_hWnd, TRUE);
    } else {
        m_comboCompare.SetCurSel(0);
        ::EnableWindow(m_comboCompare.m_hWnd, FALSE);
    }
}

void CDlgGeneral::LoadRules() {
    m_pRuleList->ResetContent();
    // Row colour flags are cleared so that rows from earlier content do not keep their colours.
    for (int i = 0; i < CListBoxColor::kColourRows; ++i) m_pRuleList->m_bRowColour[i] = 0;
    for (int i = 0; i < CRule::kMaxRules; ++i) {
        const CString line = theApp.GetProfileString(kSection, RuleKey(i), L"");
        if (!line.IsEmpty()) m_pRuleList->AddString(line);
    }
}

void CDlgGeneral::SaveRules() {
    const int n = m_pRuleList->GetCount();
    // Every key up to kMaxRules is written, blank past the end, so deleted rules do not return on
    // load.
    for (int i = 0; i < CRule::kMaxRules; ++i) {
        CString line;
        if (i < n) m_pRuleList->GetText(i, line);
        theApp.WriteProfileString(kSection, RuleKey(i), line);
    }
}

void CDlgGeneral::ParseAllRules() {
    // Parsing stops at the first line that fails, after its message, so the rules after it stay
    // unparsed.
    m_pRule->Clear();
    const int n = m_pRuleList->GetCount();
    for (int i = 0; i < n && i < CRule::kMaxRules; ++i) {
        CString line, error;
        m_pRuleList->GetText(i, line);
        if (!m_pRule->ParseRule(line, error)) {
            ThrottleMessageBox(error, MB_OK);
            return;
        }
    }
}

void CDlgGeneral::OnShowRunning() {
    // The mail dialog is hidden before the process window is shown and raised.
    if (theApp.m_pDlgMail && theApp.m_pDlgMail->m_hWnd) theApp.m_pDlgMail->ShowWindow(SW_HIDE);
    if (theApp.m_pDlgGeneralFloat && theApp.m_pDlgGeneralFloat->m_hWnd) {
        theApp.m_pDlgGeneralFloat->ShowWindow(SW_SHOW);
        ::BringWindowToTop(theApp.m_pDlgGeneralFloat->m_hWnd);
    }
}

// ---- the running-process window ----

BEGIN_MESSAGE_MAP(CWndGeneral, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CWndGeneral::CWndGeneral() : m_pList(new CProcessList) {}

CWndGeneral::~CWndGeneral() { delete m_pList; }

void CWndGeneral::SetProcessList(const CProcessList* source) {
    // The window keeps its own copy and resets it first; a null source leaves it empty.
    m_pList->Reset();
    if (!source) return;
    for (int r = 0; r < source->m_iCount && r < CProcessList::kCapacity; ++r) {
        // Names are cut to 20 characters and the device is -1. The CPU time is not an argument to
        // Add, so it is copied into the last row, m_iCount - 1.
        m_pList->Add(source->m_iPid[r], source->m_iThreads[r], -1, source->m_strName[r].Left(20), source->m_bIdle[r]);
        m_pList->m_iCpuTimeUsed[m_pList->m_iCount - 1] = source->m_iCpuTimeUsed[r];
    }
}

void CWndGeneral::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    const int w = client.right, h = client.bottom;
    // A zero-sized client area skips drawing. Painting into a memory bitmap and copying it with
    // one BitBlt keeps half-drawn frames off the screen.
    if (w > 0 && h > 0) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
        HBRUSH background = CreateSolidBrush(RGB(30, 60, 30));
        FillRect(mem, &client, background);
        DeleteObject(background);
        DrawProcesses(mem, w, h);
        BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // The previous bitmap is selected back before the bitmap and the memory DC are deleted.
        SelectObject(mem, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(mem);
    }
    EndPaint(m_hWnd, &ps);
}

void CWndGeneral::DrawProcesses(HDC dc, int width, int height) {
    // A new font is made on each paint and deleted after the rows are drawn.
    HFONT font = CreateFontW(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkColor(dc, RGB(30, 60, 30));
    const int rows = RowsPerColumn(height);
    int x = 0, y = 0, inColumn = 0;
    for (int r = 0; r < m_pList->m_iCount && r < CProcessList::kCapacity; ++r) {
        // Idle processes are drawn in grey.
        SetTextColor(dc, m_pList->m_bIdle[r] ? RGB(180, 180, 180) : RGB(15, 192, 223));
        CString text;
        // For example, pid 42 with the name "boinc" prints "00042:boinc".
        text.Format(L"%05d:", m_pList->m_iPid[r]);
        text += m_pList->m_strName[r];
        TextOutW(dc, x + 2, y + 4, text, text.GetLength());
        DrawUsageBar(dc, x + 145, y + 4, m_pList->m_iCpuTimeUsed[r]);
        // Rows are 20 pixels apart. After RowsPerColumn rows, drawing starts a new column 200
        // pixels to the right.
        y += 20;
        if (++inColumn >= rows) {
            inColumn = 0;
            x += 200;
            y = 0;
        }
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void CWndGeneral::DrawUsageBar(HDC dc, int left, int top, int used) {
    HBRUSH grey = CreateSolidBrush(RGB(180, 180, 180));
    HPEN frame = CreatePen(PS_SOLID, 1, RGB(200, 200, 200));
    HGDIOBJ oldBrush = SelectObject(dc, grey);
    HGDIOBJ oldPen = SelectObject(dc, frame);
    Rectangle(dc, left, top + 1, left + 53, top + 13);
    // used is clamped to 0..100 and halved, so the fill is 0..50 pixels inside the 53-pixel frame;
    // 64 fills to left + 34. Above 100 the bar is full and its outline is red.
    int w = used < 0 ? 0 : (used > 100 ? 100 : used);
    w /= 2;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HPEN outline = CreatePen(PS_SOLID, 1, used > 100 ? RGB(255, 0, 0) : RGB(0, 0, 255));
    // At 0 the fill is skipped and only the frame is drawn.
    if (w > 0) {
        SelectObject(dc, blue);
        SelectObject(dc, outline);
        Rectangle(dc, left + 1, top + 3, left + w + 2, top + 11);
    }
    // The DC's previous brush and pen go back in before all four objects are deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(grey);
    DeleteObject(frame);
    DeleteObject(blue);
    DeleteObject(outline);
}

BEGIN_MESSAGE_MAP(CDlgGeneralFloat, CDialog)
    ON_WM_SIZE()
    ON_WM_SIZING()
END_MESSAGE_MAP()

CDlgGeneralFloat::CDlgGeneralFloat() : CDialog(IDD) {}

CDlgGeneralFloat::~CDlgGeneralFloat() = default;

void CDlgGeneralFloat::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_RUNNING_VIEW, m_wndGeneral); }

BOOL CDlgGeneralFloat::OnInitDialog() {
    CDialog::OnInitDialog();
    // The title changes only when a translation exists.
    if (*TranslatedText(TEXT_DIALOG_RUNNING_TITLE)) SetWindowText(TranslatedText(TEXT_DIALOG_RUNNING_TITLE));
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    RECT r;
    GetClientRect(&r);
    // Called once by hand to lay out the view for the initial client size.
    OnSize(SIZE_RESTORED, r.right, r.bottom);
    return TRUE;
}

void CDlgGeneralFloat::OnSize(UINT type, int cx, int cy) {
    // WM_SIZE can arrive before DDX has attached the view; with no view window there is nothing to
    // move.
    if (!m_wndGeneral.m_hWnd) return;
    // When maximised, the view gets a 10-pixel left margin instead of 5.
    if (type == SIZE_MAXIMIZED) m_wndGeneral.MoveWindow(10, 5, cx - 15, cy - 15);
    else m_wndGeneral.MoveWindow(5, 5, cx - 10, cy - 15);
    m_wndGeneral.Invalidate(FALSE);
}

void CDlgGeneralFloat::OnSizing(UINT side, RECT* r) {
    // A drag below 200 pixels puts the right or bottom edge 201 pixels from the opposite edge;
    // exactly 200 is kept.
    if (r->right - r->left < 200) r->right = r->left + 201;
    if (r->bottom - r->top < 200) r->bottom = r->top + 201;
}
