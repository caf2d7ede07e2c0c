// The Preference page as a real window in a real main window under Xvfb: profile in,
// controls shown; edits out, with their corrections; start at login and the lock in
// the registry; idle detection on a scripted clock; real hotkeys; the language list.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/Translation.h"
#include "remote/RemotePassword.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/common/ScopedAppState.h"
#include "throttle/DlgGeneral.h"
#include "throttle/DlgMail.h"
#include "throttle/Neighbours.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"

#include <memory>
#include <string>
#include <vector>

using namespace kvsettings;

namespace {

// Scripted time, last-input time and administrator answer. The page reads them only through env's
// function pointers, so each test chooses idle spans and rights.
DWORD g_now = 0;
DWORD g_lastInput = 0;
bool g_admin = true;
DWORD ScriptedNow() { return g_now; }
DWORD ScriptedLastInput() { return g_lastInput; }
bool ScriptedAdmin() { return g_admin; }

const wchar_t S[] = L"settings";

// Run and user keys point at keys under the test profile path in HKEY_CURRENT_USER, so
// start-at-login and lock writes stay inside the profile that TearDown removes.
class PreferencePage : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshProfile();
        Records() = Recorded();
        g_admin = true;
        m_runKey = ProfilePath() + L"\\machine\\Run";
        m_userKey = ProfilePath() + L"\\users\\.DEFAULT\\SOFTWARE\\Zandrel\\Kelvane";
        HKEY key;
        // The Run key is created so the page can open it. The elevation test appends a subkey name
        // that is never created.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_runKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        m_languages = m_dir.file(L"languages.xml");
        env.lastInputTick = &ScriptedLastInput;
        env.tickCount = &ScriptedNow;
        env.isAdministrator = &ScriptedAdmin;
        env.runRoot = HKEY_CURRENT_USER;
        env.runKey = m_runKey.c_str();
        env.userRoot = HKEY_CURRENT_USER;
        env.userKey = m_userKey.c_str();
        env.languageFile = m_languages.c_str();
        env.messageBox = &RecordMessage;
        env.remoteServer.waitMs = 100;  // a switched-off server ends within a tenth of a second
    }
    void TearDown() override {
        // Close runs first so any server thread has ended before the profile and flags are reset.
        Close();
        theApp.m_bExitThreads = false;
        theApp.m_bRestart = false;
        theApp.m_bRestartAsAdmin = false;
        theApp.m_iRestartTab = 0;
        kvtest::RemoveTestProfile();
    }
    void Open() {
        // Each Open destroys the previous page and main window and builds both again with the same
        // env. That makes a reopening read back what the last one stored.
        Close();
        page = std::make_unique<CDlgPreference>(env);
        main = std::make_unique<CDlgMain>(L"Kelvane");
        main->AddPage(page.get());
        // Both pointers are published in theApp before Create, so the page's handlers can reach
        // them during creation.
        theApp.m_pDlgMain = main.get();
        theApp.m_pDlgPreference = page.get();
        ASSERT_TRUE(main->Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0));
        ASSERT_TRUE(page->GetSafeHwnd());
        main->KillTimer(CDlgMain::kTimerId);
        page->KillTimer(CDlgPreference::kTimerId);  // ticks are driven by hand
        main->ShowWindow(SW_SHOW);
        Pump();
    }
    void Close() {
        // The server thread reads the page's password: it must end before the page goes.
        if (page && page->m_iServerThreadId != 0) {
            StopRemoteServer(page->m_iServerThreadId);
            EXPECT_TRUE(WaitForServerEnd());
        }
        // The main window, which was given the page by AddPage, is destroyed before the page
        // object is freed.
        main.reset();
        page.reset();
        theApp.m_pDlgMain = nullptr;
        theApp.m_pDlgPreference = nullptr;
    }
    // The thread's end reaches the page as a message, so the wait pumps.
    bool WaitForServerEnd() {
        // Each poll pumps, because the thread's end arrives at the page as a message that clears
        // the id.
        return kvtest::WaitFor([&] {
            Pump();
            return page->m_iServerThreadId == 0;
        });
    }
    CString Text(int id) { return page->GetDlgItemText(id); }
    void Type(int id, const wchar_t* text) { page->SetDlgItemText(id, text); }
    void Click(int id) { ::SendMessageW(page->GetDlgItem(id), BM_CLICK, 0, 0); }
    bool Checked(int id) { return page->IsDlgButtonChecked(id) == BST_CHECKED; }
    // Calls the timer handler directly with the page's own id, so each Tick is exactly one tick at
    // the scripted time.
    void Tick() { page->OnTimer(CDlgPreference::kTimerId); }
    // HKM_SETHOTKEY takes the virtual key in the low byte and the HOTKEYF_ modifiers in the high
    // byte. The tests Tick afterwards before checking stored values.
    void SetHotKeyField(int id, BYTE vk, BYTE mods) { page->SendDlgItemMessage(id, HKM_SETHOTKEY, MAKEWORD(vk, mods)); }
    void WriteUserValue(const wchar_t* name, const wchar_t* text) {
        // The length is in bytes and includes the terminating null, at two bytes per wchar_t.
        RegSetKeyValueW(HKEY_CURRENT_USER, m_userKey.c_str(), name, REG_SZ, text, DWORD((wcslen(text) + 1) * 2));
    }
    std::wstring ReadValue(const std::wstring& key, const wchar_t* name) {
        wchar_t buffer[512] = {};
        DWORD size = sizeof(buffer);
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return L"<none>";
        return buffer;
    }

    // Holds languages.xml for the language test; the language file path points into it.
    kvtest::TempDir m_dir;
    std::wstring m_runKey, m_userKey, m_languages;
    PreferenceSurroundings env;
    std::unique_ptr<CDlgPreference> page;
    std::unique_ptr<CDlgMain> main;
};

}  // namespace

