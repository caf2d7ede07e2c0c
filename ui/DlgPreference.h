// The Preference page: start at login, the administrator-only lock, the remote-manager
// server's switch, port and stored password, four global hotkeys, the language, the
// floating window's switch and the idle detection that selects the alternative targets.
#pragma once

#include "framework/PropertySheet.h"
#include "remote/RemoteServerControl.h"
#include "ui/resource_settings.h"

// What the page reads of the system, so tests can script it.
struct PreferenceSurroundings {
    // The tick count of the last user input (GetLastInputInfo; Wine reads 0).
    DWORD (*lastInputTick)() = nullptr;
    DWORD (*tickCount)() = nullptr;
    bool (*isAdministrator)() = nullptr;
    // Where start at login and the machine-wide switches live.
    HKEY runRoot = HKEY_LOCAL_MACHINE;
    const wchar_t* runKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    HKEY userRoot = HKEY_USERS;
    const wchar_t* userKey = L".DEFAULT\\SOFTWARE\\Zandrel\\Kelvane";
    // The language list, relative to the program folder.
    const wchar_t* languageFile = L"lang\\languages.xml";
    // Message boxes (text, MB_ flags); the default is AfxMessageBox.
    int (*messageBox)(const wchar_t* text, UINT type) = nullptr;
    // The remote-manager server's wait and peers; tests shorten the wait.
    RemoteServerOptions remoteServer;
};
PreferenceSurroundings SystemPreferenceSurroundings();

// Hotkey values: the hotkey field's modifiers (Shift 1, Control 2, Alt 4, extended 8)
// times 65536 plus the virtual key.
namespace kvhotkey {
enum { kShift = 1, kControl = 2, kAlt = 4, kExtended = 8 };
// The system modifiers (MOD_*) for a value's field modifiers.
UINT SystemModifiers(int value);
// The value that a WM_HOTKEY's system modifiers and key stand for.
int ValueFromSystem(UINT modifiers, UINT vk);
}  // namespace kvhotkey

class CDlgPreference : public CPropertyPage {
public:
    enum { IDD = IDD_DLG_PREFERENCE, kTimerId = 12, kTimerPeriod = 1000, kMaxLanguages = 21, kDefaultPort = 31417 };
    // One of the four hotkeys, in the order the timer polls them.
    enum HotKeySlot { kHotKeyKelvane, kHotKeyTemperatureWindow, kHotKeyGraph, kHotKeyGraph2, kHotKeyCount };

    CDlgPreference();
    explicit CDlgPreference(const PreferenceSurroundings& surroundings);
    ~CDlgPreference() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Handlers of the message map.
    void OnRunAtLogin();
    void OnEnableRemote();
    void OnPortChange();
    void OnPasswordChange();
    void OnShowPassword();
    void OnShowFloater();
    void OnLanguage();
    void OnIfComputerNotUsed();
    void OnIdleSecondsChange();
    void OnNotIdleCoreChange();
    void OnNotIdleGpuChange();
    void OnNotIdleExeChange();
    void OnAdministratorOnly();
    void OnEmail();
    void OnTimer(UINT_PTR id);
    void OnHotKey(UINT id, UINT modifiers, UINT vk);
    LRESULT OnThreadQuit(WPARAM wParam, LPARAM lParam);
    LRESULT OnServerThreadEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnIdleProgramFlag(WPARAM wParam, LPARAM lParam);
    // The control loop's programs part (a CStringA*): rebuilds the remote status text.
    LRESULT OnProgramsStatus(WPARAM wParam, LPARAM lParam);
    // The Temperature page's latest averages (a TemperatureArray*).
    LRESULT OnStatusTemperatures(WPARAM wParam, LPARAM lParam);

    void StartRemoteServer();
    // The server thread that the page started last: whether it still runs, and the
    // request to end it. For the exit, which must not delete what that thread reads
    // while it runs, whichever way the program ends.
    bool ServerThreadRunning() const;
    void StopServerThread();
    void PollHotKeys();
    // The idle decision of one tick: sets m_bUseNormalTargets and field 1060.
    void UpdateIdleState();

    bool SetRunAtLogin(bool on);
    bool SetRegistryText(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text, bool on);
    bool CreateUserKey(const wchar_t* keyPath);
    bool ReadRegistryText(const wchar_t* keyPath, const wchar_t* valueName, CString& text);

    BYTE m_bAdministratorOnly = 0;
    CStringA m_strPassword;  // the server reads it; change it only under CRemoteStatusLock
    // The stored password did not read back: the server applies no settings request until
    // the user types one. Guarded like m_strPassword.
    bool m_bRemoteChangesRefused = false;
    // The last store of a typed password failed: said once, not at every key.
    bool m_bPasswordStoreFailed = false;
    int m_iIfComputerNotUsed = 0;
    int m_iHotKeyKelvane = 0;
    int m_iHotKeyTemperatureWindow = 0;
    int m_iHotKeyGraph = 0;
    int m_iHotKeyGraph2 = 0;
    BYTE m_bFloaterVisible = 1;
    BYTE m_bFloaterNowVisible = 1;
    float m_fTemperatures[40] = {};
    DWORD m_iServerThreadId = 0;
    CStringA m_strTemperaturesPart;
    wchar_t m_chPasswordChar = 0;
    int m_iIdleSeconds = 180;
    int m_iLanguageId[kMaxLanguages] = {};
    int m_iLanguageCount = 0;
    BYTE m_bUseNormalTargets = 0;  // 0 while the alternative targets are in force
    BYTE m_bIdleProgramRuns = 0;
    int m_iNotIdleCore = 0;        // alternative CPU target; 0 = none
    int m_iNotIdleGpu[8] = {};     // alternative GPU targets
    int m_iNotIdleGpuCount = 0;

    CButton m_checkRunLogin, m_checkRemote, m_checkShowPassword, m_checkFloater, m_checkIdle, m_checkAdministrator;
    CEdit m_editPort, m_editPassword, m_editIdleSeconds, m_editLeft, m_editNotRunning, m_editCore, m_editGpu;
    CComboBox m_comboLanguage;

protected:
    DECLARE_MESSAGE_MAP()

private:
    struct HotKeyInfo {
        const wchar_t* profileKey;
        const wchar_t* atomName;
        int fieldId;
    };
    static const HotKeyInfo kHotKeys[kHotKeyCount];
    int& HotKeyValue(int slot);
    // Registers value under the slot's atom; a refusal is shown on the page.
    void RegisterSlot(int slot, int value);
    void ShowHotKeyNotice(int slot, DWORD error);
    void SetCaptions();
    void FillLanguageList();
    void ShowFloater(bool show);
    int Message(const wchar_t* text, UINT type);
    DWORD LastInputTick() const;
    DWORD TickCount() const;

    PreferenceSurroundings m_env;
    ATOM m_atom[kHotKeyCount] = {};
    int m_iNoticeSlot = -1;  // the hotkey whose refusal the page shows
    HANDLE m_hServerThread = nullptr;  // the page's own handle of that thread
};
