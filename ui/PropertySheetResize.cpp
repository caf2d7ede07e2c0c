/*
 * Restores the sheet's stored rectangle from the window_position profile group when the sheet is
 * created, and falls back to 50,50 and 400x400 when that rectangle is unusable; SaveWindowPosition
 * writes the normal rectangle back. After OnInitDialog clears m_bNotReady, each WM_SIZE moves the
 * buttons and grows the other children by the change in client size, and WM_SIZING holds a minimum
 * size.
 */
#include "ui/PropertySheetResize.h"

#include "framework/App.h"

namespace {
const wchar_t kSection[] = L"window_position";

// Height of the strip at the top of a window that must lie on a monitor, so the
// window can still be dragged by its caption.
const int kCaptionStrip = 24;
}  // namespace

BEGIN_MESSAGE_MAP(CPropertySheetResize, CPropertySheet)
    ON_WM_SIZE()
    ON_WM_SIZING()
END_MESSAGE_MAP()

CPropertySheetResize::CPropertySheetResize(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {}

CPropertySheetResize::~CPropertySheetResize() = default;

// Example: with one 1920x1080 screen at 0,0, left 1900 fails (it is beyond 1820) and top -150
// fails (it is above -100); a rectangle that passes these tests still needs its top strip on a
// monitor.
bool CPropertySheetResize::PositionUsable(int left, int top, int width, int height) {
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (left < vx - 100 || top < vy - 100) return false;
    if (width < 10 || height < 10) return false;
    if (left > vx + vw - 100 || height > vh - 100) return false;
    // A top edge below every screen would pass the tests above; the caption must be
    // reachable on some monitor.
    if (top > vy + vh - 100) return false;
    RECT caption = {left, top, left + width, top + kCaptionStrip};
    return MonitorFromRect(&caption, MONITOR_DEFAULTTONULL) != nullptr;
}

BOOL CPropertySheetResize::OnInitDialog() {
    BOOL result = CPropertySheet::OnInitDialog();
    CWinApp* app = AfxGetApp();
    // These keys match the ones SaveWindowPosition writes, including main_botton; only left is
    // tested to detect a first start.
    int left = app ? app->GetProfileInt(kSection, L"main_left", kNeverStored) : kNeverStored;
    int top = app ? app->GetProfileInt(kSection, L"main_top", kNeverStored) : kNeverStored;
    int right = app ? app->GetProfileInt(kSection, L"main_right", -1) : -1;
    int bottom = app ? app->GetProfileInt(kSection, L"main_botton", -1) : -1;
    int width = right - left;
    int height = bottom - top;

    if (left == kNeverStored) {
        // First start: the sheet stays where the system put it.
        WINDOWPLACEMENT wp = {};
        GetWindowPlacement(&wp);
        left = wp.rcNormalPosition.left;
        top = wp.rcNormalPosition.top;
        width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
        height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
        // On a first start an unusable system rectangle changes only the size used for the tab
        // control below; the window itself is not moved.
        if (!PositionUsable(left, top, width, height)) width = height = 400;
    } else {
        if (!PositionUsable(left, top, width, height)) {
            left = top = 50;
            width = height = 400;
        }
        // HWND_BOTTOM puts the restored sheet at the bottom of the z order.
        SetWindowPos(HWND_BOTTOM, left, top, width, height, SWP_NOOWNERZORDER);
    }

    // m_rcClient is the base that OnSize measures changes against, so it is set before m_bNotReady
    // is cleared.
    GetClientRect(&m_rcClient);
    m_bNotReady = 0;
    if (CTabCtrl* tab = GetTabControl()) {
        tab->MoveWindow(0, 0, width - 7, height, TRUE);
        tab->RedrawWindow();
    }
    // Leaves page 0 showing after page 1 has been activated once.
    if (GetPageCount() > 1) SetActivePage(1);
    SetActivePage(0);
    if (CTabCtrl* tab = GetTabControl()) {
        RECT item = {};
        tab->GetItemRect(0, &item);
        m_iTabHeight = item.bottom + 10;
    }
    return result;
}

void CPropertySheetResize::SaveWindowPosition() {
    CWinApp* app = AfxGetApp();
    if (!app || !m_hWnd) return;
    // rcNormalPosition is the restored rectangle, so a maximised or minimised sheet still stores
    // its normal place.
    WINDOWPLACEMENT wp = {};
    if (!GetWindowPlacement(&wp)) return;
    app->WriteProfileInt(kSection, L"main_left", wp.rcNormalPosition.left);
    app->WriteProfileInt(kSection, L"main_top", wp.rcNormalPosition.top);
    app->WriteProfileInt(kSection, L"main_right", wp.rcNormalPosition.right);
    app->WriteProfileInt(kSection, L"main_botton", wp.rcNormalPosition.bottom);
}

void CPropertySheetResize::OnSize(UINT type, int cx, int cy) {
    Default();
    if (m_bNotReady) return;
    // Example: a client 600 wide resized to 650 gives dx 50; the buttons move 50 to the right and
    // the other children grow by 50.
    const int dx = cx - (m_rcClient.right - m_rcClient.left);
    const int dy = cy - (m_rcClient.bottom - m_rcClient.top);
    GetClientRect(&m_rcClient);
    LayoutChildren(dx, dy);
    // The position is written later, once the timer has counted these ticks down, not on every
    // size step.
    m_iSavePositionTicks = 10;
}

// Buttons keep their size and move with the lower right corner; the tab control and
// the page windows keep their place and grow.
void CPropertySheetResize::LayoutChildren(int dx, int dy) {
    // 5 is only a first size for the deferred list; a failed DeferWindowPos returns null, which
    // ends the loop and skips EndDeferWindowPos.
    HDWP dwp = BeginDeferWindowPos(5);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child && dwp; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        // Children that answer WM_GETDLGCODE with DLGC_BUTTON count as buttons.
        const bool button = (::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0;
        if (button)
            dwp = DeferWindowPos(dwp, child, nullptr, r.left + dx, r.top + dy, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        else
            dwp = DeferWindowPos(dwp, child, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (dwp) EndDeferWindowPos(dwp);
}

void CPropertySheetResize::OnSizing(UINT side, RECT* r) {
    // Example: dragged to 350 wide, the right edge is set to left + 401; the right and bottom
    // edges are the ones moved, whichever side is being dragged.
    if (r->right - r->left < 400) r->right = r->left + 401;
    if (r->bottom - r->top < 300) r->bottom = r->top + 301;
    Default();
}