TEST_F(PreferencePage, ShowsTheProfileAndTheMachineSwitches) {
    theApp.WriteProfileInt(L"general", L"oval_mere_port", 4321);
    theApp.WriteProfileInt(S, L"if_computer_not_used", 1);
    theApp.WriteProfileInt(S, L"idle_seconds", 240);
    theApp.WriteProfileInt(S, L"not_idle_core", 65);
    theApp.WriteProfileString(S, L"not_idle_gpu_string", L"70; 80");
    theApp.WriteProfileString(S, L"not_idle_exe", L"einstein;milkyway");
    theApp.WriteProfileInt(L"floatingdlg", L"visible", 0);
    WriteUserValue(L"login", L"Start");  // compared exactly: another case is off
    WriteUserValue(L"administrator_only", L"TRUE");
    Open();
    EXPECT_EQ(Text(IDC_PREF_PORT), L"4321");
    EXPECT_TRUE(Checked(IDC_PREF_IDLE));
    EXPECT_EQ(page->m_iIfComputerNotUsed, 1);
    EXPECT_EQ(Text(IDC_PREF_IDLE_SECONDS), L"240");
    EXPECT_EQ(Text(IDC_PREF_CORE), L"65");
    EXPECT_EQ(page->m_iNotIdleCore, 65);
    // Blanks around the semicolon are dropped in the field, and the cleaned text is written back
    // to the profile.
    EXPECT_EQ(Text(IDC_PREF_GPU), L"70;80");
    EXPECT_EQ(page->m_iNotIdleGpuCount, 2);
    EXPECT_EQ(theApp.GetProfileString(S, L"not_idle_gpu_string"), L"70;80");
    EXPECT_EQ(Text(IDC_PREF_NOT_RUNNING), L"einstein;milkyway");
    EXPECT_FALSE(Checked(IDC_PREF_FLOATER));
    EXPECT_EQ(page->m_bFloaterVisible, 0);
    EXPECT_FALSE(Checked(IDC_PREF_RUN_LOGIN));
    EXPECT_TRUE(Checked(IDC_PREF_ADMINISTRATOR));
    EXPECT_EQ(page->m_bAdministratorOnly, 1);
    EXPECT_EQ(page->m_bUseNormalTargets, 0);  // until the first tick
    EXPECT_EQ(page->GetCaption(), TranslatedText(TEXT_DIALOG_PREFERENCE_TITLE));

    // A fresh profile: the defaults, the empty port, the lock offered to administrators only.
    kvtest::RemoveTestProfile();
    // A non-administrator on a fresh profile gets the lock box unticked and disabled.
    g_admin = false;
    Open();
    // No stored port shows an empty field, and the idle time defaults to 180 seconds.
    EXPECT_EQ(Text(IDC_PREF_PORT), L"");
    EXPECT_EQ(Text(IDC_PREF_IDLE_SECONDS), L"180");
    EXPECT_EQ(Text(IDC_PREF_CORE), L"");
    EXPECT_TRUE(Checked(IDC_PREF_FLOATER));
    EXPECT_FALSE(Checked(IDC_PREF_ADMINISTRATOR));
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_PREF_ADMINISTRATOR)));
}

