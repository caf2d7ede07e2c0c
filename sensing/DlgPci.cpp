/*
 * Runs the PCI diagnostics dialog. OnInitDialog sets the translated texts and the width choices.
 * The List button gathers the two check boxes and the width into one ListDevices call, and the
 * resulting text replaces the edit box contents.
 */
#include "sensing/DlgPci.h"

#include "core/Translation.h"
#include "sensing/DeviceLocation.h"

BEGIN_MESSAGE_MAP(CDlgPCI, CDialog)
    ON_BN_CLICKED(IDC_PCI_LIST, &CDlgPCI::OnList)
END_MESSAGE_MAP()

CDlgPCI::CDlgPCI() : CDialog(IDD_DLG_PCI) {}

void CDlgPCI::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PCI_TEXT, m_editText);
    DDX_Control(dx, IDC_PCI_SHOW_ALL, m_checkShowAll);
    DDX_Control(dx, IDC_PCI_DUMP, m_checkDump);
    DDX_Control(dx, IDC_PCI_WIDTH, m_comboWidth);
    DDX_Control(dx, IDC_PCI_LIST, m_buttonList);
}

BOOL CDlgPCI::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(TranslatedText(TEXT_DIALOG_PCI_TITLE));
    SetDlgItemText(IDC_PCI_SHOW_ALL, TranslatedText(TEXT_DIALOG_PCI_SHOW_ALL));
    SetDlgItemText(IDC_PCI_DUMP, TranslatedText(TEXT_DIALOG_PCI_DUMP));
    SetDlgItemText(IDC_PCI_LIST, TranslatedText(TEXT_DIALOG_PCI_LIST));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_checkDump.SetCheck(BST_CHECKED);
    // The widths are fixed texts, not translated; the second keeps its trailing blank.
    m_comboWidth.ResetContent();
    for (const wchar_t* item : {L"1 Byte", L"2 Bytes ", L"4 Bytes"}) m_comboWidth.AddString(item);
    // Index 2, four bytes, is the default width.
    m_comboWidth.SetCurSel(2);
    return TRUE;
}

void CDlgPCI::OnList() {
    const bool showAll = m_checkShowAll.GetCheck() == BST_CHECKED;
    const bool dump = m_checkDump.GetCheck() == BST_CHECKED;
    const int item = m_comboWidth.GetCurSel();
    // List index 0 gives 1 byte and 1 gives 2; anything else, including no selection, gives 4.
    const int width = item == 0 ? 1 : item == 1 ? 2 : 4;
    CString text;
    if (m_pLocation) {
        m_pLocation->ListDevices(text, showAll, dump, width);
    } else {
        // Without an injected list, a temporary one using SetupAPI and the application's driver
        // client serves this single click.
        CDeviceLocation location;
        location.ListDevices(text, showAll, dump, width);
    }
    m_editText.SetWindowText(text);
}
