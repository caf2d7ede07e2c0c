// The main window: the program's one top-level window, a modeless resizable property
// sheet holding the pages of every subsystem. Its one-second timer keeps the tray icon
// alive, saves the position after a move and runs the exit handshake with the
// Preference page. The close box only hides it; Esc does not end it.
#pragma once

#include "core/Messages.h"
#include "ui/PropertySheetResize.h"
#include "ui/TrayIcon.h"

#include <shellapi.h>

class CDlgFloaterSmall;

// A GPU target preset of the tray menu (from the expert settings file).
struct TrayPreset {
    BYTE m_bPresent = 0;
    BYTE m_bChecked = 0;
    CString m_strText;
    int m_iTarget = 0;
};

class CDlgMain : public CPropertySheetResize {
public:
    enum { kTimerId = 14, kTimerPeriod = 1000, kFloaterTemplate = 145, kTrayIconId = 120 };

    explicit CDlgMain(const wchar_t* caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CDlgMain() override;

    // "Kelvane" + "        V " + the version text of the string resources.
    static CString MainCaption();

    // Finishes the construction: icon, counters, tray start values, floating window.
    void InitMembers();
    BOOL OnInitDialog() override;
    // Esc never ends the main window (a dropped-down combo box still closes on it).
    BOOL PreTranslateMessage(MSG* msg) override;

    // Tray Exit accepted: ask the server thread to end, end at once when none is left,
    // otherwise let the timer ask again each second.
    void StartExitHandshake();
    // The property sheet's own end (its Cancel): the window is destroyed afterwards.
    void EndSheet();
    // UWM_THREAD_QUIT to the Preference page: the server thread's id, 0 when none is left.
    virtual LRESULT AskServerToQuit();

    void OnTimer(UINT_PTR id);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnClose();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnMove(int x, int y);
    LRESULT OnHistoryDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayOpen(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayExit(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam);
    LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
    LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayGraph(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayGraph2(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayAbout(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayGpuPreset1(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayGpuPreset2(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayGpuPreset3(WPARAM wParam, LPARAM lParam);

    // The notification-area icon (ui/DlgMainTray.cpp).
    void AddTrayIcon();
    void RefreshTrayIcon(int cpu, int gpu);
    void SetTrayTip(const CString& text);
    void ShowTrayMenu();
    // The icon stands in the notification area: the last add, and every modify since,
    // succeeded. While it does not, the close box must not hide the window.
    bool TrayIconShown() const { return m_bTrayShown && m_bTrayAdded; }
    // The registered "TaskbarCreated" message.
    static UINT TaskbarCreatedMessage();
    // The administrator-only check of the tray entries and the main-window hotkey:
    // true when the action may go ahead (with prompt: after accepted credentials).
    bool TrayActionAllowed(bool prompt);

    HICON m_hIcon = nullptr;
    CDlgFloaterSmall* m_pDlgFloaterSmall = nullptr;  // owned; null until InitMembers
    BYTE m_bFullMenu = 0;
    int m_iStartTicks = 0;
    BYTE m_bExitPending = 0;  // an end of the program was requested
    int m_iExitTicks = 0;
    BYTE m_bRepaint = 0;

    // Tray state (the icon and its menu are the tray's own code).
    NOTIFYICONDATAW m_nidTray = {};
    int m_bTrayAdded = 1;
    int m_iTrayRetryTicks = 0;
    int m_iTaskbarCreatedTicks = -1;
    int m_iTrayFullTicks = 0;
    int m_iTrayIconMode = 0;
    BYTE m_bMenuOpen = 0;
    BYTE m_bUpdateOpen = 0;
    TrayPreset m_TrayPreset[3];
    // The shell behind the icon and the menu; tests put a scripted one here, or in
    // s_pDefaultTrayShell for main windows that the start-up builds.
    CTrayShell* m_pTrayShell = nullptr;
    static CTrayShell* s_pDefaultTrayShell;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // Tray neighbours: the re-add upkeep of each tick, the removal of the icon.
    void TrayUpkeep();
    void RemoveTrayIcon();
    void ShowFromTray();
    void SetUpTrayPresets();
    void ChooseGpuPreset(int index);
    void ModifyTrayIcon();
    CTrayShell& Shell();

    bool m_bTrayShown = false;  // an add succeeded and no modify failed since

    bool m_bEnding = false;  // EndSheet runs: the sheet's Cancel is ours
};