TEST_F(PreferencePage, StoresEditsWithTheirCorrections) {
    Open();
    struct Case {
        int id;
        const wchar_t* typed;
        const wchar_t* section;
        const wchar_t* key;
        int stored;
    };
    // The cases run in order on one page. Empty idle seconds stores 3, text that is not a number
    // in the core field stores 0, and an empty port stores 0.
    const Case ints[] = {
        {IDC_PREF_PORT, L"8080", L"general", L"oval_mere_port", 8080},
        {IDC_PREF_PORT, L"", L"general", L"oval_mere_port", 0},  // the default port
        {IDC_PREF_IDLE_SECONDS, L"45", S, L"idle_seconds", 45},
        {IDC_PREF_IDLE_SECONDS, L"", S, L"idle_seconds", 3},
        {IDC_PREF_CORE, L"72", S, L"not_idle_core", 72},
        {IDC_PREF_CORE, L"x", S, L"not_idle_core", 0},
    };
    for (const Case& c : ints) {
        Type(c.id, c.typed);
        EXPECT_EQ(theApp.GetProfileInt(c.section, c.key, -99), c.stored) << c.key << " '" << CStringA(c.typed).GetString() << "'";
    }
    // The members hold the last value typed into each field.
    EXPECT_EQ(page->m_iIdleSeconds, 3);
    EXPECT_EQ(page->m_iNotIdleCore, 0);

    // "70; 85" is parsed into two values, 70 and 85, and stored without the blank.
    Type(IDC_PREF_GPU, L"70; 85");
    EXPECT_EQ(page->m_iNotIdleGpuCount, 2);
    EXPECT_EQ(page->m_iNotIdleGpu[1], 85);
    EXPECT_EQ(theApp.GetProfileString(S, L"not_idle_gpu_string"), L"70;85");

    // Blanks and commas become semicolons, in the field and in the profile.
    Type(IDC_PREF_NOT_RUNNING, L"einstein milkyway,rosetta");
    EXPECT_EQ(Text(IDC_PREF_NOT_RUNNING), L"einstein;milkyway;rosetta");
    EXPECT_EQ(theApp.GetProfileString(S, L"not_idle_exe"), L"einstein;milkyway;rosetta");

    // On a fresh profile the floater box starts ticked and the idle and remote boxes start clear,
    // so one click stores 0, 1 and 1.
    Click(IDC_PREF_FLOATER);
    EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"visible", -1), 0);
    Click(IDC_PREF_IDLE);
    EXPECT_EQ(theApp.GetProfileInt(S, L"if_computer_not_used", -1), 1);
    Click(IDC_PREF_REMOTE);
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"oval_mere", -1), 1);
}

