// MINIMAL NEIGHBOUR HEADER: only the Preference page's fields that temperature sensing
// reads. The Preference page itself replaces this file.
#pragma once

#include "framework/PropertySheet.h"

class CDlgPreference : public CPropertyPage {
public:
    CDlgPreference() : CPropertyPage(10105) {}
    BYTE m_bUseNormalTargets = 0;  // 0 while the alternative targets are in force
    int m_iNotIdleCore = 0;        // alternative CPU target; 0 = none
    int m_iNotIdleGpu[8] = {};     // alternative GPU targets
    int m_iNotIdleGpuCount = 0;
    BYTE m_bAdministratorOnly = 0;  // tray's Open, Exit and Update need an administrator
};
