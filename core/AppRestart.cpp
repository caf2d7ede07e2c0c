// Restart, administrator check and the online manual.
#include "core/AppRestart.h"

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"

#include <objbase.h>
#include <shellapi.h>
#include <wincred.h>

#include <string>

#ifndef CRED_PACK_PROTECTED_CREDENTIALS
// This is defined here only when the headers lack it. It asks CredUnPackAuthenticationBufferW to
// decrypt a protected password.
#define CRED_PACK_PROTECTED_CREDENTIALS 0x1
#endif

namespace {

// This prefix lets the wide path functions take paths longer than MAX_PATH.
const wchar_t kLongPathPrefix[] = L"\\\\?\\";

// S-1-5-32-544, freed when it goes.
class AdministratorsSid {
public:
    AdministratorsSid() {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        // On failure the SID stays null, and every caller checks get() before use.
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                      0, &m_sid))
            m_sid = nullptr;
    }
    ~AdministratorsSid() {
        if (m_sid) FreeSid(m_sid);
    }
    AdministratorsSid(const AdministratorsSid&) = delete;
    AdministratorsSid& operator=(const AdministratorsSid&) = delete;
    PSID get() const { return m_sid; }

private:
    PSID m_sid = nullptr;
};

class Handle {
public:
    Handle() = default;
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Any held handle is closed first, so reusing a Handle as an output does not leak.
    HANDLE* Out() { Reset(); return &m_h; }
    HANDLE get() const { return m_h; }
    void Reset() {
        if (m_h) CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h = nullptr;
};

// Membership of the group as enabled in the token; a primary token is checked
// through an identification copy, as the membership check takes impersonation tokens.
bool GroupEnabledIn(HANDLE token, PSID group, bool& enabled) {
    enabled = false;
    Handle copy;
    TOKEN_TYPE type = TokenPrimary;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenType, &type, sizeof(type), &size)) return false;
    HANDLE check = token;
    if (type == TokenPrimary) {
        // The identification copy is closed by Handle when the function returns.
        if (!DuplicateToken(token, SecurityIdentification, copy.Out())) return false;
        check = copy.get();
    }
    BOOL member = FALSE;
    // CheckTokenMembership counts only an enabled group, so a deny-only Administrators entry reads
    // as not a member.
    if (!CheckTokenMembership(check, group, &member)) return false;
    enabled = member != FALSE;
    return true;
}

CString StripLongPathPrefix(const std::wstring& path) {
    const size_t n = wcslen(kLongPathPrefix);
    // "\\?\C:\x" becomes "C:\x". Other paths come back unchanged.
    if (path.compare(0, n, kLongPathPrefix) == 0) return CString(path.substr(n));
    return CString(path);
}

}  // namespace

int IsUserAdministrator() {
    AdministratorsSid admins;
    if (!admins.get()) return 0;
    BOOL member = FALSE;
    // A null token means the calling thread's own token. Under a limited token the group is
    // deny-only, so an administrator account that is not elevated gets 0.
    if (!CheckTokenMembership(nullptr, admins.get(), &member)) return 0;
    return member ? 1 : 0;
}

namespace kvadmin {

bool CountsAsAdministrator(const AdminTokenFacts& facts) {
    if (facts.groupEnabled) return true;
    const bool split = facts.elevationType == TokenElevationTypeFull || facts.elevationType == TokenElevationTypeLimited;
    // A limited administrator token (type 3, group not enabled, linked group enabled) counts. A
    // default token (type 1) without the group does not.
    return split && facts.linkedGroupEnabled;
}

bool ReadAdminTokenFacts(HANDLE token, AdminTokenFacts& facts) {
    // This reset means a false return leaves every fact at its default.
    facts = AdminTokenFacts{};
    AdministratorsSid admins;
    if (!admins.get()) return false;
    if (!GroupEnabledIn(token, admins.get(), facts.groupEnabled)) return false;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    // Systems without the elevation query have no split tokens.
    if (!GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size)) return true;
    facts.elevationType = int(type);
    if (type != TokenElevationTypeFull && type != TokenElevationTypeLimited) return true;
    TOKEN_LINKED_TOKEN linked = {};
    if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &size) || !linked.LinkedToken)
        return true;
    // A failed check leaves linkedGroupEnabled false. The linked token is returned open and must
    // be closed here.
    GroupEnabledIn(linked.LinkedToken, admins.get(), facts.linkedGroupEnabled);
    CloseHandle(linked.LinkedToken);
    return true;
}

