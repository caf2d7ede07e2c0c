// The main window's notification-area icon: its picture and tip, its re-add after the
// shell lost it, the tray menu and the commands the menu posts.
#include "ui/DlgMain.h"

#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/DlgPrograms.h"
#include "throttle/resource_throttle.h"
#include "ui/AboutDlg.h"
#include "ui/DlgUpdate.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgPreference.h"

#include <cstddef>

namespace {

// The record without the balloon icon's handle, as the older shells know it.
const DWORD kTrayRecordSize = DWORD(offsetof(NOTIFYICONDATAW, hBalloonIcon));

// Loads the plain 16 by 16 picture as a new handle on each call; callers store it in
// m_nidTray.hIcon after destroying the handle held there.
HICON LoadPlainTrayIcon() {
    return HICON(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(CDlgMain::kTrayIconId), IMAGE_ICON, 16, 16,
                            LR_DEFAULTCOLOR));
}

// The application's About box, modeless from its template, created at its first showing.
void ShowAppAbout() {
    CAboutDlg* about = theApp.m_pAboutDlg;
    if (!about) return;
    if (!about->m_hWnd && !about->Create(CAboutDlg::IDD)) return;
    about->ShowWindow(SW_SHOW);
    about->SetForegroundWindow();
}

INT_PTR RunAppUpdate() { return theApp.m_pDlgUpdate ? theApp.m_pDlgUpdate->DoModal() : INT_PTR(-1); }

}  // namespace

// The tray's About and Update entries call through these pointers, so other functions can be put
// in their place; a null pointer makes the entry do nothing.
void (*g_pfnTrayShowAbout)() = &ShowAppAbout;
INT_PTR (*g_pfnTrayRunUpdate)() = &RunAppUpdate;

