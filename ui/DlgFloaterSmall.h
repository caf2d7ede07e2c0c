// The floating window: a small borderless always-on-top strip with every core
// temperature, the graphics cards' temperatures and two bars with the run percentages.
// The Temperature page and the control loop send it their values; it redraws once a
// second. Dragging with the left button moves it; a right click opens its colour dialog.
#pragma once

#include "core/Messages.h"
#include "framework/Dialog.h"
#include "ui/WndFloaterSmall.h"

class CDlgFloaterSmall : public CDialog {
public:
    enum { IDD = 145, kSurfaceId = 1071, kTimerId = 9 };

    CDlgFloaterSmall();
    ~CDlgFloaterSmall() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;

    void OnTimer(UINT_PTR id);
    void OnMouseMove(UINT flags, CPoint pt);
    void OnLButtonDown(UINT flags, CPoint pt) {}
    void OnRButtonDown(UINT flags, CPoint pt);
    void OnDestroy();
    LRESULT OnDutyValues(WPARAM wParam, LPARAM lParam);
    LRESULT OnColorsChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnTemperatures(WPARAM wParam, LPARAM lParam);
    void OnNothing() {}  // Enter and the template's button do not close the window

    // Writes the restored rectangle's left and top edge to floatingdlg/posleft, postop.
    void SavePosition();
    // The two texts of the current values.
    void BuildTexts(CString& cpuText, CString& gpuText) const;

    float m_fTemperature[40];
    BYTE m_bFahrenheit = 0;
    int m_iFontHeight = 19;
    int m_iBarWidth = 9;
    BYTE m_bEndMove = 0;
    BYTE m_bMoveMode = 0;
    CWndFloaterSmall m_wndSurface;
    int m_iLastWidth = 0;
    int m_iCpuDuty = 0;
    int m_iGpuDuty = 0;
    CString m_strCpuText;
    CString m_strGpuText;
    int m_iStillTicks = 0;
    WINDOWPLACEMENT m_wpMove = {};

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ReadDimension();
    void RemoveCaption();
};
