// A static text control that draws itself: colours, a two-colour gradient, font
// attributes, a shadow, rotated text, blinking and a link mode.
#pragma once

#include "framework/afx.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

namespace kvlabel {

// One band of a horizontal gradient: [left, right) over the full height.
struct GradientBand {
    int left;
    int right;
    COLORREF color;
};
enum { kMaxGradientBands = 100 };

// Splits [left, right) into at most 100 bands stepping from one colour to the other;
// returns the number of bands written into bands.
int ComputeGradient(int left, int right, COLORREF from, COLORREF to, GradientBand bands[kMaxGradientBands]);

// The DrawText format of a label of this style and text.
UINT TextFormat(DWORD style, const wchar_t* text);

}  // namespace kvlabel

class CLabel : public CStatic {
public:
    CLabel();
    ~CLabel() override;

    virtual CLabel& ChangeBackground(COLORREF color, COLORREF gradientColor = 0, BOOL gradient = FALSE);
    virtual CLabel& ChangeTextColor(COLORREF color);
    virtual CLabel& ChangeText(const wchar_t* text);
    virtual CLabel& ChangeBold(BOOL bold);
    virtual CLabel& ChangeFontFace(const wchar_t* face, BYTE charSet = ANSI_CHARSET);
    virtual CLabel& ChangeUnderline(BOOL underline);
    virtual CLabel& ChangeItalic(BOOL italic);
    virtual CLabel& ChangePointSize(int points);
    virtual CLabel& ChangeSunken(BOOL sunken);
    virtual CLabel& ChangeBorder(BOOL border);
    virtual CLabel& ChangeTransparent(BOOL transparent);
    virtual CLabel& BlinkText(BOOL blink);
    virtual CLabel& BlinkBackground(BOOL blink);
    virtual CLabel& ChangeLinkMode(BOOL link, int value = 0);
    virtual CLabel& ChangeCursor(HCURSOR cursor);
    virtual CLabel& ChangeShadow(BOOL shadow, BOOL down = TRUE);
    virtual CLabel& ChangeAngle(int degrees, BOOL rotate);
    virtual CLabel& ChangeShadowColor(COLORREF color);
    virtual CLabel& ChangeLogFont(const LOGFONTW& logFont);
    virtual CLabel& ChangeLinkMode2(BOOL link, int value = 0);
    virtual CLabel& ChangeLinkText(const wchar_t* text);

    // Attaches to a static control of a dialog and takes over its font.
    bool SubclassDlgItem(UINT id, CWnd* parent);
    bool SubclassWindow(HWND hwnd);

    COLORREF m_colText;
    COLORREF m_colShadow = RGB(255, 255, 255);
    CBrush m_hbrDefault;
    CBrush m_hbrBack;
    LOGFONTW m_logFont = {};
    CFont m_font;
    int m_iBlinkPhase = 0;
    int m_bBlinkTimer = 0;
    int m_iLinkMode = 0;
    int m_bTransparent = 0;
    int m_bShadow = 0;
    int m_iLinkValue = 0;
    int m_bRotated = 0;
    int m_iBlinkMode = 0;
    HCURSOR m_hCursor = nullptr;
    int m_bShadowDown = 1;
    int m_bGradient = 0;
    COLORREF m_colGradient = 0;
    COLORREF m_colBack = 0;
    CString m_strLinkText;

    enum { kBlinkTimer = 1, kBlinkPeriod = 500 };

protected:
    virtual void PreSubclassWindow();

    void OnTimer(UINT_PTR id);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnSysColorChange();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    void Redraw();
    void RebuildFont();
    // The control's font, when the label was attached without PreSubclassWindow.
    void EnsureFont();
    void KillBlinkTimer();
    void DrawLabel(CDC& dc, const CRect& client, const CString& text);
    void FillGradient(CDC& dc, const CRect& r);
};
