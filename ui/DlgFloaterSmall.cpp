/*
 * Runs the small always-on-top floating window that shows core and GPU temperatures and duty
 * values. Other code feeds it through messages: UWM_FLOATER_TEMPERATURES copies a temperature
 * array, UWM_FLOATER_VALUES stores the two duty values, and UWM_FLOATER_COLORS_CHANGED rereads the
 * size and colours. A one-second timer turns the stored values into texts, resizes the window to
 * fit and repaints the drawing surface. Dragging with the left button adds a caption to move the
 * window by; the move ends when the mouse moves without the button or after five ticks without a
 * position change, and the position is then saved to the profile.
 */
#include "ui/DlgFloaterSmall.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "ui/DlgColorFloater.h"
#include "ui/FloaterColors.h"
#include "ui/FloaterTexts.h"

namespace {

const wchar_t* const kSection = L"floatingdlg";
const UINT kTemplateButton = 1073;

// The caption on or off; the frame is computed again, the window stays where it is.
void SetCaption(CWnd& wnd, bool on) {
    // SWP_FRAMECHANGED makes the system recompute the non-client area after the style change.
    const UINT frame = SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (on) wnd.ModifyStyle(0, WS_CAPTION, frame);
    else wnd.ModifyStyle(WS_CAPTION, 0, frame);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgFloaterSmall, CDialog)
    ON_WM_TIMER()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_DESTROY()
    ON_MESSAGE(UWM_FLOATER_VALUES, &CDlgFloaterSmall::OnDutyValues)
    ON_MESSAGE(UWM_FLOATER_COLORS_CHANGED, &CDlgFloaterSmall::OnColorsChanged)
    ON_COMMAND(IDOK, &CDlgFloaterSmall::OnNothing)
    ON_COMMAND(kTemplateButton, &CDlgFloaterSmall::OnNothing)
    ON_MESSAGE(UWM_FLOATER_TEMPERATURES, &CDlgFloaterSmall::OnTemperatures)
END_MESSAGE_MAP()

CDlgFloaterSmall::CDlgFloaterSmall() : CDialog(IDD) {
    // -1 marks every temperature slot as not yet received.
    for (float& t : m_fTemperature) t = -1;
    m_bFahrenheit = 0;
}

CDlgFloaterSmall::~CDlgFloaterSmall() {
    if (m_hWnd) DestroyWindow();
}

void CDlgFloaterSmall::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kSurfaceId, m_wndSurface);
}

BOOL CDlgFloaterSmall::PreTranslateMessage(MSG* msg) {
    // Esc would end a dialog; this window stays.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDlgFloaterSmall::ReadDimension() {
    // The stored size step defaults to 4 here; the font height and bar width are derived from it.
    const int dimension = theApp.GetProfileInt(kSection, L"dimension", 4);
    m_iFontHeight = FloaterFontHeight(dimension);
    m_iBarWidth = FloaterBarWidth(m_iFontHeight);
}

