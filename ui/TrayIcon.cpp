/*
 * Draws the tray icon's duty bars onto a freshly loaded copy of the background bitmap and builds
 * an icon from it. It also gives CTrayShell's default shell calls: the popup menu at the cursor,
 * the administrator check and prompt, and a refusal message box.
 */
#include "ui/TrayIcon.h"

#include "core/ZandrelCpuApp.h"
#include "framework/Dialog.h"

namespace {

COLORREF BarColor(int percentage) { return percentage == 100 ? RGB(0, 255, 0) : RGB(25, 25, 255); }

}  // namespace

HICON CreateDutyTrayIcon(int cpu, int gpu) {
    HBITMAP bitmap = LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDB_TRAY_BARS));
    if (!bitmap) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);

    HBRUSH cpuBrush = CreateSolidBrush(BarColor(cpu));
    HBRUSH gpuBrush = CreateSolidBrush(BarColor(gpu));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    // Bar widths map 0-100 onto 32 pixels with integer division: cpu 50 gives 16 pixels, and cpu 3
    // gives 0 pixels.
    const RECT cpuBar = {0, 0, cpu * 32 / 100, 12};
    FillRect(dc, &cpuBar, cpuBrush);
    if (gpu >= 0) {
        const RECT gpuBar = {0, 22, gpu * 32 / 100, 32};
        FillRect(dc, &gpuBar, gpuBrush);
    } else {
        const RECT band = {0, 22, 32, 32};
        FillRect(dc, &band, black);
    }
    SelectObject(dc, old);

    // The drawn picture serves as colour bitmap and mask alike.
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = bitmap;
    info.hbmColor = bitmap;
    HICON icon = CreateIconIndirect(&info);

    DeleteObject(cpuBrush);
    DeleteObject(gpuBrush);
    DeleteObject(black);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return icon;
}

UINT CTrayShell::TrackMenu(HMENU menu, HWND owner) {
    POINT at = {};
    GetCursorPos(&at);
    SetForegroundWindow(owner);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND to the
    // owner.
    return UINT(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
}

// Only a result of exactly 1 counts as administrator.
bool CTrayShell::IsAdministrator() { return IsUserAdministrator() == 1; }

bool CTrayShell::PromptAdminCredentials() { return theApp.PromptAdminCredentials(); }

void CTrayShell::ShowRefusal(const wchar_t* text) { AfxMessageBox(text, MB_OK); }
