// The notification-area icon's picture and the shell calls of the tray. The calls go
// through CTrayShell, so that tests can make the shell refuse an icon, pick a menu
// entry without a mouse and answer the administrator check.
#pragma once

#include "framework/afx.h"

#include <shellapi.h>

#define IDB_TRAY_BARS 143  // background of the bar icon, 32 x 32, 16 colours

// A new 32 x 32 icon: the CPU run percentage as a bar over rows 0-11, the GPU one over
// rows 22-31 (a black band when gpu is negative: no GPU). Green at exactly 100, blue
// below. Null when the background bitmap cannot be loaded. The caller owns the icon.
HICON CreateDutyTrayIcon(int cpu, int gpu);

class CTrayShell {
public:
    virtual ~CTrayShell() = default;
    virtual BOOL Notify(DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); }
    // Shows the menu at the cursor and returns the chosen id, 0 when dismissed.
    virtual UINT TrackMenu(HMENU menu, HWND owner);
    virtual bool IsAdministrator();
    virtual bool PromptAdminCredentials();
    // The administrator-only option refused an action.
    virtual void ShowRefusal(const wchar_t* text);
};

// The windows behind the About and Update entries; tests point them at recorders.
// A null hook leaves the menu entry without effect.
extern void (*g_pfnTrayShowAbout)();     // create the About box once, then show it
extern INT_PTR (*g_pfnTrayRunUpdate)();  // run the update dialog modally