TEST_F(PreferencePage, StartAtLoginAndTheLockLiveInTheMachineKeys) {
    Open();
    Click(IDC_PREF_RUN_LOGIN);
    // The Run value holds the module path, and the login marker is written as lowercase "start".
    // The opening test shows that "Start" reads as off.
    EXPECT_EQ(ReadValue(m_runKey, L"ZANDREL_Kelvane"), std::wstring(AfxGetModulePath().GetString()));
    EXPECT_EQ(ReadValue(m_userKey, L"login"), L"start");
    Click(IDC_PREF_ADMINISTRATOR);
    EXPECT_EQ(page->m_bAdministratorOnly, 1);
    EXPECT_EQ(ReadValue(m_userKey, L"administrator_only"), L"TRUE");

    Open();  // read back at the next start
    EXPECT_TRUE(Checked(IDC_PREF_RUN_LOGIN));
    EXPECT_TRUE(Checked(IDC_PREF_ADMINISTRATOR));
    // Turning both off leaves the values present but empty, not deleted, and no restart is
    // requested.
    Click(IDC_PREF_RUN_LOGIN);
    Click(IDC_PREF_ADMINISTRATOR);
    EXPECT_EQ(ReadValue(m_runKey, L"ZANDREL_Kelvane"), L"");  // present, empty
    EXPECT_EQ(ReadValue(m_userKey, L"login"), L"");
    EXPECT_EQ(ReadValue(m_userKey, L"administrator_only"), L"");
    EXPECT_FALSE(theApp.m_bRestart);
}

TEST_F(PreferencePage, StartAtLoginWithoutRightsRestartsElevated) {
    m_runKey += L"\\missing";  // cannot be opened, as without administrator rights
    env.runKey = m_runKey.c_str();
    Open();
    Click(IDC_PREF_RUN_LOGIN);
    EXPECT_TRUE(theApp.m_bRestart);
    EXPECT_TRUE(theApp.m_bRestartAsAdmin);
    EXPECT_EQ(theApp.m_iRestartTab, 5);
    // The main window is marked to exit, one ELEVATE message is shown, and the user key stays
    // untouched.
    EXPECT_EQ(main->m_bExitPending, 1);
    ASSERT_EQ(Records().messages.size(), 1u);
    EXPECT_EQ(Records().messages[0], TranslatedText(TEXT_DIALOG_PREFERENCE_ELEVATE));
    EXPECT_EQ(ReadValue(m_userKey, L"login"), L"<none>");  // nothing else written
}

TEST_F(PreferencePage, IdleTimeSelectsTheAlternativeTargets) {
    theApp.WriteProfileInt(S, L"not_idle_core", 55);
    theApp.WriteProfileString(S, L"not_idle_gpu_string", L"60;65");
    Open();
    struct Case {
        const char* name;
        bool enabled;
        DWORD lastInput;
        DWORD now;
        bool programRuns;
        BYTE normal;
        const wchar_t* left;
    };
    // The fresh profile's 180 s limit is 180000 ms. Exactly 180000 ms elapsed leaves "0" with
    // normal targets, and 181000 ms switches to the alternative. 60000 - 50000 leaves 170 s. The
    // wrapped case subtracts in DWORD, 0x1000 - 0xFFFFF000 = 8192 ms, leaving 171.8 s shown as
    // "172". A running program forces the alternative and shows ">><<".
    const Case cases[] = {
        {"idle detection off", false, 0, 500000, false, 1, L""},
        {"exactly the idle time", true, 1000, 1000 + 180000, false, 1, L"0"},
        {"one second more", true, 1000, 1000 + 181000, false, 0, L""},
        {"recent input", true, 50000, 60000, false, 1, L"170"},
        {"tick count wrapped", true, 0xFFFFF000u, 0x00001000u, false, 1, L"172"},
        {"a listed program runs", true, 50000, 60000, true, 0, L">><<"},
    };
    for (const Case& c : cases) {
        // Clicks only when the box differs from the case, so the idle setting follows the case in
        // either direction.
        if (Checked(IDC_PREF_IDLE) != c.enabled) Click(IDC_PREF_IDLE);
        // wParam 1 or 0 tells the page whether a listed program is running.
        page->SendMessage(UWM_IDLE_PROGRAM_FLAG, c.programRuns ? 1 : 0);
        g_lastInput = c.lastInput;
        g_now = c.now;
        Tick();
        EXPECT_EQ(page->m_bUseNormalTargets, c.normal) << c.name;
        EXPECT_EQ(Text(IDC_PREF_LEFT), c.left) << c.name;
        const IdleTargets t = ThrottleWindows().PreferenceIdleTargets();  // what the control loop reads
        EXPECT_EQ(t.alternativeInForce, c.normal == 0) << c.name;
        // The profile's core and GPU values are reported whatever the idle state.
        EXPECT_EQ(t.notIdleCore, 55);
        EXPECT_EQ(t.notIdleGpuCount, 2);
        EXPECT_EQ(t.notIdleGpu[1], 65);
    }
    // A new program list clears the flag until the Rules page reports again.
    Type(IDC_PREF_NOT_RUNNING, L"einstein");
    EXPECT_EQ(page->m_bIdleProgramRuns, 0);
}

