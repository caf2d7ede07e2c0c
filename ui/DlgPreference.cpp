/*
 * Runs the Preference page: OnInitDialog loads its settings from the profile and the registry, and
 * each control's change handler writes its value back. The page also owns the remote-manager
 * server thread and the password that keys it. A one-second timer, started last in OnInitDialog,
 * works out whether the computer counts as used, polls the hotkey fields for changes and hands the
 * remote status to a running server. The main window's exit handshake sends UWM_THREAD_QUIT, which
 * stops the server and answers with its thread id until UWM_RPC_THREAD_ENDED sets that id to 0.
 * Clock, input, administrator test and message box come from m_env, so replacements can be put in.
 */
#include "ui/DlgPreference.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "remote/RemoteServerControl.h"
#include "remote/RemoteStatusText.h"
#include "sensing/Temperature.h"
#include "throttle/DlgGeneral.h"
#include "throttle/DlgMail.h"
#include "throttle/TargetFields.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"

namespace {

// Profile section names used by every read and write below; kRunValue names this program's entry
// under the run key.
const wchar_t kGeneral[] = L"general";
const wchar_t kSettings[] = L"settings";
const wchar_t kFloating[] = L"floatingdlg";
const wchar_t kHotkey[] = L"hotkey";
const wchar_t kRunValue[] = L"ZANDREL_Kelvane";

// A failed query returns 0, so the idle time becomes the whole tick count and the computer counts
// as unused.
DWORD SystemLastInputTick() {
    LASTINPUTINFO info = {sizeof(info), 0};
    return GetLastInputInfo(&info) ? info.dwTime : 0;
}
DWORD SystemTickCount() { return GetTickCount(); }
bool SystemIsAdministrator() { return IsUserAdministrator() != 0; }

// The leading decimal number of a text; 0 when it starts with no digit.
int LeadingNumber(const CString& text) { return _wtoi(text); }

}  // namespace

// The live system functions; the constructor takes from here each one that the caller's set leaves
// null.
PreferenceSurroundings SystemPreferenceSurroundings() {
    PreferenceSurroundings s;
    s.lastInputTick = &SystemLastInputTick;
    s.tickCount = &SystemTickCount;
    s.isAdministrator = &SystemIsAdministrator;
    s.messageBox = &AfxMessageBox;
    return s;
}

namespace kvhotkey {

// A value holds the program's modifier flags in bits 16 to 23 and the virtual key in bits 0 to 7;
// only the Shift, Control and Alt flags become RegisterHotKey modifiers, and any other flag is
// dropped.
UINT SystemModifiers(int value) {
    const int m = (value >> 16) & 0xFF;
    UINT mods = 0;
    if (m & kShift) mods |= MOD_SHIFT;
    if (m & kControl) mods |= MOD_CONTROL;
    if (m & kAlt) mods |= MOD_ALT;
    return mods;
}

// The inverse, for a WM_HOTKEY: a virtual key of 0x74 whose program flags come to 6 gives 6 *
// 65536 + 0x74 = 393332.
int ValueFromSystem(UINT modifiers, UINT vk) {
    int m = 0;
    if (modifiers & MOD_SHIFT) m |= kShift;
    if (modifiers & MOD_CONTROL) m |= kControl;
    if (modifiers & MOD_ALT) m |= kAlt;
    return m * 65536 + int(vk & 0xFF);
}

}  // namespace kvhotkey

// Index i here is slot i everywhere: each entry holds the name of the slot's global atom, its
// profile key and its hotkey field.
const CDlgPreference::HotKeyInfo CDlgPreference::kHotKeys[kHotKeyCount] = {
    {L"kelvane", L"kelvane", IDC_PREF_HOTKEY_KELVANE},
    {L"temperature_window", L"temperatureWindow", IDC_PREF_HOTKEY_FLOATER},
    {L"graph", L"graph", IDC_PREF_HOTKEY_GRAPH},
    {L"graph_2", L"graph2", IDC_PREF_HOTKEY_GRAPH2},
};

