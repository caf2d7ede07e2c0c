// The update dialog: asks the update server for the newest version on request, says
// how it compares with this program's and offers the installer's download link. It
// closes by itself after 60 seconds unless a check was started.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "ui/resource_settings.h"

class CDlgUpdate : public CDialog {
public:
    enum { IDD = IDD_DLG_UPDATE, kTimerId = 15, kTimeout = 60000 };

    CDlgUpdate();
    ~CDlgUpdate() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnTimer(UINT_PTR id);
    void OnCheckForUpdate();
    void OnUpdate();

    // The text the output shows after a check, from this program's version and the
    // check's outcome (newVersion empty when the check failed).
    static CString ResultText(bool succeeded, const CString& ownVersion, const CString& newVersion);

    CEdit m_editOutput;
    CButton m_buttonUpdate, m_buttonCheck, m_buttonOk;
    CString m_strVersion;
    CString m_strLink;
    HICON m_hIcon = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};