bool CheckAdministratorLogon(const wchar_t* user, const wchar_t* domain, const wchar_t* password) {
    // An empty user is rejected, while an empty but present password is passed on.
    if (!user || !*user || !password) return false;
    Handle token;
    // An interactive logon of an administrator under UAC yields a split, limited token, which is
    // why the linked token is checked.
    if (!LogonUserW(user, domain && *domain ? domain : nullptr, password, LOGON32_LOGON_INTERACTIVE,
                    LOGON32_PROVIDER_DEFAULT, token.Out()))
        return false;
    AdminTokenFacts facts;
    return ReadAdminTokenFacts(token.get(), facts) && CountsAsAdministrator(facts);
}

}  // namespace kvadmin

namespace kvrestart {

CString ProgramFolder(const CString& programPath) {
    // "C:\Prog\k.exe" gives "C:\Prog", and "k.exe" gives an empty result.
    int slash = programPath.ReverseFind(L'\\');
    return slash < 0 ? CString() : programPath.Left(slash);
}

CString LaunchablePath(const CString& path) {
    if (path.GetLength() < MAX_PATH - 1) return path;
    std::wstring longForm = path.str();
    // Paths starting with "\\", whether UNC or already prefixed, get no prefix.
    if (longForm.compare(0, 2, L"\\\\") != 0) longForm = kLongPathPrefix + longForm;
    // The first call returns the size including the terminator. The second returns the length
    // without it, and a value of at least the size means the buffer was too small.
    DWORD n = GetShortPathNameW(longForm.c_str(), nullptr, 0);
    if (n == 0) return path;
    std::wstring shortForm(n, L'\0');
    n = GetShortPathNameW(longForm.c_str(), &shortForm[0], n);
    if (n == 0 || n >= shortForm.size()) return path;
    shortForm.resize(n);
    CString result = StripLongPathPrefix(shortForm);
    // The short form is used only when it is actually shorter. Otherwise the long original comes
    // back.
    return result.GetLength() < path.GetLength() ? result : path;
}

bool StartHidden(const CString& programPath, PROCESS_INFORMATION* out) {
    CString folder = ProgramFolder(programPath);
    if (folder.IsEmpty()) return false;
    CString program = LaunchablePath(programPath);
    CString directory = LaunchablePath(folder);
    // A folder still too long to be a current directory: the new instance keeps ours.
    const wchar_t* currentDirectory = directory.GetLength() < MAX_PATH - 1 ? directory.GetString() : nullptr;
    // The quoted path alone: a path with blanks must not read as arguments.
    std::wstring commandLine = L"\"" + program.str() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    if (!CreateProcessW(program, &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, currentDirectory, &si, &pi)) {
        // No short form on this volume: the long-path form is the last try.
        if (program.GetLength() < MAX_PATH - 1 || program.Find(kLongPathPrefix) == 0) return false;
        CString prefixed = CString(kLongPathPrefix) + program;
        if (!CreateProcessW(prefixed, &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, currentDirectory, &si,
                            &pi))
            return false;
    }
    // With out, the caller owns and must close both handles.
    if (out) {
        *out = pi;
    } else {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return true;
}

bool StartElevated(const CString& programPath, HANDLE* process) {
    CString program = LaunchablePath(programPath);
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof(sei);
    // Failures are not reported: the shell must not show an error box of its own.
    sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    sei.lpVerb = L"runas";
    sei.lpFile = program;
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) return false;
    if (process) *process = sei.hProcess;
    return true;
}

}  // namespace kvrestart

namespace kvhelp {

const wchar_t kDefaultManualAddress[] = L"https://www.zandrel.com/kelvane/manual/";

CString ManualAddress() {
    CString address = theApp.GetProfileString(L"general", L"manual_url", L"");
    CString lower(address);
    lower.MakeLower();
    // Only a web address: the shell would run anything else it is given.
    if (lower.Find(L"https://") == 0 || lower.Find(L"http://") == 0) return address;
    return kDefaultManualAddress;
}

}  // namespace kvhelp

