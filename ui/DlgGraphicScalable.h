// The two free-standing, resizable graph windows: each its own graph view with a time
// span, scroll-back sliders, a day up-down control, and a check box and swatch per series.
#pragma once

#include "framework/afx.h"
#include "ui/WndColor.h"
#include "ui/WndGraphicScalable.h"

class CDlgGraphicScalable : public CDialog {
public:
    enum { kTimerId = 5, kSeries = 44 };

    // instance 1 (template 10110, groups "graphic", "position") or 2 (10112, "...2").
    explicit CDlgGraphicScalable(int instance = 1);
    ~CDlgGraphicScalable() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // Writes the restored rectangle to the position group (at exit).
    void SavePosition();
    void LayoutGraph(int cx, int cy);

    void OnTimer(UINT_PTR id);
    void OnSize(UINT type, int cx, int cy);
    void OnSizing(UINT side, RECT* r);
    void OnLButtonDblClk(UINT flags, CPoint pt);
    void OnTimeSpanChanged();
    void OnSeriesBoxClicked(int series);
    void OnColors();
    void OnDayDeltaPos(NMHDR* nm, LRESULT* result);
    LRESULT OnGraphSample(WPARAM wParam, LPARAM lParam);
    LRESULT OnHistoryDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnGraphColorsChanged(WPARAM wParam, LPARAM lParam);
    // The scroll-back offset in samples from the sliders and the day offset.
    int ScrollOffset() const;

    static int CheckBoxId(int series);
    static int SwatchId(int series);

    HICON m_hIcon = nullptr;
    CBitmap m_bitmapColors;
    CButton m_buttonColors;
    int m_iInstance;
    CString m_strGroupGraphic, m_strGroupPosition;
    CWndGraphicScalable m_wndGraph;
    CComboBox m_comboTime;
    CSliderCtrl m_sliderCoarse, m_sliderFine;
    int m_iDayOffset = 0;
    bool m_bSeriesSeen[kSeries] = {};
    int m_iGraphLeft = -1, m_iGraphTop = 0;
    bool m_bFullGraph = false;
    int m_iClientWidth = 0, m_iClientHeight = 0;
    CButton m_buttonSeries[kSeries];
    CWndColor m_wndSwatch[kSeries];
    bool m_bSeriesVisible[kSeries] = {};
    bool m_bColorsChanged = false;
    bool m_bResized = false;
    int m_iResizeTicks = 0;
    int m_iTicks = 0;

private:
    void OnSeriesCommand(UINT id);
    void ShowControls(bool show);
    DECLARE_MESSAGE_MAP()
};