BOOL CDlgFloaterSmall::OnInitDialog() {
    // The caption is removed before the base initialisation; it returns only while the window is
    // dragged.
    ModifyStyle(WS_CAPTION, 0);
    CDialog::OnInitDialog();
    SetWindowText(L"\u21c4 \u21c5 Move");
    ReadDimension();
    m_wndSurface.SetValues(L"Init.....", L"Init.......", m_iFontHeight, m_iBarWidth);

    const POINT at = FloaterStartPosition(theApp.GetProfileInt(kSection, L"posleft", 100),
                                          theApp.GetProfileInt(kSection, L"postop", 100),
                                          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // The first tick gives the window its size and puts it on top.
    SetWindowPos(HWND_BOTTOM, at.x, at.y, 0, 0, SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    SetTimer(kTimerId, 1000);
    m_iLastWidth = 0;
    m_iCpuDuty = 0;
    m_iGpuDuty = 0;
    m_bEndMove = 0;
    m_bMoveMode = 0;
    return TRUE;
}

void CDlgFloaterSmall::BuildTexts(CString& cpuText, CString& gpuText) const {
    cpuText = FloaterCoreText(m_fTemperature, m_bFahrenheit != 0);
    // Slots 0 to 31 hold core temperatures, and the slots from 32 on hold the GPU ones.
    gpuText = FloaterGpuText(m_fTemperature + 32, m_bFahrenheit != 0);
}

void CDlgFloaterSmall::RemoveCaption() { SetCaption(*this, false); }

void CDlgFloaterSmall::OnTimer(UINT_PTR) {
    BuildTexts(m_strCpuText, m_strGpuText);
    // Copied before this tick's SetValues call.
    const SIZE text = m_wndSurface.m_sizeText;
    m_wndSurface.SetValues(m_strCpuText, m_strGpuText, m_iFontHeight, m_iBarWidth);
    // For example, text of 80×14 with a bar width of 6 gives w = 80 + 22 = 102 and h = 18; the
    // window becomes 102×16 and the surface 102×18.
    int w = text.cx + 2 * (m_iBarWidth + 5);
    int h = text.cy + 4;

    if (m_bMoveMode) {
        WINDOWPLACEMENT wp = {};
        GetWindowPlacement(&wp);
        if (wp.rcNormalPosition.left != m_wpMove.rcNormalPosition.left ||
            wp.rcNormalPosition.top != m_wpMove.rcNormalPosition.top) {
            m_wpMove = wp;
            m_iStillTicks = 0;
        } else if (++m_iStillTicks > 4) {
            // Five still ticks end the move.
            RemoveCaption();
            m_bEndMove = 1;
            m_bMoveMode = 0;
            SavePosition();
        }
    }
    // A very narrow text gets a larger box: w 40 becomes 90, and h grows by 20.
    if (w < 50) {
        w += 50;
        h += 20;
    }
    // While moving, 50 extra pixels of height make room for the caption.
    if (m_bMoveMode) h += 50;
    // The window is resized only when the width changes, during a move or at its end, so steady
    // ticks leave the size alone.
    if (w != m_iLastWidth || m_bMoveMode || m_bEndMove) {
        if (w < 20) w = 20;
        m_iLastWidth = w;
        SetWindowPos(nullptr, 0, 0, w, h - 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Invalidate(TRUE);
        if (m_wndSurface.m_hWnd) m_wndSurface.SetWindowPos(nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_wndSurface.SetValues(m_strCpuText, m_strGpuText, m_iFontHeight, m_iBarWidth);
    m_wndSurface.SetDuty(m_iCpuDuty, m_iGpuDuty);
    if (m_wndSurface.m_hWnd) m_wndSurface.Invalidate(FALSE);
    // Reasserted on each tick so the window stays above other windows.
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A move ended by the mouse handler is finished here: the caption is removed and the position
    // saved.
    if (m_bEndMove) {
        RemoveCaption();
        SavePosition();
        m_bEndMove = 0;
    }
}

void CDlgFloaterSmall::OnMouseMove(UINT flags, CPoint) {
    // The first move event with the left button held starts move mode and hides the colour dialog;
    // later ones return early.
    if (flags & MK_LBUTTON) {
        if (m_bMoveMode) return;
        // The caption is what the user drags the window by.
        SetCaption(*this, true);
        if (theApp.m_pDlgColorFloater && theApp.m_pDlgColorFloater->m_hWnd)
            theApp.m_pDlgColorFloater->ShowWindow(SW_HIDE);
        GetWindowPlacement(&m_wpMove);
        m_iStillTicks = 0;
        m_bMoveMode = 1;
    } else if (m_bMoveMode) {
        m_bEndMove = 1;
        m_bMoveMode = 0;
    }
}

void CDlgFloaterSmall::OnRButtonDown(UINT, CPoint) {
    RemoveCaption();
    CDlgColorFloater* colors = theApp.m_pDlgColorFloater;
    if (!colors || !colors->m_hWnd) return;
    RECT r;
    GetWindowRect(&r);
    RECT place;
    // Places the colour dialog beside the floater: to its left when the right edge is beyond x
    // 600, and above it when the top is below y 650. For example, a top of 700 gives a box from y
    // 50 to 650.
    if (r.right > 600) {
        place.left = r.left - 100;
        place.right = r.right;
    } else {
        place.left = r.left;
        place.right = r.right + 100;
    }
    if (r.top > 650) {
        place.top = r.top - 650;
        place.bottom = r.top - 50;
    } else {
        place.top = r.top + 100;
        place.bottom = r.bottom + 700;
    }
    colors->MoveWindow(place);
    colors->ShowWindow(SW_SHOW);
}

void CDlgFloaterSmall::OnDestroy() {
    SavePosition();
    Default();
}

// Saves the top-left corner of the restored position, which the next OnInitDialog reads back
// through FloaterStartPosition.
void CDlgFloaterSmall::SavePosition() {
    if (!m_hWnd) return;
    WINDOWPLACEMENT wp = {};
    GetWindowPlacement(&wp);
    theApp.WriteProfileInt(kSection, L"posleft", wp.rcNormalPosition.left);
    theApp.WriteProfileInt(kSection, L"postop", wp.rcNormalPosition.top);
}

LRESULT CDlgFloaterSmall::OnDutyValues(WPARAM wParam, LPARAM lParam) {
    m_iCpuDuty = int(wParam);
    m_iGpuDuty = int(lParam);
    return 0;
}

// The size is reread because the colour dialog also stores it; without a surface window, the
// colours are loaded directly.
LRESULT CDlgFloaterSmall::OnColorsChanged(WPARAM wParam, LPARAM lParam) {
    ReadDimension();
    if (m_wndSurface.m_hWnd) m_wndSurface.SendMessage(UWM_FLOATER_COLORS_CHANGED, wParam, lParam);
    else m_wndSurface.LoadColors();
    return 0;
}

LRESULT CDlgFloaterSmall::OnTemperatures(WPARAM wParam, LPARAM) {
    const TemperatureArray* array = reinterpret_cast<const TemperatureArray*>(wParam);
    if (!array) return 0;
    // The whole array is copied at once, so later ticks read only this window's copy.
    memcpy(m_fTemperature, array->m_fTemperature, sizeof(m_fTemperature));
    m_bFahrenheit = array->m_bFahrenheit;
    return 0;
}
