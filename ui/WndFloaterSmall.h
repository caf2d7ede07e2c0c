// The drawing surface of the floating window: the core and graphics-card temperature
// texts and two vertical bars with the CPU and GPU run percentages, in the user's colours.
#pragma once

#include "core/Messages.h"
#include "framework/Wnd.h"
#include "ui/FloaterColors.h"

class CWndFloaterSmall : public CWnd {
public:
    CWndFloaterSmall() { LoadColors(); }

    void LoadColors() { m_colors.Load(); }
    void SetValues(const CString& cpuText, const CString& gpuText, int fontHeight, int barWidth);
    void SetDuty(int cpu, int gpu) {
        m_iCpuDuty = cpu;
        m_iGpuDuty = gpu;
    }
    // Draws the whole client area of width x height into dc.
    void Draw(CDC& dc, const RECT& client);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }  // the paint covers everything
    LRESULT OnColorsChanged(WPARAM wParam, LPARAM lParam);

    int m_iFontHeight = 19;
    int m_iBarWidth = 9;
    CString m_strCpuText;
    CString m_strGpuText;
    int m_iCpuDuty = 0;
    int m_iGpuDuty = 0;
    SIZE m_sizeText = {0, 0};  // both texts as measured by the last paint
    FloaterColors m_colors;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DrawBar(CDC& dc, const RECT& client, int left, int percentage, COLORREF outer, COLORREF inner);
};
