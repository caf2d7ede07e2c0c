/*
 * Runs the BOINC settings page. It keeps the RPC switch, the port text and up to 20 exclude
 * entries in the profile's settings section, and copies the exclude list into the shared Cboinc
 * object before scans. Each list edit saves the profile and then rescans, so the info text follows
 * the list. A 2-second timer watches the application's RPC connection flag and, on each change,
 * swaps the info text and enables or disables the list controls. Port edits are parsed and sent to
 * the RPC thread as a reconnect message.
 */
#include "throttle/DlgBOINC.h"

#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/Boinc.h"
#include "throttle/ThreadRpc.h"
#include "throttle/resource_throttle.h"

namespace {

const wchar_t* const kSection = L"settings";
const UINT_PTR kTimerId = 16;
const int kDefaultPort = 31416;

// Index 0 gives "exclude-a", so kMaxList 20 uses keys up to "exclude-t".
CString ExcludeKey(int i) {
    CString k;
    k.Format(L"exclude-%c", wchar_t(L'a' + i));
    return k;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgBOINC, CPropertyPage)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_BOINC_SHOW_ALL, &CDlgBOINC::RefreshInfo)
    ON_BN_CLICKED(IDC_BOINC_COMBINE, &CDlgBOINC::OnCombine)
    ON_BN_CLICKED(IDC_BOINC_ADD, &CDlgBOINC::OnAdd)
    ON_BN_CLICKED(IDC_BOINC_REMOVE, &CDlgBOINC::OnRemove)
    ON_BN_CLICKED(IDC_BOINC_CONNECT, &CDlgBOINC::OnConnect)
    ON_EN_CHANGE(IDC_BOINC_PORTS, &CDlgBOINC::OnPortsChange)
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

CDlgBOINC::CDlgBOINC() : CPropertyPage(IDD_DLG_BOINC_PAGE) {
    m_strPorts = theApp.GetProfileString(kSection, L"boinc_ports", L"");
    ParsePorts(m_iPorts, m_strPorts);
}

void CDlgBOINC::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_BOINC_LIST, m_list);
}

int CDlgBOINC::ParsePorts(int32_t* ports, const CString& text) {
    // All ten slots start at -1, so every entry past count reads as none.
    for (int i = 0; i < kMaxPorts; ++i) ports[i] = -1;
    int count = 0;
    const wchar_t* rest = text.GetString();
    for (int i = 0; i < kMaxPorts; ++i) {
        while (*rest == L' ' || *rest == L'\t') ++rest;
        // wcstol yields 0 for text that is not a number, which ends the list. "31416; 31418" gives
        // {31416, 31418, -1, ...} and 2, while "abc" or an empty text falls back to the default
        // port with count 1.
        const long v = wcstol(rest, nullptr, 10);
        if (v <= 0) break;
        // A number past the port range is no port; it ends the list like a 0.
        if (v > 65535) break;
        ports[count++] = int32_t(v);
        // Reading resumes only after the next ';', so any characters between a number and the
        // separator are ignored.
        const wchar_t* semicolon = wcschr(rest, L';');
        if (!semicolon) break;
        rest = semicolon + 1;
    }
    if (count == 0) {
        ports[0] = kDefaultPort;
        count = 1;
    }
    return count;
}

BOOL CDlgBOINC::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CPropertySheet* sheet = GetSheet()) {
        if (CTabCtrl* tab = sheet->GetTabControl()) {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(TranslatedText(TEXT_DIALOG_BOINC_TITLE));
            tab->SendMessage(TCM_SETITEMW, WPARAM(sheet->GetPageIndex(this)), LPARAM(&item));
        }
    }
    struct Caption { int id; int text; };
    const Caption captions[] = {
        {IDC_BOINC_SHOW_ALL, TEXT_DIALOG_BOINC_SHOW_ALL}, {IDC_BOINC_COMBINE, TEXT_DIALOG_BOINC_COMBINE},
        {IDC_BOINC_GROUP_EXCLUDE, TEXT_DIALOG_BOINC_EXCLUDE}, {IDC_BOINC_ADD, TEXT_BUTTONS_ADD},
        {IDC_BOINC_REMOVE, TEXT_BUTTONS_REMOVE}, {IDC_BOINC_CONNECT, TEXT_DIALOG_BOINC_CONNECT},
        {IDC_BOINC_PORTS_LABEL, TEXT_DIALOG_BOINC_PORTS},
    };
    for (const Caption& c : captions) SetDlgItemText(c.id, TranslatedText(c.text));

    // Starting at 0 means the first tick that sees a connection updates the page.
    m_bLastConnected = 0;
    // A missing profile value counts as 1, so client mode starts switched on.
    const int mode = theApp.GetProfileInt(kSection, L"boinc_rpc_mode", 1);
    CheckDlgButton(IDC_BOINC_CONNECT, mode > 0 ? BST_CHECKED : BST_UNCHECKED);
    m_bRpcMode = mode > 0;
    // The stored text equals m_strPorts, so this runs no reconnect.
    SetDlgItemText(IDC_BOINC_PORTS, theApp.GetProfileString(kSection, L"boinc_ports", L""));
    LoadExcludeList();
    CopyExcludeList();
    // Combine starts checked on each init, which matches the Scan(true) call below.
    CheckDlgButton(IDC_BOINC_COMBINE, BST_CHECKED);
    if (theApp.m_pBoinc) theApp.m_pBoinc->Scan(true);
    RefreshInfo();
    SetTimer(kTimerId, 2000);
    return TRUE;
}