BEGIN_MESSAGE_MAP(CDlgPreference, CPropertyPage)
    ON_BN_CLICKED(IDC_PREF_RUN_LOGIN, &CDlgPreference::OnRunAtLogin)
    ON_BN_CLICKED(IDC_PREF_REMOTE, &CDlgPreference::OnEnableRemote)
    ON_EN_CHANGE(IDC_PREF_PORT, &CDlgPreference::OnPortChange)
    ON_EN_CHANGE(IDC_PREF_PASSWORD, &CDlgPreference::OnPasswordChange)
    ON_BN_CLICKED(IDC_PREF_SHOW_PASSWORD, &CDlgPreference::OnShowPassword)
    ON_BN_CLICKED(IDC_PREF_FLOATER, &CDlgPreference::OnShowFloater)
    ON_CBN_SELCHANGE(IDC_PREF_LANGUAGE, &CDlgPreference::OnLanguage)
    ON_BN_CLICKED(IDC_PREF_IDLE, &CDlgPreference::OnIfComputerNotUsed)
    ON_EN_CHANGE(IDC_PREF_IDLE_SECONDS, &CDlgPreference::OnIdleSecondsChange)
    ON_EN_CHANGE(IDC_PREF_CORE, &CDlgPreference::OnNotIdleCoreChange)
    ON_EN_CHANGE(IDC_PREF_GPU, &CDlgPreference::OnNotIdleGpuChange)
    ON_EN_CHANGE(IDC_PREF_NOT_RUNNING, &CDlgPreference::OnNotIdleExeChange)
    ON_BN_CLICKED(IDC_PREF_ADMINISTRATOR, &CDlgPreference::OnAdministratorOnly)
    ON_BN_CLICKED(IDC_PREF_EMAIL, &CDlgPreference::OnEmail)
    ON_PAGE_HIDE_COMMAND()
    ON_WM_TIMER()
    ON_WM_HOTKEY()
    ON_MESSAGE(UWM_THREAD_QUIT, &CDlgPreference::OnThreadQuit)
    ON_MESSAGE(UWM_RPC_THREAD_ENDED, &CDlgPreference::OnServerThreadEnded)
    ON_MESSAGE(UWM_IDLE_PROGRAM_FLAG, &CDlgPreference::OnIdleProgramFlag)
    ON_MESSAGE(UWM_PROGRAMS_STATUS, &CDlgPreference::OnProgramsStatus)
    ON_MESSAGE(UWM_STATUS_TEMPERATURES, &CDlgPreference::OnStatusTemperatures)
END_MESSAGE_MAP()

CDlgPreference::CDlgPreference() : CDlgPreference(SystemPreferenceSurroundings()) {}

CDlgPreference::CDlgPreference(const PreferenceSurroundings& surroundings)
    : CPropertyPage(IDD, TranslatedCaption(TEXT_DIALOG_PREFERENCE_TITLE)), m_env(surroundings) {
    // Each missing function is taken from the system set; the other members of the caller's set
    // are kept as given.
    const PreferenceSurroundings system = SystemPreferenceSurroundings();
    if (!m_env.lastInputTick) m_env.lastInputTick = system.lastInputTick;
    if (!m_env.tickCount) m_env.tickCount = system.tickCount;
    if (!m_env.isAdministrator) m_env.isAdministrator = system.isAdministrator;
    if (!m_env.messageBox) m_env.messageBox = system.messageBox;
}

CDlgPreference::~CDlgPreference() {
    // Hotkeys are unregistered only while the window still exists, but each atom this page added
    // is deleted either way.
    if (m_hServerThread) CloseHandle(m_hServerThread);
    for (int i = 0; i < kHotKeyCount; ++i) {
        if (!m_atom[i]) continue;
        if (m_hWnd) UnregisterHotKey(m_hWnd, m_atom[i]);
        GlobalDeleteAtom(m_atom[i]);
    }
}

void CDlgPreference::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PREF_RUN_LOGIN, m_checkRunLogin);
    DDX_Control(dx, IDC_PREF_REMOTE, m_checkRemote);
    DDX_Control(dx, IDC_PREF_PORT, m_editPort);
    DDX_Control(dx, IDC_PREF_PASSWORD, m_editPassword);
    DDX_Control(dx, IDC_PREF_SHOW_PASSWORD, m_checkShowPassword);
    DDX_Control(dx, IDC_PREF_FLOATER, m_checkFloater);
    DDX_Control(dx, IDC_PREF_LANGUAGE, m_comboLanguage);
    DDX_Control(dx, IDC_PREF_IDLE, m_checkIdle);
    DDX_Control(dx, IDC_PREF_IDLE_SECONDS, m_editIdleSeconds);
    DDX_Control(dx, IDC_PREF_LEFT, m_editLeft);
    DDX_Control(dx, IDC_PREF_NOT_RUNNING, m_editNotRunning);
    DDX_Control(dx, IDC_PREF_CORE, m_editCore);
    DDX_Control(dx, IDC_PREF_GPU, m_editGpu);
    DDX_Control(dx, IDC_PREF_ADMINISTRATOR, m_checkAdministrator);
}

