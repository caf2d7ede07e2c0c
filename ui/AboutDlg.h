// The About box: the credits typed out character by character, the version, and link
// labels that open web pages. Modeless; OK and Esc only hide it.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "controls/Label.h"
#include "ui/resource_settings.h"

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX, kTimerId = 2, kTypingPeriod = 50, kIdlePeriod = 2000, kFirstPeriod = 1000 };

    CAboutDlg();
    ~CAboutDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void OnMakerLink();
    void OnTeamLink();

    // The credits: text 208, the people thanked, text 209, the contributors, text 210.
    static CString BuildCredits();

    CString m_strCredits;
    int m_iTyped = 0;
    int m_iCreditsLength = 0;
    CLabel m_labelCredits, m_labelMakerLink, m_labelTeamLink;
    CEdit m_editVersion;
    CStatic m_staticVersion, m_pictureTeam;
    CButton m_buttonOk;
    HICON m_hLinkCursor = nullptr;

    static const wchar_t kMakerAddress[];
    static const wchar_t kTeamAddress[];

protected:
    DECLARE_MESSAGE_MAP()
};
