/*
 * Implements the application object and its registry profile. The constructor registers the
 * instance that AfxGetApp returns. AppMain fills the fields, readies the common controls and runs
 * InitInstance, then either the pump or ExitInstance. Each profile call builds
 * Software\<key>\<name>\<section> under the current user and opens or creates that key for this
 * one call; the scoped key closes it. Text reads go through QueryProfileString, which sorts the
 * result into text, absent, wrong type or unreadable.
 */
#include "framework/App.h"

#include "framework/Scoped.h"
#include "framework/Wnd.h"

namespace {
CWinApp* g_pApp = nullptr;

// The file name without its folder and last extension, e.g. tool.exe gives tool; a name whose only
// dot is its first character is kept whole.
CString ModuleBaseName() {
    CString path = AfxGetModulePath();
    int slash = path.ReverseFind(L'\\');
    CString name = path.Mid(slash + 1);
    int dot = name.ReverseFind(L'.');
    return dot > 0 ? name.Left(dot) : name;
}
}  // namespace

CWinApp* AfxGetApp() { return g_pApp; }

HINSTANCE AfxGetInstanceHandle() {
    // Before AppMain has stored the instance, or with no application object, the program file's
    // module handle is returned.
    return g_pApp && g_pApp->m_hInstance ? g_pApp->m_hInstance : GetModuleHandleW(nullptr);
}

CString AfxGetModulePath() {
    std::wstring buf(1024, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buf[0], DWORD(buf.size()));
        // A result equal to the buffer size means the path was cut, so the buffer doubles (1024,
        // 2048, ...) until the whole path fits.
        if (n < buf.size()) { buf.resize(n); break; }
        buf.resize(buf.size() * 2);
    }
    return CString(buf);
}

CWinApp::CWinApp(const wchar_t* appName) {
    g_pApp = this;
    m_bAutoDelete = false;
    if (appName) m_strAppName = appName;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
    // The process's main thread is not ours to close.
    m_hThread = nullptr;
}

int CWinApp::AppMain(HINSTANCE instance, const wchar_t* cmdLine, int showCmd) {
    m_hInstance = instance;
    m_strCmdLine = cmdLine ? cmdLine : L"";
    m_nCmdShow = showCmd;
    m_nThreadID = GetCurrentThreadId();
    if (m_strAppName.IsEmpty()) m_strAppName = ModuleBaseName();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    // A FALSE from InitInstance skips the pump; ExitInstance's value then becomes the program's
    // exit code through wWinMain.
    if (!InitInstance()) return ExitInstance();
    return Run();
}

int CWinApp::Run() {
    // Without a main window there is nothing to pump for.
    if (!m_pMainWnd || !m_pMainWnd->m_hWnd) return ExitInstance();
    return CWinThread::Run();
}

void CWinApp::SetRegistryKey(const wchar_t* company) {
    m_strRegistryKey = company ? company : L"";
    if (m_strAppName.IsEmpty()) m_strAppName = ModuleBaseName();
}

CString CWinApp::GetProfileRootPath() const {
    CString app = m_strAppName.IsEmpty() ? ModuleBaseName() : m_strAppName;
    return L"Software\\" + m_strRegistryKey + L"\\" + app;
}

int CWinApp::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const {
    CScopedKey key;
    CString path = GetProfileRootPath() + L"\\" + section;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return defaultValue;
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A text longer than four bytes does not fit: the value is there all the same.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return defaultValue;
    // A value of another type arrives here. A text of four bytes or fewer, such as "7", reads as
    // success with type REG_SZ. A longer text or an eight-byte number arrives as ERROR_MORE_DATA.
    // Both cases are reported as a mismatch and give the default.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
        OnProfileTypeMismatch(section, entry, type, true);
        return defaultValue;
    }
    return int(value);
}

bool CWinApp::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) const {
    CScopedKey key;
    CString path = GetProfileRootPath() + L"\\" + section;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    // A negative value is stored as its 32-bit pattern, e.g. -1 as 0xFFFFFFFF, and the int cast in
    // GetProfileInt gives -1 back.
    DWORD v = DWORD(value);
    LONG rc = RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    return rc == ERROR_SUCCESS;
}

CWinApp::ProfileRead CWinApp::QueryProfileString(const wchar_t* section, const wchar_t* entry, CString& value,
                                                 DWORD* foundType) const {
    value.Empty();
    DWORD type = REG_NONE;
    if (foundType) *foundType = type;
    CScopedKey key;
    CString path = GetProfileRootPath() + L"\\" + section;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put());
    if (rc == ERROR_FILE_NOT_FOUND) return ProfileRead::Absent;
    if (rc != ERROR_SUCCESS) return ProfileRead::Unreadable;
    DWORD size = 0;
    rc = RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size);
    if (foundType) *foundType = type;
    if (rc == ERROR_FILE_NOT_FOUND) return ProfileRead::Absent;
    if (rc != ERROR_SUCCESS) return ProfileRead::Unreadable;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ProfileRead::WrongType;
    // The first query only sized the value. One extra character leaves room for a terminator the
    // stored text may lack, e.g. "abc" stored in 8 bytes gets a 5-character buffer.
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(buf.size() * sizeof(wchar_t));
    rc = RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&buf[0]), &size);
    if (rc != ERROR_SUCCESS) return ProfileRead::Unreadable;
    // Cuts at the first null, so only the part before an embedded null is kept; an expandable text
    // comes back unexpanded, as stored.
    buf.resize(wcsnlen(buf.c_str(), buf.size()));
    value = CString(buf);
    return ProfileRead::Text;
}

CString CWinApp::GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue) const {
    CString value;
    DWORD type = REG_NONE;
    const ProfileRead read = QueryProfileString(section, entry, value, &type);
    if (read == ProfileRead::WrongType) OnProfileTypeMismatch(section, entry, type, false);
    // Absent, unreadable and wrong type all give the default, with null read as empty; a stored
    // empty text counts as Text and is returned empty.
    return read == ProfileRead::Text ? value : CString(defaultValue ? defaultValue : L"");
}

CString CWinApp::GetProfileText(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue,
                                int maxChars, bool* cut) const {
    CString text = GetProfileString(section, entry, defaultValue);
    // A negative maxChars means no limit; e.g. "abcdef" with maxChars 4 gives "abcd" and sets *cut
    // to true.
    const bool longer = maxChars >= 0 && text.GetLength() > maxChars;
    if (longer) text = text.Left(maxChars);
    if (cut) *cut = longer;
    return text;
}

bool CWinApp::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) const {
    CScopedKey key;
    CString path = GetProfileRootPath() + L"\\" + section;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc;
    // A null entry only makes sure the section key exists. A null value deletes the entry, and
    // that fails when the entry is not there.
    if (!entry) {
        rc = ERROR_SUCCESS;
    } else if (!value) {
        rc = RegDeleteValueW(key.get(), entry);
    } else {
        rc = RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    return rc == ERROR_SUCCESS;
}