TEST_F(PreferencePage, HotkeysAreStoredRegisteredAndToggleTheWindows) {
    Open();
    SetHotKeyField(IDC_PREF_HOTKEY_KELVANE, VK_F9, HOTKEYF_CONTROL | HOTKEYF_ALT);
    SetHotKeyField(IDC_PREF_HOTKEY_FLOATER, VK_F1, HOTKEYF_SHIFT);
    Tick();
    // Stored hotkeys put the kvhotkey modifier flags in the high 16 bits, multiplied by 65536, and
    // the virtual key in the low 16 bits.
    const int kelvane = (kvhotkey::kControl | kvhotkey::kAlt) * 65536 + VK_F9;
    const int floater = kvhotkey::kShift * 65536 + VK_F1;
    EXPECT_EQ(page->m_iHotKeyKelvane, kelvane);
    EXPECT_EQ(theApp.GetProfileInt(L"hotkey", L"kelvane", 0), kelvane);
    EXPECT_EQ(theApp.GetProfileInt(L"hotkey", L"temperature_window", 0), floater);
    // The system holds the combination for the page now.
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Another window failing with ERROR_HOTKEY_ALREADY_REGISTERED shows that Ctrl+Alt+F9 belongs
    // to the page.
    EXPECT_FALSE(RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT, VK_F9));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HOTKEY_ALREADY_REGISTERED));
    DestroyWindow(other);

    // The main-window hotkey's id is the global atom "kelvane"; GlobalFindAtomW returns 0 when no
    // such atom exists.
    const ATOM id = GlobalFindAtomW(L"kelvane");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(main->IsWindowVisible());
    // The first press hides the visible main window and the second shows it again.
    page->PostMessage(WM_HOTKEY, id, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
    Pump();
    EXPECT_FALSE(main->IsWindowVisible());
    page->PostMessage(WM_HOTKEY, id, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
    Pump();
    EXPECT_TRUE(main->IsWindowVisible());

    // The floating window's hotkey flips its state while the Show box is ticked.
    page->PostMessage(WM_HOTKEY, GlobalFindAtomW(L"temperatureWindow"), MAKELPARAM(MOD_SHIFT, VK_F1));
    Pump();
    // The Show box is ticked on a fresh profile, so the hotkey flips the shown state to 0, both in
    // memory and in the profile.
    EXPECT_EQ(page->m_bFloaterNowVisible, 0);
    EXPECT_EQ(theApp.GetProfileInt(L"floatingdlg", L"now_visible", -1), 0);

    // Shift+F1 survives a restart: shown in its field again.
    Open();
    // HKM_GETHOTKEY returns the virtual key in the low byte and the HOTKEYF_ modifiers in the high
    // byte, the same layout that was set.
    EXPECT_EQ(LOWORD(page->SendDlgItemMessage(IDC_PREF_HOTKEY_FLOATER, HKM_GETHOTKEY)), MAKEWORD(VK_F1, HOTKEYF_SHIFT));
    EXPECT_EQ(page->m_iHotKeyTemperatureWindow, floater);
}

// Under the administrator-only lock the main-window hotkey shows the window only after
// the tray Open's check: a declined prompt leaves it hidden with text 161.
TEST_F(PreferencePage, MainWindowHotkeyUnderTheLockAsksLikeTheTrayOpen) {
    // The tray shell never reports administrator rights, counts prompts, answers with accept and
    // records each refusal text.
    struct ScriptedShell : CTrayShell {
        bool IsAdministrator() override { return false; }
        bool PromptAdminCredentials() override {
            ++prompts;
            return accept;
        }
        void ShowRefusal(const wchar_t* text) override { refusals.push_back(text); }
        bool accept = false;
        int prompts = 0;
        std::vector<std::wstring> refusals;
    } shell;
    Open();
    main->m_pTrayShell = &shell;
    page->m_bAdministratorOnly = 1;
    // The value alone decides which action a hotkey message takes.
    page->m_iHotKeyKelvane = (kvhotkey::kControl | kvhotkey::kAlt) * 65536 + VK_F9;
    auto press = [&] {
        // wParam 0 carries no atom; the stored value decides the action.
        page->SendMessage(WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_F9));
        Pump();
    };
    press();  // hiding asks nothing
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(shell.prompts, 0);
    // Showing under the lock prompts once. A declined prompt keeps the window hidden and sends the
    // refusal through the tray.
    press();
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(shell.prompts, 1);
    ASSERT_EQ(shell.refusals.size(), 1u);
    EXPECT_EQ(shell.refusals[0], TranslatedText(TEXT_TOOLBAR_BALLOON_ADMINISTRATOR));
    EXPECT_TRUE(Records().messages.empty()) << "the refusal is the tray's, not a second box";
    shell.accept = true;
    // An accepted prompt shows the window and adds no refusal.
    press();
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(shell.refusals.size(), 1u);
    // The main window is destroyed later in TearDown and must not keep a pointer to this stack
    // object.
    main->m_pTrayShell = nullptr;
}

