// The start-up step of the application object, from the start-up log to the old logs: registry root,
// language, crash filter, version check, single instance, crash-loop guard, expert
// settings and the clean-up of old logs.
//
// Its message boxes go through ShowStartupMessage, which has a test seam (see there).
#include "core/ZandrelCpuApp.h"

#include "core/AppFiles.h"
#include "core/CrashHandler.h"
#include "core/DlgLogging.h"
#include "core/MultiLanguage.h"
#include "core/StartupLog.h"
#include "throttle/Regulators.h"
#include "throttle/SuspendJournal.h"
#include "app/StartupSensing.h"
#include "app/StartupWindows.h"
#include "app/Wiring.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "res/resource.h"
#include "ui/DlgUpdate.h"

#include <winsock2.h>

#include <clocale>

namespace {

const wchar_t kBuiltInVersion[] = L"7.78";
const wchar_t kMutexName[] = L"Zandrel Kelvane - running";

// Values the later start-up steps use again (language line, settings log, driver).
struct StartupValues {
    int profileLanguage = 0;  // selected profile language, 0 when 20 or below
    int userLanguage = 0;
    int systemLanguage = 0;
    CString settingsLog;
    CString driverVersion;
};
StartupValues g_startup;

void Log(const wchar_t* text) { WriteStartupLog(text, false); }

// Logoff and shutdown end the process without the exit step: release every hold first.
BOOL WINAPI OnConsoleEnding(DWORD event) {
    if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT || event == CTRL_CLOSE_EVENT)
        ReleaseAllThrottling();
    return FALSE;
}

CString VersionResource() {
    CString version;
    version.LoadString(IDS_VERSION);
    return version;
}

void EnableDebugPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token)) return;
    TOKEN_PRIVILEGES tp = {};
    if (LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &tp.Privileges[0].Luid)) {
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), nullptr, nullptr);
    }
    CloseHandle(token);
}

// The decimal number after "/L:" in the command line (blanks removed, upper-cased), or -1.
int CommandLineLanguage(const CString& cmdLine) {
    CString line = cmdLine;
    line.Remove(L' ');
    line.MakeUpper();
    int at = line.Find(L"/L:");
    if (at < 0) return -1;
    int value = 0;
    for (int i = at + 3; i < line.GetLength() && line[i] >= L'0' && line[i] <= L'9'; ++i)
        value = value * 10 + (line[i] - L'0');
    return value;
}

void DeleteLanguageObjects(CZandrelCpuApp& app) {
    delete app.m_pTranslation;
    app.m_pTranslation = nullptr;
    delete app.m_pMultiLanguage;
    app.m_pMultiLanguage = nullptr;
}


}  // namespace

void SetTimeLocale(const wchar_t* locale) {
    if (locale && *locale) {
        _wsetlocale(LC_TIME, locale);
        return;
    }
    wchar_t name[255] = {};
    wchar_t part[255] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, name, 255);
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY, part, 255) > 1) {
        wcsncat(name, L"_", 254 - wcslen(name));
        wcsncat(name, part, 254 - wcslen(name));
    }
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, part, 255) > 1) {
        wcsncat(name, L".", 254 - wcslen(name));
        wcsncat(name, part, 254 - wcslen(name));
    }
    _wsetlocale(LC_TIME, name);
}

