// The graph colour dialog: the colour of each of the 44 graph series, kept in the
// profile group "color", one button and one swatch per series.
#pragma once

#include "framework/afx.h"
#include "ui/WndColor.h"

class CDlgColor : public CDialog {
public:
    enum { IDD = 152, kTimerId = 11, kSeries = 44 };

    CDlgColor();
    ~CDlgColor() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void OnTimer(UINT_PTR id);
    // A series button: the system colour picker for that series.
    void OnPickColor(int series);

    // Profile key, default colour and control ids of series s.
    static const wchar_t* ColorKey(int s);
    static COLORREF DefaultColor(int s);
    static int ButtonId(int s);
    static int SwatchId(int s);
    // The series of a button id, or -1.
    static int SeriesOfButton(int id);

    HICON m_hIcon = nullptr;
    CWndColor m_wndSwatch[kSeries];
    COLORREF m_colorGraph[kSeries];
    CButton m_buttonSeries[kSeries];
    CButton m_buttonOk;
    bool m_bColorsChanged = false;

protected:
    // Opens the picker with color preselected; true and the choice when the user confirms.
    virtual bool PickColor(COLORREF& color);

private:
    void OnSeriesButton(UINT id);
    DECLARE_MESSAGE_MAP()
};

// The caption of a series' button or check box, from group GroupDialogColor.
CString SeriesCaption(int series);

// The graph colour table by series number: the dialog's, or the defaults while there is none.
const COLORREF* GraphColors();