// A combination another program holds is refused by the system: the page says so,
// keeps the value and stays usable; a free combination clears the notice.
TEST_F(PreferencePage, HotkeyHeldByAnotherProgramIsReported) {
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The other window takes Ctrl+Alt+F11 before the page opens, so the page's registration is
    // refused.
    ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, VK_F11));
    Open();
    SetHotKeyField(IDC_PREF_HOTKEY_GRAPH, VK_F11, HOTKEYF_CONTROL | HOTKEYF_ALT);
    Tick();
    EXPECT_GE(Text(IDC_PREF_NOTICE).Find(L"Another program already uses this hotkey"), 0) << CStringA(Text(IDC_PREF_NOTICE)).GetString();
    EXPECT_GE(Text(IDC_PREF_NOTICE).Find(L"F11"), 0);
    // The refused combination is still stored.
    EXPECT_EQ(theApp.GetProfileInt(L"hotkey", L"graph", 0), (kvhotkey::kControl | kvhotkey::kAlt) * 65536 + VK_F11);
    Type(IDC_PREF_PORT, L"5000");  // still usable
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"oval_mere_port", 0), 5000);
    // A free combination, Ctrl+Alt+F12, empties the notice on the next tick.
    SetHotKeyField(IDC_PREF_HOTKEY_GRAPH, VK_F12, HOTKEYF_CONTROL | HOTKEYF_ALT);
    Tick();
    EXPECT_EQ(Text(IDC_PREF_NOTICE), L"");
    // Releases the system-wide combination so later tests can register it.
    UnregisterHotKey(other, 7);
    DestroyWindow(other);
}

