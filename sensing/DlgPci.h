// The PCI diagnostics window: lists the devices with their numbers, names and, with
// Dump ticked, their PCI configuration space.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "sensing/resource_sensing.h"

class CDeviceLocation;

class CDlgPCI : public CDialog {
public:
    enum { IDD = IDD_DLG_PCI };

    CDlgPCI();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnList();

    // The list the window shows; null: SetupAPI and the application object's driver.
    void SetDeviceLocation(CDeviceLocation* location) { m_pLocation = location; }

    CEdit m_editText;
    CButton m_checkShowAll;
    CButton m_checkDump;
    CComboBox m_comboWidth;
    CButton m_buttonList;
    HICON m_hIcon = nullptr;  // loaded by the creator

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDeviceLocation* m_pLocation = nullptr;
};
