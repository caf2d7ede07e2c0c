/*
 * Hides the main window to the notification area after clearing settings/showdlg, so the next
 * start opens hidden too.
 */
#include "core/PageHideCommand.h"

#include "core/ZandrelCpuApp.h"

void HideMainWindowFromPage() {
    theApp.WriteProfileInt(L"settings", L"showdlg", 0);
    if (theApp.m_pMainWnd) theApp.m_pMainWnd->ShowWindow(SW_HIDE);
}
