// Dialogs from the program's dialog templates, modal and modeless, and the exchange
// that binds a dialog's controls to its members.
//
// The dialog procedure only starts the object: at WM_INITDIALOG it attaches the object
// (the create parameter) and takes over the window procedure, so every later message
// runs through the message map like any window's, and the default handling is the
// dialog manager's own.
#pragma once

#include "framework/Wnd.h"

// One run of DoDataExchange: to the controls (save false) or from them (save true).
class CDataExchange {
public:
    CDataExchange(CWnd* dlg, bool save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
    // The control; marks the exchange failed when the template lacks it.
    HWND PrepareCtrl(int id);
};

// Binds control id to the object (subclassed, once per dialog window).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// A whole number; text that is not one fails the exchange and keeps value.
void DDX_Text(CDataExchange* dx, int id, int& value);
// A check box: 0 clear, 1 ticked, 2 indeterminate.
void DDX_Check(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Runs the dialog modally: the code given to EndDialog, or -1 when it cannot be shown.
    INT_PTR DoModal();
    // Creates the dialog modeless; false when the template is missing or creation failed.
    bool Create(UINT templateId, CWnd* parent = nullptr);

    virtual BOOL OnInitDialog();
    // OK: takes the values (UpdateData) and ends with IDOK. Cancel ends with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    // Ends a modal dialog with code; a modeless one is hidden (destroy it with DestroyWindow).
    bool EndDialog(int code);
    virtual void DoDataExchange(CDataExchange* dx) {}
    // False when an exchange step failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void GotoDlgCtrl(HWND control) { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, WPARAM(control), TRUE); }
    void NextDlgCtrl() { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, FALSE); }
    void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }

    // A top-level modeless dialog lets the dialog manager handle its keys (Tab, Enter, Esc).
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // Attaches the object and hands it WM_INITDIALOG; the result is OnInitDialog's.
    static INT_PTR StartDialog(CDialog* dlg, HWND hwnd, WPARAM wParam, LPARAM lParam);

private:
    static INT_PTR CALLBACK DlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// The extended dialog of the class library; nothing more is needed of it here.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
};

// A message box owned by the main window (when it belongs to this thread), with the
// program's name as its caption. Returns MessageBoxW's answer.
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK);