void CZandrelCpuApp::RequestRestart(int tab, bool asAdmin) {
    // A negative tab keeps the earlier one. asAdmin only ever sets the flag and never clears it.
    if (tab >= 0) m_iRestartTab = tab;
    m_bRestart = true;
    if (asAdmin) m_bRestartAsAdmin = true;
    if (m_pDlgMain && m_pfnRequestMainWindowExit) m_pfnRequestMainWindowExit(*m_pDlgMain);
}

void CZandrelCpuApp::RestartProgram(bool asAdmin) {
    // The tab is saved before the start so the new instance can read it.
    WriteProfileInt(L"general", L"rebootTab", m_iRestartTab);
    // The whole path, however long; the process functions get a form they take.
    CString path = AfxGetModulePath();
    // The result of the start is ignored.
    if (asAdmin)
        kvrestart::StartElevated(path);
    else
        kvrestart::StartHidden(path);
}

bool CZandrelCpuApp::PromptAdminCredentials() {
    // This guards against re-entry. Every return path below clears the flag.
    if (m_bAdminPromptBusy) return false;
    m_bAdminPromptBusy = true;

    CREDUI_INFOW info = {};
    info.cbSize = sizeof(info);
    info.hwndParent = nullptr;
    info.pszMessageText = TranslatedText(TEXT_TOOLBAR_ADMINISTRATOR);
    info.pszCaptionText = L"Zandrel Kelvane";
    info.hbmBanner = nullptr;
    ULONG package = 0;
    void* packed = nullptr;
    ULONG packedSize = 0;
    BOOL save = FALSE;
    DWORD rc = CredUIPromptForWindowsCredentialsW(&info, 0, &package, nullptr, 0, &packed, &packedSize, &save,
                                                  CREDUIWIN_GENERIC);
    // A cancelled prompt also ends here, with the flag cleared.
    if (rc != ERROR_SUCCESS || !packed) {
        m_bAdminPromptBusy = false;
        return false;
    }

    enum { kUnits = 256 };
    // A field longer than 255 units makes the unpacking fail, and the result stays false.
    wchar_t user[kUnits] = L"", domain[kUnits] = L"", password[kUnits] = L"";
    DWORD userUnits = kUnits, domainUnits = kUnits, passwordUnits = kUnits;
    bool result = false;
    if (CredUnPackAuthenticationBufferW(CRED_PACK_PROTECTED_CREDENTIALS, packed, packedSize, user, &userUnits, domain,
                                        &domainUnits, password, &passwordUnits)) {
        // The name may come as "DOMAIN\user": log on with the two parts, not the whole.
        wchar_t name[CREDUI_MAX_USERNAME_LENGTH + 1] = L"", where[CREDUI_MAX_DOMAIN_TARGET_LENGTH + 1] = L"";
        // Only an empty domain with a backslash in the user triggers the split, so "CORP\alice"
        // becomes user "alice" and domain "CORP". A name such as "alice@corp" is passed whole.
        if (!domain[0] && wcschr(user, L'\\') &&
            CredUIParseUserNameW(user, name, ARRAYSIZE(name), where, ARRAYSIZE(where)) == NO_ERROR)
            result = kvadmin::CheckAdministratorLogon(name, where, password);
        else
            result = kvadmin::CheckAdministratorLogon(user, domain, password);
    }
    // The password and the packed buffer are wiped whether the unpacking succeeded or not.
    SecureZeroMemory(password, sizeof(password));
    SecureZeroMemory(packed, packedSize);
    CoTaskMemFree(packed);
    m_bAdminPromptBusy = false;
    return result;
}

void CZandrelCpuApp::OnHelp() {
    CString address = kvhelp::ManualAddress();
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof(sei);
    sei.fMask = SEE_MASK_FLAG_NO_UI;  // no browser or no network: nothing is reported
    sei.lpVerb = L"open";
    sei.lpFile = address;
    sei.nShow = SW_SHOWNORMAL;
    // Failure is ignored, and nothing is shown to the user.
    ShellExecuteExW(&sei);
}
