// The one dialog of the group tool: the listing of every local group with its members,
// a user-name field and the buttons that add the account to the BOINC users' group or
// remove it. Exit, Esc, Enter or the close box end the dialog and the program.
#pragma once

#include "enlister/GroupCalls.h"
#include "enlister/resource.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"

class CEnlisterDlg : public CDialogEx {
public:
    enum { IDD = IDD_ENLISTER_DIALOG };

    explicit CEnlisterDlg(const GroupApi& api = SystemGroupApi(), CWnd* parent = nullptr);
    ~CEnlisterDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnAddUser();
    void OnRemoveUser();
    void OnListUsers();
    void OnPaint();
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);

    CEdit m_editOutput;
    CEdit m_editUserName;
    HICON m_hIcon = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    const GroupApi& m_api;
};
