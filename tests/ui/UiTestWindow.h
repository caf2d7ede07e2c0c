// A visible top-level window for the control tests, and pixel helpers.
#pragma once

#include "framework/afx.h"
#include "framework/Controls.h"

#include <cstdlib>
#include <functional>

namespace kvuitest {

// Hands WM_DRAWITEM to the control that asked for it, as the owning pages do.
class OwnerWindow : public CWnd {
public:
    std::function<void(DRAWITEMSTRUCT*)> drawItem;

    bool Create(int cx = 480, int cy = 320) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        return CreateEx(0, nullptr, L"kv ui test", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr);
    }
    void OnDrawItem(int id, DRAWITEMSTRUCT* dis) {
        if (drawItem) drawItem(dis);
    }
    DECLARE_MESSAGE_MAP()
};

// One owner window for the whole test program: showing and destroying top-level
// windows under Wine costs seconds each. Tests put their controls in it and remove them.
OwnerWindow& SharedOwner();

// Lets every pending paint run.
inline void Pump(HWND hwnd) {
    if (hwnd) ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG msg;
    for (int i = 0; i < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

inline COLORREF PixelOf(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

// Number of pixels in r (client coordinates of hwnd) for which test holds.
inline int CountPixels(HWND hwnd, const RECT& r, const std::function<bool(COLORREF)>& test) {
    HDC dc = GetDC(hwnd);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (test(GetPixel(dc, x, y))) ++n;
    ReleaseDC(hwnd, dc);
    return n;
}

// With KV_HOLD_WINDOWS=<seconds> the window stays up for a screenshot.
inline void HoldForLook(HWND hwnd) {
    const char* hold = getenv("KV_HOLD_WINDOWS");
    if (!hold) return;
    DWORD end = GetTickCount() + DWORD(atoi(hold)) * 1000;
    while (GetTickCount() < end) {
        Pump(nullptr);
        Sleep(20);
    }
    (void)hwnd;
}

}  // namespace kvuitest
