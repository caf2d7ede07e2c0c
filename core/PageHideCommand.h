// Command 7 of the main window's pages: hides the main window to the notification area,
// and the next start begins hidden too, as after the close box.
#pragma once

#include "framework/Wnd.h"

enum { ID_PAGE_HIDE = 7 };

// Stores settings/showdlg = 0 and hides the main window.
void HideMainWindowFromPage();

// The pages' one map entry for it.
#define ON_PAGE_HIDE_COMMAND()                                                                  \
    if (message == WM_COMMAND && LOWORD(wParam) == UINT(ID_PAGE_HIDE) && HIWORD(wParam) <= 1) { \
        HideMainWindowFromPage();                                                              \
        result = 0;                                                                            \
        return true;                                                                           \
    }