void CDlgBOINC::OnTimer(UINT_PTR) {
    const BYTE connected = theApp.m_bRpcConnected ? 1 : 0;
    // Only changes of the connection state do any work, so the info text is not rewritten every
    // two seconds.
    if (connected == m_bLastConnected) return;
    m_bLastConnected = connected;
    if (connected) SetDlgItemText(IDC_BOINC_INFO, TranslatedText(TEXT_DLG_BOINC_TEXT_CONNECTED));
    else RefreshInfo();
    // The list does not apply while the client supplies the tasks.
    for (int id : {IDC_BOINC_SHOW_ALL, IDC_BOINC_NAME, IDC_BOINC_ADD, IDC_BOINC_REMOVE, IDC_BOINC_LIST})
        ::EnableWindow(GetDlgItem(id), !connected);
}

void CDlgBOINC::RefreshInfo() {
    // The m_hWnd test covers calls made before the page window exists.
    if (!theApp.m_bBoincFound || !theApp.m_pBoinc || !m_hWnd) return;
    CString text;
    theApp.m_pBoinc->ListText(text, IsDlgButtonChecked(IDC_BOINC_SHOW_ALL) == BST_CHECKED);
    SetDlgItemText(IDC_BOINC_INFO, text);
}

void CDlgBOINC::Rescan() {
    // The list is copied first so that Scan sees the page's current exclude entries.
    CopyExcludeList();
    if (theApp.m_pBoinc) theApp.m_pBoinc->Scan(IsDlgButtonChecked(IDC_BOINC_COMBINE) == BST_CHECKED);
    RefreshInfo();
}

void CDlgBOINC::OnCombine() {
    // Unlike Rescan, this does not copy the list, so Scan uses the entries copied last.
    if (theApp.m_pBoinc) theApp.m_pBoinc->Scan(IsDlgButtonChecked(IDC_BOINC_COMBINE) == BST_CHECKED);
    RefreshInfo();
}

void CDlgBOINC::OnAdd() {
    // A full list still reaches Rescan after the message, while empty input returns without a
    // rescan.
    if (m_list.GetCount() >= kMaxList) {
        AfxMessageBox(TranslatedText(TEXT_DLG_BOINC_TEXT_LIST_MAX));
    } else {
        CString text = GetDlgItemText(IDC_BOINC_NAME);
        text.Trim();
        if (text.IsEmpty()) return;
        // A duplicate is not added, but the edit box is still cleared and the profile saved.
        if (m_list.FindStringExact(-1, text) == LB_ERR) m_list.AddString(text);
        SetDlgItemText(IDC_BOINC_NAME, L"");
        SaveExcludeList();
    }
    Rescan();
}

void CDlgBOINC::OnRemove() {
    const int sel = m_list.GetCurSel();
    if (sel != LB_ERR) {
        CString text;
        m_list.GetText(sel, text);
        // The removed text goes back into the edit box so it can be changed and added again. With
        // no selection, the list is still saved and rescanned.
        SetDlgItemText(IDC_BOINC_NAME, text);
        m_list.DeleteString(sel);
    }
    SaveExcludeList();
    Rescan();
}

void CDlgBOINC::OnConnect() {
    const bool on = IsDlgButtonChecked(IDC_BOINC_CONNECT) == BST_CHECKED;
    m_bRpcMode = on;
    theApp.WriteProfileInt(kSection, L"boinc_rpc_mode", on ? 1 : 0);
    // A counter of 1000 already passes RebuildDue's test at its next count for any period up to
    // 1000.
    theApp.m_iRebuildCounter = 1000;
}

void CDlgBOINC::OnPortsChange() {
    const CString text = GetDlgItemText(IDC_BOINC_PORTS);
    // EN_CHANGE also fires when code sets the text. Comparing with m_strPorts skips the profile
    // write, the parse and the reconnect when nothing changed.
    if (text == m_strPorts) return;
    m_strPorts = text;
    theApp.WriteProfileString(kSection, L"boinc_ports", text);
    ParsePorts(m_iPorts, text);
    if (theApp.m_pThreadRpc) theApp.m_pThreadRpc->PostThreadMessage(UWM_RPC_RECONNECT, 0, 0);
}

void CDlgBOINC::LoadExcludeList() {
    for (int i = 0; i < kMaxList; ++i) {
        // Empty keys are skipped, so gaps among the stored keys close up in the list.
        const CString item = theApp.GetProfileString(kSection, ExcludeKey(i), L"");
        if (!item.IsEmpty()) m_list.AddString(item);
    }
    // A list that is empty after loading, including one saved empty, comes back as these two
    // defaults.
    if (m_list.GetCount() == 0) {
        m_list.AddString(L"cuda");
        m_list.AddString(L"__ati");
    }
}

void CDlgBOINC::SaveExcludeList() {
    const int n = m_list.GetCount();
    // All 20 keys are written, blank past the list's end, so removed entries do not return on the
    // next load.
    for (int i = 0; i < kMaxList; ++i) {
        CString item;
        if (i < n) m_list.GetText(i, item);
        theApp.WriteProfileString(kSection, ExcludeKey(i), item);
    }
}

void CDlgBOINC::CopyExcludeList() {
    Cboinc* boinc = theApp.m_pBoinc;
    if (!boinc) return;
    boinc->m_iUserList = 0;
    const int n = m_list.GetCount();
    // At most 100 entries are copied, the size of m_strUserList, and the count is rebuilt from 0
    // each time.
    for (int i = 0; i < n && i < 100; ++i) m_list.GetText(i, boinc->m_strUserList[boinc->m_iUserList++]);
}