void CDlgPreference::SetCaptions() {
    static const struct {
        int id;
        int position;
    } kCaptions[] = {
        {IDC_PREF_RUN_LOGIN, TEXT_DIALOG_PREFERENCE_RUN_LOGIN},
        {IDC_PREF_REMOTE, TEXT_DIALOG_PREFERENCE_ENABLE_OVALMERE},
        {IDC_PREF_PORT_LABEL, TEXT_DIALOG_PREFERENCE_PORT},
        {IDC_PREF_PASSWORD_LABEL, TEXT_DIALOG_PREFERENCE_PASSWORD},
        {IDC_PREF_SHOW_PASSWORD, TEXT_DIALOG_PREFERENCE_SHOW},
        {IDC_PREF_HOTKEY_LABEL, TEXT_DIALOG_PREFERENCE_HOT_KEY},
        {IDC_PREF_FLOATER, TEXT_DIALOG_PREFERENCE_TEMPERATURE_WINDOW},
        {IDC_PREF_HOTKEY_KELVANE_LABEL, TEXT_DIALOG_PREFERENCE_HOT_KEY_KELVANE},
        {IDC_PREF_HOTKEY_GRAPH_LABEL, TEXT_DIALOG_PREFERENCE_HOT_KEY_GRAPH},
        {IDC_PREF_HOTKEY_GRAPH2_LABEL, TEXT_DIALOG_PREFERENCE_HOT_KEY_GRAPH_2},
        {IDC_PREF_LANGUAGE_LABEL, TEXT_DIALOG_PREFERENCE_LANGUAGE},
        {IDC_PREF_IDLE, TEXT_DIALOG_PREFERENCE_IF_NOT_USED_FOR},
        {IDC_PREF_SECONDS_LABEL, TEXT_DIALOG_PREFERENCE_SECONDS},
        {IDC_PREF_LEFT_LABEL, TEXT_DIALOG_PREFERENCE_LEFT},
        {IDC_PREF_NOT_RUNNING_LABEL, TEXT_DIALOG_PREFERENCE_NOT_RUNNING},
        {IDC_PREF_USE_LABEL, TEXT_DIALOG_PREFERENCE_USE_TEMPERATURES},
        {IDC_PREF_CORE_LABEL, TEXT_DIALOG_PREFERENCE_CORE},
        {IDC_PREF_GPU_LABEL, TEXT_DIALOG_PREFERENCE_GPU},
        {IDC_PREF_ADMINISTRATOR, TEXT_DIALOG_PREFERENCE_ADMINISTRATOR},
        {IDC_PREF_EMAIL, TEXT_DIALOG_PREFERENCE_EMAIL},
    };
    // A control whose translation is null keeps its template text.
    for (const auto& c : kCaptions)
        if (const wchar_t* text = TranslatedCaption(c.position)) SetDlgItemText(c.id, text);
}