TEST_F(PreferencePage, PasswordIsNeverStoredInClear) {
    Open();
    Type(IDC_PREF_PASSWORD, L"secret");
    EXPECT_EQ(page->m_strPassword, "secret");
    const CString stored = theApp.GetProfileString(L"general", L"OM_Password", L"<none>");
    // The stored profile text must not contain the typed password.
    EXPECT_EQ(stored.Find(L"secret"), -1);
    CString longText;
    // 300 characters typed; the page keeps the first 256.
    for (int i = 0; i < 300; ++i) longText += L'p';
    Type(IDC_PREF_PASSWORD, longText);
    EXPECT_EQ(page->m_strPassword.GetLength(), 256);
    // Clearing the field stores empty strings for both the text and its check.
    Type(IDC_PREF_PASSWORD, L"");
    EXPECT_EQ(theApp.GetProfileString(L"general", L"OM_Password", L"<none>"), L"");
    EXPECT_EQ(theApp.GetProfileString(L"general", L"OM_Password_Check", L"<none>"), L"");

    Click(IDC_PREF_SHOW_PASSWORD);
    // A password character of 0 shows the text; hiding it restores the page's saved character,
    // which is non-zero.
    EXPECT_EQ(page->SendDlgItemMessage(IDC_PREF_PASSWORD, EM_GETPASSWORDCHAR), 0);
    Click(IDC_PREF_SHOW_PASSWORD);
    EXPECT_EQ(page->SendDlgItemMessage(IDC_PREF_PASSWORD, EM_GETPASSWORDCHAR), LRESULT(page->m_chPasswordChar));
    EXPECT_NE(page->m_chPasswordChar, 0);

    // Round trip through the link's cipher, with the check beside it; showing the
    // password at the next opening stores it again under a new random prefix.
    Type(IDC_PREF_PASSWORD, L"secret");
    const CString text = theApp.GetProfileString(L"general", L"OM_Password", L"");
    const CString check = theApp.GetProfileString(L"general", L"OM_Password_Check", L"");
    EXPECT_NE(text, L"");
    // The check stored beside the text is 64 characters long.
    EXPECT_EQ(check.GetLength(), 64);
    Open();
    EXPECT_EQ(page->m_strPassword, "secret");
    EXPECT_FALSE(page->m_bRemoteChangesRefused);
    EXPECT_EQ(Text(IDC_PREF_PASSWORD), L"secret");
    // The reopening stored the password again, so the profile text differs from before.
    EXPECT_NE(theApp.GetProfileString(L"general", L"OM_Password", L""), text);
    CStringA again;
    EXPECT_TRUE(ReadRemotePassword(again));
    EXPECT_EQ(again, "secret");
}

TEST_F(PreferencePage, LanguageListShowsAtMost21AndRestartsOnAChoice) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<languagelist>\r\n";
    // 30 entries with ids 1000 to 1029. The list keeps 21, and the stored 1005 selects index 5.
    for (int i = 0; i < 30; ++i)
        xml += "<language><nameenglish>Lang " + std::to_string(i) + "</nameenglish><name>Native " + std::to_string(i) +
               "</name><id>" + std::to_string(1000 + i) + "</id></language>\r\n";
    xml += "</languagelist>\r\n";
    ASSERT_TRUE(kvtest::WriteFileBytes(m_languages, xml));
    theApp.WriteProfileInt(S, L"language", 1005);
    Open();
    EXPECT_EQ(page->m_iLanguageCount, 21);
    EXPECT_EQ(page->m_comboLanguage.GetCount(), 21);
    EXPECT_EQ(page->m_comboLanguage.GetCurSel(), 5);
    CString line;
    page->m_comboLanguage.GetLBText(3, line);
    // Each line reads "(English name) native name".
    EXPECT_EQ(line, L"(Lang 3) Native 3");

    page->m_comboLanguage.SetCurSel(3);
    // SetCurSel sends no notification, so the change is sent by hand. Index 3 stores id 1003 and
    // asks for a plain restart on tab 5 with the main window pending exit.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PREF_LANGUAGE, CBN_SELCHANGE), LPARAM(page->GetDlgItem(IDC_PREF_LANGUAGE)));
    EXPECT_EQ(theApp.GetProfileInt(S, L"language", 0), 1003);
    EXPECT_TRUE(theApp.m_bRestart);
    EXPECT_FALSE(theApp.m_bRestartAsAdmin);
    EXPECT_EQ(theApp.m_iRestartTab, 5);
    EXPECT_EQ(main->m_bExitPending, 1);

    DeleteFileW(m_languages.c_str());  // no list file: an empty list
    Open();
    EXPECT_EQ(page->m_comboLanguage.GetCount(), 0);
}

