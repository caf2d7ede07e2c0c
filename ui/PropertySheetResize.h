// A modeless property sheet that can be sized and that keeps its position in the
// profile group window_position.
#pragma once

#include "framework/PropertySheet.h"

class CPropertySheetResize : public CPropertySheet {
public:
    explicit CPropertySheetResize(const wchar_t* caption = nullptr, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheetResize() override;

    // Restores the stored position and lays out the tab control.
    BOOL OnInitDialog() override;
    // Writes the restored (normal) window rectangle to the profile.
    void SaveWindowPosition();

    // The stored rectangle may be used: on the virtual screen, big enough and with its
    // caption on some monitor.
    static bool PositionUsable(int left, int top, int width, int height);

    // Marks a position that was never stored.
    static const int kNeverStored = -123456789;

    int m_bNotReady = 1;       // until the end of OnInitDialog: size and move change nothing
    RECT m_rcClient = {};      // client rectangle of the last layout
    int m_iSavePositionTicks = 0;  // timer ticks to the next position save; negative = idle
    int m_iTabHeight = 0;      // bottom of the first tab + 10; pages subtract it

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnSizing(UINT side, RECT* r);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutChildren(int dx, int dy);
};