BOOL CDlgPreference::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetCaptions();

    // Start at login, as the machine-wide switch says.
    CString text;
    // Only the exact text start checks the box; a missing key or value leaves it unchecked.
    if (ReadRegistryText(m_env.userKey, L"login", text) && text == L"start") m_checkRunLogin.SetCheck(BST_CHECKED);

    // Floating window.
    m_bFloaterNowVisible = 1;
    // The default is 1. Any nonzero value checks the box, but only exactly 1 counts as visible and
    // shows the floater as now_visible says.
    const int visible = theApp.GetProfileInt(kFloating, L"visible", 1);
    m_checkFloater.SetCheck(visible ? BST_CHECKED : BST_UNCHECKED);
    m_bFloaterVisible = visible == 1;
    if (visible == 1) {
        m_bFloaterNowVisible = theApp.GetProfileInt(kFloating, L"now_visible", 1) == 1;
        ShowFloater(m_bFloaterNowVisible != 0);
    }

    // Port: empty for the default.
    const int port = theApp.GetProfileInt(kGeneral, L"oval_mere_port", 0);
    // Port 0 stands for the default and leaves the field empty.
    if (port != 0) SetDlgItemInt(IDC_PREF_PORT, UINT(port), TRUE);

    // Administrator-only lock.
    m_bAdministratorOnly = 0;
    // Only the exact text TRUE sets the lock that TrayActionAllowed reads.
    if (ReadRegistryText(m_env.userKey, L"administrator_only", text) && text == L"TRUE") {
        m_checkAdministrator.SetCheck(BST_CHECKED);
        m_bAdministratorOnly = 1;
    }

    // The password before the server, which must never answer unkeyed while one is set,
    // nor take changes under a password that did not read back as stored.
    CStringA password;
    RemotePasswordFault fault = RemotePasswordFault::None;
    const bool readBack = ReadRemotePassword(password, &fault);
    {
        // The server thread reads the password and the refusal flag under this same lock.
        CRemoteStatusLock lock;
        m_strPassword = password;
        m_bRemoteChangesRefused = !readBack;
    }
    // Logged only when a logging page exists; the text depends on why the read failed.
    if (!readBack && theApp.m_pDlgLogging)
        theApp.m_pDlgLogging->AddLine(fault == RemotePasswordFault::NotText
                                          ? L"The stored remote password cannot be read as text: the remote "
                                            L"manager's changes are refused until it is typed in again on the "
                                            L"Preference page.\r\n"
                                          : L"The stored remote password does not read back under the storage key: "
                                            L"the remote manager's changes are refused until it is typed in again "
                                            L"on the Preference page.\r\n",
                                      true);

    // Server.
    const int remote = theApp.GetProfileInt(kGeneral, L"oval_mere", 0);
    m_checkRemote.SetCheck(remote ? BST_CHECKED : BST_UNCHECKED);
    // The server starts only when the profile flag is nonzero; an id of 0 means no server is
    // running.
    m_iServerThreadId = 0;
    if (remote != 0) StartRemoteServer();

    FillLanguageList();

    // Hotkeys: each under the global atom of its name.
    for (int i = 0; i < kHotKeyCount; ++i) {
        // Each atom is added once per page object and kept until the destructor.
        if (!m_atom[i]) m_atom[i] = GlobalAddAtomW(kHotKeys[i].atomName);
        const int value = theApp.GetProfileInt(kHotkey, kHotKeys[i].profileKey, 0);
        HotKeyValue(i) = value;
        if (value == 0) continue;
        // The hotkey field takes the key in the low byte and the modifier flags in the high byte,
        // so a stored 393332 becomes MAKEWORD(0x74, 6).
        SendDlgItemMessage(kHotKeys[i].fieldId, HKM_SETHOTKEY, MAKEWORD(value & 0xFF, (value >> 16) & 0xFF));
        RegisterSlot(i, value);
    }

    // Only an administrator may change the lock.
    if (!m_env.isAdministrator()) m_checkAdministrator.EnableWindow(FALSE);

    // The edit's masking character is kept so that OnShowPassword can put it back.
    m_chPasswordChar = wchar_t(m_editPassword.SendMessage(EM_GETPASSWORDCHAR));

    // Showing a password that read back stores it again under a new random prefix, as a
    // user's edit would. One that did not is neither shown nor stored: only the user's
    // own edit replaces it.
    if (readBack) m_editPassword.SetWindowText(CString(password));

    // Idle detection.
    m_iIfComputerNotUsed = theApp.GetProfileInt(kSettings, L"if_computer_not_used", 0) ? 1 : 0;
    m_checkIdle.SetCheck(m_iIfComputerNotUsed ? BST_CHECKED : BST_UNCHECKED);
    // The default is 180 seconds; a value of 0 or less leaves the field empty.
    m_iIdleSeconds = theApp.GetProfileInt(kSettings, L"idle_seconds", 180);
    if (m_iIdleSeconds > 0) SetDlgItemInt(IDC_PREF_IDLE_SECONDS, UINT(m_iIdleSeconds), TRUE);
    m_iNotIdleCore = theApp.GetProfileInt(kSettings, L"not_idle_core", 0);
    if (m_iNotIdleCore > 0) SetDlgItemInt(IDC_PREF_CORE, UINT(m_iNotIdleCore), TRUE);
    CString rewritten;
    // ParseTemperatureList fills m_iNotIdleGpu and returns how many values it took; its rewritten
    // text, not the profile's, goes into the field.
    m_iNotIdleGpuCount =
        ParseTemperatureList(m_iNotIdleGpu, theApp.GetProfileString(kSettings, L"not_idle_gpu_string", L""), rewritten);
    m_editGpu.SetWindowText(rewritten);
    m_editNotRunning.SetWindowText(theApp.GetProfileString(kSettings, L"not_idle_exe", L""));

    // The first tick decides which targets apply.
    m_bUseNormalTargets = 0;
    m_bIdleProgramRuns = 0;
    // The timer starts last, after every value it reads has been loaded.
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

// Row i of the combo box is language m_iLanguageId[i], and at most kMaxLanguages rows are read. A
// saved id that is not found selects the first row; with duplicate ids, the last match is
// selected.
void CDlgPreference::FillLanguageList() {
    m_iLanguageCount = 0;
    CXml xml(m_env.languageFile, false);
    if (!xml.FindGroup(L"languagelist")) return;
    const int chosen = theApp.GetProfileInt(kSettings, L"language", 0);
    int select = 0;
    while (m_iLanguageCount < kMaxLanguages && xml.ReadGroup(L"language", false)) {
        CString english, name, id;
        xml.GetValueAsWritten(L"nameenglish", english);
        xml.GetValueAsWritten(L"name", name);
        xml.GetValue(L"id", id);
        m_iLanguageId[m_iLanguageCount] = _wtoi(id);
        if (m_iLanguageId[m_iLanguageCount] == chosen) select = m_iLanguageCount;
        m_comboLanguage.AddString(L"(" + english + L") " + name);
        ++m_iLanguageCount;
    }
    if (m_iLanguageCount > 0) m_comboLanguage.SetCurSel(select);
}

// ---- Registry ----

