// The floating window's colour dialog: eight colour buttons with their swatches, a
// button for the default colours and a slider for the size step. Every change is
// stored at once and announced to the floating window.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "ui/FloaterColors.h"
#include "ui/WndColor.h"

class CDlgColorFloater : public CDialog {
public:
    enum {
        IDD = 146,
        kDefaultButton = 1206,
        kSlider = 1225,
        kSizeText = 1048,
        kSizeLabel = 1227,
    };
    // The colour buttons in the order of the colours (background first).
    static const int kColorButton[FLOATER_COLOR_COUNT];
    static const int kSwatch[FLOATER_COLOR_COUNT];

    CDlgColorFloater() : CDialog(IDD) {}

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void OnDefaults();
    void OnColorButton(UINT id);
    // One of the eight colour buttons: the system colour dialog, then store and tell.
    void OnPickColor(FloaterColor which);
    // The system colour dialog, preset to color; false on Cancel.
    virtual bool PickColor(COLORREF& color);

    FloaterColors m_colors;
    int m_iDimension = 0;
    CWndColor m_swatch[FLOATER_COLOR_COUNT];
    CSliderCtrl m_slider;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void RefreshSwatches();
    void TellFloater();
};