BOOL CZandrelCpuApp::InitInstance() {
    WireSubsystems();

    // Start-up log.
    RotateStartupLog();

    // Common controls, base step, registry root.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
    InitCommonControlsEx(&icc);
    CWinApp::InitInstance();
    SetRegistryKey(L"Zandrel");

    // Graph buffers.
    m_iGraphicDayBuffer = GetProfileInt(L"graphic", L"graphic_day_buffer", 1);
    if (m_iGraphicDayBuffer > 7 || m_iGraphicDayBuffer < 0) m_iGraphicDayBuffer = 0;
    m_bGraphicDayBufferDisk = GetProfileInt(L"graphic", L"graphic_day_buffer_disk", 1) != 0 ? 1 : 0;

    // Language setting and time locale.
    int profileLanguage = GetProfileInt(L"settings", L"language", 0);
    SetTimeLocale(profileLanguage == 1033 ? L"English_United States.1252" : L"");

    // Crash filter. It is kept in place by putting it back whenever other code has
    // replaced it (ReassertCrashHandler, from a periodic caller). A crash first stops the
    // regulators, then resumes what they hold.
    InstallCrashHandler([] { ReleaseAllThrottling(); });

    // Windows Sockets 2.2; the result does not matter here.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    // Language candidates.
    m_pMultiLanguage = new CMultiLanguage;
    int forced = CommandLineLanguage(m_strCmdLine);
    if (forced >= 0) m_pMultiLanguage->AddLanguage(WORD(forced));
    Log(L"Language detection\r\n");
    CString line;
    line.Format(L"Language registry: %d\r\n", profileLanguage);
    Log(line);
    int selected = 0;
    if (profileLanguage > 20) {
        m_pMultiLanguage->AddLanguage(WORD(profileLanguage));
        selected = profileLanguage;
    }
    line.Format(L"Language selected: %d\r\n", selected);
    Log(line);
    int userLanguage = GetUserDefaultLangID();
    if (userLanguage == 0) userLanguage = 1033;
    int systemLanguage = GetSystemDefaultLangID();
    m_pMultiLanguage->AddLanguage(WORD(userLanguage));
    m_pMultiLanguage->AddLanguage(WORD(systemLanguage));
    m_pMultiLanguage->AddLanguage(1033);
    g_startup.profileLanguage = selected;
    g_startup.userLanguage = userLanguage;
    g_startup.systemLanguage = systemLanguage;

    // Language file.
    m_pTranslation = new CTranslation;
    CString text;
    if (!m_pTranslation->OpenLanguage(text)) {
        CString message = L"Fatal error, missing file: Kelvane_ENU.kvlang\r\nTry installing Kelvane again.\r\n" + text;
        ShowStartupMessage(message);
        Log(message);
        return FALSE;
    }
    if (!text.IsEmpty()) Log(text);
    Log(L"Read translation\r\n");
    text.Empty();
    if (!m_pTranslation->ReadLanguageFile(text)) {
        m_pTranslation->Close();
        Log(text);
        Log(L"Close translation, return FALSE\r\n");
        return FALSE;
    }
    m_pTranslation->Close();

    // Version check.
    CString resourceVersion = VersionResource();
    if (resourceVersion != kBuiltInVersion) {
        CString message;
        message.Format(L"ERROR: There is a version mismatch between (Version found: %s) Kelvane.exe and (Version found: "
                       L"%s)\n\rTry installing Kelvane again.",
                       kBuiltInVersion, resourceVersion.GetString());
        ShowStartupMessage(message);
        DeleteLanguageObjects(*this);
        m_bExitThreads = true;
        return TRUE;
    }

    // Single instance: a second one runs on with the exit flag set, then stops
    // before any window.
    m_hInstanceMutex = CreateMutexW(nullptr, FALSE, kMutexName);
    DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED) m_bExitThreads = true;

    // Debug privilege; failures do not matter.
    EnableDebugPrivilege();

    // Threads that an earlier run left suspended when it was killed are resumed before
    // any regulator runs; from here on the journal records every suspend.
    if (!m_bExitThreads) {
        bool opened = false;
        const int resumed = StartSuspendJournal(GetUserProgramFolder(L"\\") + L"suspended.journal", &opened);
        CString line;
        if (opened) line.Format(L"Suspend journal: %d thread(s) left suspended by an earlier run resumed\r\n", resumed);
        else line = L"Suspend journal: cannot be opened, a killed program may leave tasks suspended\r\n";
        Log(line);
        SetConsoleCtrlHandler(OnConsoleEnding, TRUE);
    }

    // Crash-loop guard, in the per-user folder (no settings override yet).
    m_pSettings = nullptr;
    int recentCrashes = DeleteFiles(L"\\crash\\", 1209600);
    if (recentCrashes >= 20) {
        const wchar_t* message =
            L"More than 20 crashes in the last 12 hours, aborting........\r\nCheck the crash files in "
            L"C:/Users/username/AppData/Roaming/Zandrel/Kelvane/crash\r\n\r\nRemoving the crash files, of the last 12 "
            L"hours, will allow you to start Kelvane again.";
        ShowStartupMessage(message);
        Log(message);
        DeleteLanguageObjects(*this);
        return TRUE;
    }

    // Expert settings.
    m_pSettings = new CXml;
    CString settingsLog;
    g_startup.settingsLog = m_pSettings->ReadSettings(settingsLog);

    // Old files of the data folder (which now follows the expert settings).
    DeleteFiles(L"\\log\\", 2592000);
    DeleteFiles(L"\\log\\temperature\\", 2592000);

    // The driver and the sensing objects, then the dialogs, the diagnostics and the main window.
    StartDriverAndSensing(*this, g_startup.settingsLog, &g_startup.driverVersion);
    StartupWindowsOptions windows;
    windows.m_showUpdateDialog = [this]() { return m_pDlgUpdate ? m_pDlgUpdate->DoModal() : INT_PTR(-1); };
    return StartWindowsAndDiagnostics(*this, windows);
}
