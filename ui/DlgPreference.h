// MINIMAL NEIGHBOUR HEADER: only the Preference page's fields that temperature sensing
// reads. The Preference page itself replaces this file.
#pragma once

#include "core/ZandrelCpuApp.h"
#include "framework/PropertySheet.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgMain.h"

class CDlgPreference : public CPropertyPage {
public:
    CDlgPreference() : CPropertyPage(10105) {}
    BYTE m_bUseNormalTargets = 0;  // 0 while the alternative targets are in force
    int m_iNotIdleCore = 0;        // alternative CPU target; 0 = none
    int m_iNotIdleGpu[8] = {};     // alternative GPU targets
    int m_iNotIdleGpuCount = 0;
    BYTE m_bAdministratorOnly = 0;  // tray's Open, Exit and Update need an administrator

    // Until the page has its Show box: the floating window shows as the profile says
    // (floatingdlg/visible and floatingdlg/now_visible, 1 by default).
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        CDlgFloaterSmall* floater = theApp.m_pDlgMain ? theApp.m_pDlgMain->m_pDlgFloaterSmall : nullptr;
        if (floater && floater->m_hWnd && theApp.GetProfileInt(L"floatingdlg", L"visible", 1) == 1) {
            const bool now = theApp.GetProfileInt(L"floatingdlg", L"now_visible", 1) == 1;
            floater->ShowWindow(now ? SW_SHOWNOACTIVATE : SW_HIDE);
        }
        return TRUE;
    }
};