UINT CDlgMain::TaskbarCreatedMessage() {
    // Registered on the first call and kept in a function-local static; the message map and the
    // filter both take it from here.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

CTrayShell* CDlgMain::s_pDefaultTrayShell = nullptr;

// Picks the shell in this order: this window's own m_pTrayShell, then the shared
// s_pDefaultTrayShell, then one real shell kept for the whole process.
CTrayShell& CDlgMain::Shell() {
    static CTrayShell real;
    if (m_pTrayShell) return *m_pTrayShell;
    return s_pDefaultTrayShell ? *s_pDefaultTrayShell : real;
}

void CDlgMain::SetUpTrayPresets() {
    // All three slots are cleared first, so a preset removed from the settings file drops out of
    // the menu when this runs again.
    for (TrayPreset& p : m_TrayPreset) p = TrayPreset();
    const CXml* settings = theApp.m_pSettings;
    if (settings) {
        const GpuPreset* sources[3] = {&settings->m_presetHigh, &settings->m_presetNormal, &settings->m_presetLow};
        for (int i = 0; i < 3; ++i) {
            // A preset with value 0 counts as absent, and its slot gets no menu entry.
            if (sources[i]->m_iValue == 0) continue;
            TrayPreset& p = m_TrayPreset[i];
            p.m_bPresent = 1;
            p.m_strText = sources[i]->m_strName;
            p.m_iTarget = sources[i]->m_iValue;
            p.m_bChecked = sources[i]->m_bCheck ? 1 : 0;
            // With several checked, the last one is in force.
            if (p.m_bChecked) ChooseGpuPreset(i);
        }
    }
    // Mode 1 freezes the picture, because RefreshTrayIcon returns at once; with no settings object
    // the mode is 0.
    m_iTrayIconMode = settings ? settings->m_iIconPercentage : 0;
    m_iTrayFullTicks = 0;

    // An elevated process gets the shell's message only through the message filter.
    TaskbarCreatedMessage();
    // The filter function is looked up at run time, so the call is skipped where user32 does not
    // export it.
    typedef BOOL(WINAPI * FilterFn)(UINT, DWORD);
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
        if (FilterFn filter = FilterFn(reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilter"))))
            filter(TaskbarCreatedMessage(), 1 /* MSGFLT_ADD */);
    }
}

void CDlgMain::AddTrayIcon() {
    // The previous picture is destroyed and the whole record rebuilt, so nothing from an earlier
    // add carries over.
    if (m_nidTray.hIcon) DestroyIcon(m_nidTray.hIcon);
    m_nidTray = NOTIFYICONDATAW();
    m_nidTray.cbSize = kTrayRecordSize;
    m_nidTray.hWnd = m_hWnd;
    m_nidTray.uID = kTrayIconId;
    m_nidTray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nidTray.uCallbackMessage = UWM_TRAY_NOTIFY;
    m_nidTray.hIcon = LoadPlainTrayIcon();
    lstrcpynW(m_nidTray.szTip, TranslatedText(TEXT_TOOLBAR_TIP), 128);
    // Both flags follow the add's result: a failure starts the retry cycle in TrayUpkeep and makes
    // the close box minimise the window instead of hiding it.
    m_bTrayAdded = Shell().Notify(NIM_ADD, &m_nidTray) ? 1 : 0;
    m_bTrayShown = m_bTrayAdded != 0;
}

void CDlgMain::RemoveTrayIcon() {
    if (m_nidTray.hIcon) {
        DestroyIcon(m_nidTray.hIcon);
        m_nidTray.hIcon = nullptr;
    }
    m_bTrayShown = false;
    // A zero window handle means AddTrayIcon never ran, so the shell is not called.
    if (!m_nidTray.hWnd) return;
    Shell().Notify(NIM_MODIFY, &m_nidTray);
    Shell().Notify(NIM_DELETE, &m_nidTray);
}

void CDlgMain::ModifyTrayIcon() {
    // A failed modify marks the icon as lost, and the next ticks of TrayUpkeep remove it and add
    // it again.
    if (!Shell().Notify(NIM_MODIFY, &m_nidTray)) {
        m_bTrayAdded = 0;
        m_bTrayShown = false;
    }
}

void CDlgMain::RefreshTrayIcon(int cpu, int gpu) {
    if (m_iTrayIconMode == 1) return;
    HICON icon = nullptr;
    // Counts consecutive calls with both at 100, and any other pair resets the count: the 1001st
    // such call in a row loads the plain picture instead of the duty one.
    if (cpu == 100 && gpu == 100) {
        ++m_iTrayFullTicks;
        icon = m_iTrayFullTicks > 1000 ? LoadPlainTrayIcon() : CreateDutyTrayIcon(cpu, gpu);
    } else {
        m_iTrayFullTicks = 0;
        icon = CreateDutyTrayIcon(cpu, gpu);
    }
    if (!icon) return;  // the current picture stays
    if (m_nidTray.hIcon) DestroyIcon(m_nidTray.hIcon);
    m_nidTray.hIcon = icon;
    ModifyTrayIcon();
}

void CDlgMain::SetTrayTip(const CString& text) {
    // The tip is the translated program tip, a line break, then the caller's text, cut to 127
    // characters plus a terminator.
    const CString tip = CString(TranslatedText(TEXT_TOOLBAR_TIP)) + L"\n" + text;
    lstrcpynW(m_nidTray.szTip, tip, 128);
    ModifyTrayIcon();
}

void CDlgMain::TrayUpkeep() {
    // While the icon is lost, the counter runs from 0 to 10 and wraps: on 1 the old icon is
    // removed and on 4 a new one is added.
    if (!m_bTrayAdded) {
        // Remove and add again, every 11 seconds while the add keeps failing.
        const int t = m_iTrayRetryTicks;
        if (t == 1) RemoveTrayIcon();
        if (t == 4) AddTrayIcon();
        m_iTrayRetryTicks = t + 1 > 10 ? 0 : t + 1;
    }
    if (m_iTaskbarCreatedTicks > 0) {
        // A restarted shell: the icon is put back twice, 16 and 19 seconds later.
        --m_iTaskbarCreatedTicks;
        if (m_iTaskbarCreatedTicks == 4 || m_iTaskbarCreatedTicks == 1) {
            RemoveTrayIcon();
            AddTrayIcon();
        }
    }
}

LRESULT CDlgMain::OnTaskbarCreated(WPARAM, LPARAM) {
    m_iTaskbarCreatedTicks = 20;
    return 0;
}

bool CDlgMain::TrayActionAllowed(bool prompt) {
    const CDlgPreference* preference = theApp.m_pDlgPreference;
    // Checked in this order: no lock set, then an administrator process, then credentials (only
    // with prompt); anything else shows the refusal text and answers false.
    if (!preference || !preference->m_bAdministratorOnly) return true;
    if (Shell().IsAdministrator()) return true;
    if (prompt && Shell().PromptAdminCredentials()) return true;
    Shell().ShowRefusal(TranslatedText(TEXT_TOOLBAR_BALLOON_ADMINISTRATOR));
    return false;
}

void CDlgMain::ShowTrayMenu() {
    // A second right click while a menu is tracked is ignored; the flag is cleared only after the
    // menu is gone.
    if (m_bMenuOpen) return;
    m_bMenuOpen = 1;
    HMENU gpu = CreatePopupMenu();
    for (int i = 0; i < 3; ++i) {
        const TrayPreset& p = m_TrayPreset[i];
        if (!p.m_bPresent) continue;
        AppendMenuW(gpu, MF_STRING | (p.m_bChecked ? MF_CHECKED : MF_UNCHECKED), UWM_TRAY_GPU_PRESET1 + i,
                    p.m_strText);
    }
    HMENU menu = CreatePopupMenu();
    const bool withGpu = GetMenuItemCount(gpu) > 0;
    if (withGpu) {
        AppendMenuW(menu, MF_POPUP, UINT_PTR(gpu), L"GPU");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, UWM_TRAY_OPEN, TranslatedText(TEXT_TOOLBAR_OPEN));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Graph, Update and Exit appear only once m_bFullMenu is set, either by the history's
    // completion or after 60 main-window ticks.
    if (m_bFullMenu) {
        const CString graph = TranslatedText(TEXT_TOOLBAR_GRAPH);
        AppendMenuW(menu, MF_STRING, UWM_TRAY_GRAPH, graph);
        AppendMenuW(menu, MF_STRING, UWM_TRAY_GRAPH2, graph + L" 2");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, UWM_TRAY_UPDATE, TranslatedText(TEXT_TOOLBAR_UPDATE));
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, UWM_TRAY_ABOUT, TranslatedText(TEXT_TOOLBAR_ABOUT));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (m_bFullMenu) AppendMenuW(menu, MF_STRING, UWM_TRAY_EXIT, TranslatedText(TEXT_TOOLBAR_EXIT));

    // Every entry's id is one of the UWM_ messages, so posting the chosen id back to this window
    // reaches its handler through the message map.
    const UINT chosen = Shell().TrackMenu(menu, m_hWnd);
    // The entries' ids are the command messages; a dismissed menu posts 0.
    PostMessage(chosen, WPARAM(GetMenuItemID(menu, 0)), 0);
    DestroyMenu(menu);  // and the submenu with it when it was attached
    if (!withGpu) DestroyMenu(gpu);
    m_bMenuOpen = 0;
}

LRESULT CDlgMain::OnTrayGraph(WPARAM, LPARAM) {
    if (theApp.m_pDlgGraphic) theApp.m_pDlgGraphic->ShowGraphWindow(0);
    return 0;
}

LRESULT CDlgMain::OnTrayGraph2(WPARAM, LPARAM) {
    if (theApp.m_pDlgGraphic) theApp.m_pDlgGraphic->ShowGraphWindow(1);
    return 0;
}

LRESULT CDlgMain::OnTrayAbout(WPARAM, LPARAM) {
    if (g_pfnTrayShowAbout) g_pfnTrayShowAbout();
    return 0;
}

LRESULT CDlgMain::OnTrayUpdate(WPARAM, LPARAM) {
    if (!TrayActionAllowed(false)) return 0;
    // The flag keeps a second Update from starting while the modal dialog runs; the window is
    // hidden before the dialog opens and is not shown again here.
    if (m_bUpdateOpen) return 0;
    m_bUpdateOpen = 1;
    ShowWindow(SW_HIDE);
    if (g_pfnTrayRunUpdate) g_pfnTrayRunUpdate();
    m_bUpdateOpen = 0;
    return 0;
}

void CDlgMain::ChooseGpuPreset(int index) {
    // Checks only the chosen slot, then hands its target to the programs page, marks a preset as
    // in force and disables that page's own GPU button if the page exists.
    for (int i = 0; i < 3; ++i) m_TrayPreset[i].m_bChecked = i == index ? 1 : 0;
    CDlgPrograms* programs = theApp.m_pDlgPrograms;
    if (!programs) return;
    programs->m_bGpuPreset = 1;
    programs->m_iGpuPreset = m_TrayPreset[index].m_iTarget;
    if (programs->m_hWnd) ::EnableWindow(programs->GetDlgItem(IDC_PROGRAMS_SET_GPU), FALSE);
}

LRESULT CDlgMain::OnTrayGpuPreset1(WPARAM, LPARAM) {
    ChooseGpuPreset(0);
    return 0;
}

LRESULT CDlgMain::OnTrayGpuPreset2(WPARAM, LPARAM) {
    ChooseGpuPreset(1);
    return 0;
}

LRESULT CDlgMain::OnTrayGpuPreset3(WPARAM, LPARAM) {
    ChooseGpuPreset(2);
    return 0;
}