bool CDlgPreference::SetRegistryText(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, const wchar_t* text,
                                     bool on) {
    HKEY key = nullptr;
    // The key must already exist and open with full access; otherwise nothing is written and the
    // caller gets false.
    if (RegOpenKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    // Switching off writes an empty string rather than deleting the value; the size counts the
    // terminator, e.g. (2 + 1) * 2 = 6 bytes for a two-character text.
    const wchar_t* value = on ? text : L"";
    const LONG r = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                  DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool CDlgPreference::CreateUserKey(const wchar_t* keyPath) {
    HKEY key = nullptr;
    // Opens the key when it exists and creates it otherwise; only whether that worked is reported.
    if (RegCreateKeyExW(m_env.userRoot, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool CDlgPreference::ReadRegistryText(const wchar_t* keyPath, const wchar_t* valueName, CString& text) {
    text.Empty();
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_env.userRoot, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t buffer[129] = {};  // 256 bytes and a terminator
    // The size passed is 256 bytes, so a longer value makes the query fail, and the function
    // returns false with an empty text.
    DWORD type = 0, size = 256;
    const LONG r = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only string types count; a REG_EXPAND_SZ text is returned without being expanded.
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text = buffer;
    return true;
}

bool CDlgPreference::SetRunAtLogin(bool on) {
    // The run value holds the module path while on and an empty string while off.
    return SetRegistryText(m_env.runRoot, m_env.runKey, kRunValue, AfxGetModulePath(), on);
}

int CDlgPreference::Message(const wchar_t* text, UINT type) { return m_env.messageBox(text, type); }

void CDlgPreference::OnRunAtLogin() {
    const bool on = m_checkRunLogin.GetCheck() == BST_CHECKED;
    // When the run key cannot be written, the user key stays as it was, so the next start shows
    // the box as it was before.
    if (!SetRunAtLogin(on)) {
        // No rights for the machine-wide key: start again elevated on this page.
        theApp.RequestRestart(5, true);
        Message(TranslatedText(TEXT_DIALOG_PREFERENCE_ELEVATE), MB_OK);
        return;
    }
    if (!CreateUserKey(m_env.userKey)) return;
    SetRegistryText(m_env.userRoot, m_env.userKey, L"login", L"start", on);
}

void CDlgPreference::OnAdministratorOnly() {
    const bool on = m_checkAdministrator.GetCheck() == BST_CHECKED;
    // The flag takes effect at once, even if the registry write below fails, but only the registry
    // keeps it across a restart.
    m_bAdministratorOnly = on ? 1 : 0;
    if (!CreateUserKey(m_env.userKey)) return;
    SetRegistryText(m_env.userRoot, m_env.userKey, L"administrator_only", L"TRUE", on);
}

// ---- Remote-manager server ----

void CDlgPreference::StartRemoteServer() {
    // The port comes from the profile, where OnPortChange writes it, not from the field.
    const int port = theApp.GetProfileInt(kGeneral, L"oval_mere_port", 0);
    // The thread deletes itself when it ends: its id and a handle of the page's own are kept.
    HANDLE thread = nullptr;
    if (!::StartRemoteServer(m_hWnd, port, &m_strPassword, &m_iServerThreadId, m_env.remoteServer, &thread,
                             &m_bRemoteChangesRefused))
        return;
    // A handle from an earlier server is closed only once the new start has succeeded.
    if (m_hServerThread) CloseHandle(m_hServerThread);
    m_hServerThread = thread;
    // The port is fixed for the thread's lifetime.
    m_editPort.EnableWindow(FALSE);
}

void CDlgPreference::OnEnableRemote() {
    const bool on = m_checkRemote.GetCheck() == BST_CHECKED;
    // Starting needs no server running and stopping needs one; after a stop, the box stays
    // disabled until OnServerThreadEnded enables it again.
    if (on && m_iServerThreadId == 0) {
        StartRemoteServer();
    } else if (!on && m_iServerThreadId != 0) {
        StopRemoteServer(m_iServerThreadId);
        m_checkRemote.EnableWindow(FALSE);
    }
    // The profile follows the box even when nothing was started or stopped.
    theApp.WriteProfileInt(kGeneral, L"oval_mere", on ? 1 : 0);
}

void CDlgPreference::OnPortChange() {
    // Text that starts with no digit stores 0, which stands for the default port.
    theApp.WriteProfileInt(kGeneral, L"oval_mere_port", LeadingNumber(m_editPort.GetWindowText()));
}

// The main window calls this each second during its exit handshake and ends once the answer is 0
// or its tick limit runs out; the id stays nonzero until OnServerThreadEnded.
LRESULT CDlgPreference::OnThreadQuit(WPARAM, LPARAM) {
    if (m_iServerThreadId != 0) {
        StopRemoteServer(m_iServerThreadId);
        m_checkRemote.EnableWindow(FALSE);
    }
    return LRESULT(m_iServerThreadId);
}

bool CDlgPreference::ServerThreadRunning() const {
    // A zero-timeout wait: the handle is signalled once the thread has ended.
    return m_hServerThread && WaitForSingleObject(m_hServerThread, 0) == WAIT_TIMEOUT;
}

void CDlgPreference::StopServerThread() {
    // The id of the thread the handle holds, which cannot have gone to another thread.
    if (ServerThreadRunning()) ::StopRemoteServer(GetThreadId(m_hServerThread));
}

// Runs when the server thread ends: the controls come back, and the next UWM_THREAD_QUIT answers
// 0.
LRESULT CDlgPreference::OnServerThreadEnded(WPARAM, LPARAM) {
    m_checkRemote.EnableWindow(TRUE);
    m_editPort.EnableWindow(TRUE);
    m_iServerThreadId = 0;
    return 0;
}

// ---- Remote password ----

void CDlgPreference::OnPasswordChange() {
    // The text is converted to narrow characters and cut to kRemotePasswordLimit.
    const CStringA password = CStringA(m_editPassword.GetWindowText()).Left(kRemotePasswordLimit);
    {
        // The server thread reads both while it answers.
        CRemoteStatusLock lock;
        m_strPassword = password;
        // A typed password lifts the refusal that was set when the stored one did not read back.
        m_bRemoteChangesRefused = false;
    }
    // The typed password keys the link all the same, but only until the program ends.
    const bool failed = !SaveRemotePassword(password);
    // Logged only on the change from stored to not stored, not on every keystroke while storing
    // keeps failing.
    if (failed && !m_bPasswordStoreFailed && theApp.m_pDlgLogging)
        theApp.m_pDlgLogging->AddLine(L"The remote password could not be stored in the profile: it holds only "
                                      L"until Kelvane ends.\r\n",
                                      true);
    m_bPasswordStoreFailed = failed;
}

void CDlgPreference::OnShowPassword() {
    const bool clear = m_checkShowPassword.GetCheck() == BST_CHECKED;
    // Character 0 shows the text plainly; otherwise the character saved in OnInitDialog comes
    // back.
    m_editPassword.SendMessage(EM_SETPASSWORDCHAR, clear ? 0 : WPARAM(m_chPasswordChar));
    m_editPassword.Invalidate();
}

// ---- Hotkeys ----

int& CDlgPreference::HotKeyValue(int slot) {
    switch (slot) {
    case kHotKeyKelvane: return m_iHotKeyKelvane;
    case kHotKeyTemperatureWindow: return m_iHotKeyTemperatureWindow;
    case kHotKeyGraph: return m_iHotKeyGraph;
    // Any slot number past the first three maps to the second graph's value.
    default: return m_iHotKeyGraph2;
    }
}

void CDlgPreference::RegisterSlot(int slot, int value) {
    // A value of 0 means no hotkey: nothing is registered and any notice stays as it is.
    if (value == 0 || !m_atom[slot]) return;
    if (RegisterHotKey(m_hWnd, m_atom[slot], kvhotkey::SystemModifiers(value), UINT(value & 0xFF))) {
        // A success clears the notice only when this same slot put it up.
        if (m_iNoticeSlot == slot) {
            SetDlgItemText(IDC_PREF_NOTICE, L"");
            m_iNoticeSlot = -1;
        }
        return;
    }
    ShowHotKeyNotice(slot, GetLastError());
}

void CDlgPreference::ShowHotKeyNotice(int slot, DWORD error) {
    // Taken by another program (1409) or refused otherwise: the value stays, and the
    // next change of the field tries again.
    wchar_t name[64] = {};
    const UINT value = UINT(HotKeyValue(slot));
    // The key's name comes from its scan code; when the system gives none, the virtual-key number
    // is shown instead.
    const UINT scan = MapVirtualKeyW(value & 0xFF, MAPVK_VK_TO_VSC);
    CString keyName;
    if (GetKeyNameTextW(LONG(scan << 16), name, 64) > 0) keyName = name;
    else keyName.Format(L"%u", value & 0xFF);
    CString prefix;
    // The prefixes always come in the order Ctrl, Shift, Alt.
    if ((value >> 16) & kvhotkey::kControl) prefix += L"Ctrl+";
    if ((value >> 16) & kvhotkey::kShift) prefix += L"Shift+";
    if ((value >> 16) & kvhotkey::kAlt) prefix += L"Alt+";
    CString format, text;
    format.LoadString(IDS_HOTKEY_TAKEN);
    text.Format(format.GetString(), (prefix + keyName).GetString());
    if (error != ERROR_HOTKEY_ALREADY_REGISTERED) text.AppendFormat(L" (%lu)", error);
    SetDlgItemText(IDC_PREF_NOTICE, text);
    m_iNoticeSlot = slot;
}

void CDlgPreference::PollHotKeys() {
    for (int i = 0; i < kHotKeyCount; ++i) {
        // Each field is compared with its stored value; a change is saved, the old registration is
        // dropped and the new one is tried.
        const LRESULT raw = SendDlgItemMessage(kHotKeys[i].fieldId, HKM_GETHOTKEY);
        // HKM_GETHOTKEY gives the key in the low byte and the flags in the next byte, so 0x0674
        // becomes 6 * 65536 + 0x74 = 393332, the profile's form.
        const int value = int(HIBYTE(LOWORD(raw))) * 65536 + int(LOBYTE(LOWORD(raw)));
        if (value == HotKeyValue(i)) continue;
        HotKeyValue(i) = value;
        theApp.WriteProfileInt(kHotkey, kHotKeys[i].profileKey, value);
        if (m_atom[i]) UnregisterHotKey(m_hWnd, m_atom[i]);
        // Registration also needs the slot's atom to still exist globally.
        if (GlobalFindAtomW(kHotKeys[i].atomName)) RegisterSlot(i, value);
        // A cleared field also clears its own notice, since RegisterSlot does nothing for 0.
        if (value == 0 && m_iNoticeSlot == i) {
            SetDlgItemText(IDC_PREF_NOTICE, L"");
            m_iNoticeSlot = -1;
        }
    }
}

namespace {
// A window not yet created is skipped; a visible one is hidden, and a hidden one is restored,
// shown and brought forward.
void ToggleWindow(CWnd* wnd) {
    if (!wnd || !wnd->m_hWnd) return;
    if (wnd->IsWindowVisible()) {
        wnd->ShowWindow(SW_HIDE);
        return;
    }
    wnd->ShowWindow(SW_RESTORE);
    wnd->ShowWindow(SW_SHOW);
    wnd->SetForegroundWindow();
}
}  // namespace

void CDlgPreference::OnHotKey(UINT, UINT modifiers, UINT vk) {
    const int pressed = kvhotkey::ValueFromSystem(modifiers, vk);
    // Masks out the extended-key flag, so a stored key and a pressed key that differ only in that
    // flag still match.
    const int mask = ~(kvhotkey::kExtended << 16);
    // A slot whose value is 0 never matches; the first matching slot in the order below wins.
    auto is = [&](int value) { return value != 0 && (value & mask) == (pressed & mask); };
    if (is(m_iHotKeyKelvane)) {
        CDlgMain* main = theApp.m_pDlgMain;
        if (!main || !main->m_hWnd) return;
        // Showing it is the tray's Open: the same administrator-only check.
        if (!main->IsWindowVisible() && !main->TrayActionAllowed(true)) return;
        ToggleWindow(main);
    } else if (is(m_iHotKeyGraph)) {
        ToggleWindow(theApp.m_pDlgGraphicScalable[0]);
    } else if (is(m_iHotKeyGraph2)) {
        ToggleWindow(theApp.m_pDlgGraphicScalable[1]);
    } else if (is(m_iHotKeyTemperatureWindow)) {
        // The hotkey does nothing while the floater option is off; otherwise it flips now_visible
        // and stores it.
        if (!m_bFloaterVisible) return;
        m_bFloaterNowVisible = m_bFloaterNowVisible ? 0 : 1;
        ShowFloater(m_bFloaterNowVisible != 0);
        theApp.WriteProfileInt(kFloating, L"now_visible", m_bFloaterNowVisible);
    }
}

// ---- Floating window, language, mail ----

void CDlgPreference::ShowFloater(bool show) {
    CDlgMain* main = theApp.m_pDlgMain;
    // Nothing happens until the main window has created its floating window.
    if (!main || !main->m_pDlgFloaterSmall || !main->m_pDlgFloaterSmall->m_hWnd) return;
    main->m_pDlgFloaterSmall->ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CDlgPreference::OnShowFloater() {
    const bool on = m_checkFloater.GetCheck() == BST_CHECKED;
    // Switching the option either way makes the floater count as shown for the next hotkey press.
    m_bFloaterNowVisible = 1;
    m_bFloaterVisible = on ? 1 : 0;
    ShowFloater(on);
    theApp.WriteProfileInt(kFloating, L"visible", on ? 1 : 0);
}

void CDlgPreference::OnLanguage() {
    const int row = m_comboLanguage.GetCurSel();
    // No selection (-1) or a row past the list is ignored; the new language takes effect after the
    // requested restart.
    if (row < 0 || row >= m_iLanguageCount) return;
    theApp.WriteProfileInt(kSettings, L"language", m_iLanguageId[row]);
    theApp.RequestRestart(5);
}

void CDlgPreference::OnEmail() {
    CDlgMail* mail = theApp.m_pDlgMail;
    if (!mail || !mail->m_hWnd) return;
    // Raised to the top of the order without moving or resizing.
    mail->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // One of the two tool windows at a time; the Rules page does the same the other way.
    if (CDlgGeneralFloat* running = theApp.m_pDlgGeneralFloat; running && running->m_hWnd)
        running->ShowWindow(SW_HIDE);
    mail->ShowWindow(SW_SHOW);
}

// ---- Idle detection ----

DWORD CDlgPreference::LastInputTick() const { return m_env.lastInputTick(); }
DWORD CDlgPreference::TickCount() const { return m_env.tickCount(); }

void CDlgPreference::UpdateIdleState() {
    // Without the option, the normal targets apply on every tick and the countdown field is left
    // as it is.
    if (!m_iIfComputerNotUsed) {
        m_bUseNormalTargets = 1;
        return;
    }
    // Unsigned arithmetic: the wrap of the tick count does no harm.
    const DWORD idle = (TickCount() - LastInputTick()) / 1000;
    // A running listed program forces the idle targets. Otherwise, with 180 seconds set, an idle
    // time of 120 shows 60 left and keeps the normal targets; 181 switches to the idle targets,
    // and so does any negative setting.
    if (m_bIdleProgramRuns) {
        m_bUseNormalTargets = 0;
        m_editLeft.SetWindowText(L">><<");
    } else if (m_iIdleSeconds < 0 || idle > DWORD(m_iIdleSeconds)) {
        m_bUseNormalTargets = 0;
        m_editLeft.SetWindowText(L"");
    } else {
        CString left;
        left.Format(L"%d", m_iIdleSeconds - int(idle));
        m_editLeft.SetWindowText(left);
        m_bUseNormalTargets = 1;
    }
}

void CDlgPreference::OnTimer(UINT_PTR id) {
    // Other timer ids are ignored.
    if (id != kTimerId) return;
    UpdateIdleState();
    PollHotKeys();
    // The status goes to the server thread only while it runs.
    if (m_iServerThreadId != 0) HandOverRemoteStatus(m_iServerThreadId);
}

LRESULT CDlgPreference::OnProgramsStatus(WPARAM wParam, LPARAM) {
    // wParam points at the programs part of the status and is joined with the latest temperatures
    // part; a null one is ignored.
    if (wParam) RebuildRemoteStatus(*reinterpret_cast<const CStringA*>(wParam), m_strTemperaturesPart);
    return 0;
}

LRESULT CDlgPreference::OnStatusTemperatures(WPARAM wParam, LPARAM) {
    if (!wParam) return 0;
    const TemperatureArray& temperatures = *reinterpret_cast<const TemperatureArray*>(wParam);
    // Copies as many values as m_fTemperatures holds, then rebuilds the temperatures part that the
    // next programs status joins.
    memcpy(m_fTemperatures, temperatures.m_fTemperature, sizeof m_fTemperatures);
    m_strTemperaturesPart = RemoteTemperaturesPart(m_fTemperatures);
    return 0;
}

void CDlgPreference::OnIfComputerNotUsed() {
    m_iIfComputerNotUsed = m_checkIdle.GetCheck() == BST_CHECKED ? 1 : 0;
    if (!m_iIfComputerNotUsed) m_editLeft.SetWindowText(L"");
    theApp.WriteProfileInt(kSettings, L"if_computer_not_used", m_iIfComputerNotUsed);
}

void CDlgPreference::OnIdleSecondsChange() {
    const CString text = m_editIdleSeconds.GetWindowText();
    // An empty field stores 3 seconds; text with no leading digit stores 0, so a single second
    // without input already counts as unused.
    m_iIdleSeconds = text.IsEmpty() ? 3 : LeadingNumber(text);
    theApp.WriteProfileInt(kSettings, L"idle_seconds", m_iIdleSeconds);
}

void CDlgPreference::OnNotIdleCoreChange() {
    m_iNotIdleCore = LeadingNumber(m_editCore.GetWindowText());
    theApp.WriteProfileInt(kSettings, L"not_idle_core", m_iNotIdleCore);
}

void CDlgPreference::OnNotIdleGpuChange() {
    CString rewritten;
    // The profile gets the rewritten text, not the typed one.
    m_iNotIdleGpuCount = ParseTemperatureList(m_iNotIdleGpu, m_editGpu.GetWindowText(), rewritten);
    theApp.WriteProfileString(kSettings, L"not_idle_gpu_string", rewritten);
}

void CDlgPreference::OnNotIdleExeChange() {
    CString text = m_editNotRunning.GetWindowText();
    theApp.WriteProfileString(kSettings, L"not_idle_exe", text);
    // The flag stays cleared until a UWM_IDLE_PROGRAM_FLAG message reports on the new list.
    m_bIdleProgramRuns = 0;
    const CString typed = text;
    // Spaces and commas become semicolons, so a.exe, b.exe turns into a.exe;;b.exe; only the rerun
    // with that text goes on to the rules page.
    text.Replace(L" ", L";");
    text.Replace(L",", L";");
    if (text != typed) {
        m_editNotRunning.SetWindowText(text);  // runs this handler again with the new text
        return;
    }
    if (CDlgGeneral* rules = theApp.m_pDlgGeneral; rules && rules->m_hWnd)
        rules->SendMessage(UWM_IDLE_PROGRAMS, WPARAM(&text), 0);
}

LRESULT CDlgPreference::OnIdleProgramFlag(WPARAM wParam, LPARAM) {
    // Any nonzero wParam means a listed program runs, and UpdateIdleState then uses the idle
    // targets.
    m_bIdleProgramRuns = wParam != 0 ? 1 : 0;
    return 0;
}
