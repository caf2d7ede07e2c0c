// The Expert page: a manual junction maximum, the temperature offset, the GPU regulator
// gain, the rebuild interval, the history options, a recalibration and the PCI window.
// Every change is stored at once; the history options and the recalibration restart.
#pragma once

#include "framework/PropertySheet.h"
#include "ui/resource_settings.h"

class CDlgExpert : public CPropertyPage {
public:
    enum { IDD = IDD_DLG_EXPERT, kTjMin = 70, kTjMax = 120, kRebuildMin = 10, kRebuildMax = 300, kRebuildDefault = 60 };

    CDlgExpert();
    ~CDlgExpert() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void OnDestroy();
    void OnSetTjMax();
    void OnDefaultTjMax();
    void OnPciScan();
    void OnNoAutoRebuild();
    void OnGpuDesktop();
    void OnGpuNormal();
    void OnGpuLaptop();
    void OnRebuildChanged();
    void OnRecalibrate();
    void OnOffsetChanged();
    void OnGraphicDays();
    void OnGraphicDaysDisk();

    // Numbers as the page reads them: at most three characters, decimal, up to the
    // first non-digit; 0 when none.
    static int ReadNumber(const CString& text);

    // Message boxes (text, MB_ flags); the default is AfxMessageBox.
    int (*m_pfnMessageBox)(const wchar_t* text, UINT type);

    // Degrees the temperature store adds to every processor reading (profile
    // correction/temperature_offset).
    int m_iTemperatureOffset = 0;

    CEdit m_editTjMax, m_editTjMaxEntry, m_editOffset, m_editRebuild;
    CButton m_radioDesktop, m_radioNormal, m_radioLaptop, m_checkNoAutoRebuild, m_checkDaysDisk;
    CComboBox m_comboDays;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void SetGain(int setting);
    void ShowDegrees(int id, int value);
    void RestartOnThisPage();
    bool OffsetKeyExists() const;
};