TEST_F(PreferencePage, ServerSwitchAndTheExitHandshake) {
    // A free loopback port lets the server started at opening bind.
    const int port = kvtest::FreeLoopbackPort();
    theApp.WriteProfileInt(L"general", L"oval_mere_port", port);
    theApp.WriteProfileInt(L"general", L"oval_mere", 1);
    Open();
    EXPECT_TRUE(Checked(IDC_PREF_REMOTE));
    EXPECT_EQ(theApp.m_strRemoteStatus, "Kelvane");  // until the first rebuild
    EXPECT_EQ(theApp.m_RemoteStatus.m_pStatus, &theApp.m_strRemoteStatus);
    EXPECT_EQ(theApp.m_strRemotePort, CStringA(std::to_string(port).c_str()));
    // The profile switch at 1 starts the server thread during opening.
    ASSERT_NE(page->m_iServerThreadId, 0u);
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_PREF_PORT)));  // fixed while the server runs

    // The exit handshake: the page names the thread it waits for, and the switch stays
    // greyed until the thread has ended.
    const DWORD id = page->m_iServerThreadId;
    // AskServerToQuit returns the id of the thread the page waits for, and 0 once none is left.
    EXPECT_EQ(DWORD(main->AskServerToQuit()), id);
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_PREF_REMOTE)));
    ASSERT_TRUE(WaitForServerEnd());
    EXPECT_TRUE(::IsWindowEnabled(page->GetDlgItem(IDC_PREF_PORT)));
    EXPECT_TRUE(::IsWindowEnabled(page->GetDlgItem(IDC_PREF_REMOTE)));
    // UWM_THREAD_QUIT answers 0 when no server thread remains.
    EXPECT_EQ(page->SendMessage(UWM_THREAD_QUIT), 0);  // nothing left to wait for
    EXPECT_EQ(main->AskServerToQuit(), 0);
}

// E-mail brings up the mail settings window in place of the running-process window.
TEST_F(PreferencePage, EmailShowsTheMailWindowInPlaceOfTheRunningProcessWindow) {
    kvtest::ScopedAppState appState;
    CDlgMail mail;
    ASSERT_TRUE(mail.Create(CDlgMail::IDD, nullptr));
    mail.ShowWindow(SW_HIDE);
    CDlgGeneralFloat running;
    ASSERT_TRUE(running.Create(CDlgGeneralFloat::IDD, nullptr));
    // theApp's mail and running-process pointers refer to the local windows created above.
    theApp.m_pDlgMail = &mail;
    theApp.m_pDlgGeneralFloat = &running;
    Open();
    running.ShowWindow(SW_SHOW);  // as the Rules page's button leaves it
    Click(IDC_PREF_EMAIL);
    EXPECT_TRUE(mail.IsWindowVisible());
    EXPECT_FALSE(running.IsWindowVisible());
    // The page and main window go before the local mail and running windows are destroyed at the
    // end of scope.
    Close();
}
