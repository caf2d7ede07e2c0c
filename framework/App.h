// The application object: start-up step, message pump, exit step, and the
// registry profile under HKEY_CURRENT_USER\Software\<registry key>\<program name>.
#pragma once

#include "framework/KvString.h"
#include "framework/Thread.h"

class CWinApp : public CWinThread {
public:
    // appName null: the program file's base name names the profile key.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    // The class library's entry: sets up the fields, runs InitInstance, the pump, ExitInstance.
    int AppMain(HINSTANCE instance, const wchar_t* cmdLine, int showCmd);

    int Run() override;
    BOOL OnIdle(LONG count) override { return FALSE; }

    // Profile functions; each opens and closes its key, so any thread may call them.
    void SetRegistryKey(const wchar_t* company);
    int GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const;
    bool WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) const;
    CString GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue = L"") const;
    // What a read of a profile text found, for a caller to whom a value it cannot use
    // means something other than no value.
    enum class ProfileRead { Text, Absent, WrongType, Unreadable };
    // The stored text in value (empty unless Text); the registry type in *foundType. No
    // mismatch is reported: the caller knows what its default means.
    ProfileRead QueryProfileString(const wchar_t* section, const wchar_t* entry, CString& value,
                                   DWORD* foundType = nullptr) const;
    bool WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) const;
    // The stored text cut to maxChars, for a control or parser that holds no more;
    // *cut tells whether the stored text was longer. The stored value stays as it is.
    CString GetProfileText(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue, int maxChars,
                           bool* cut = nullptr) const;
    // HKEY_CURRENT_USER\Software\<company>\<program name>, without trailing backslash.
    CString GetProfileRootPath() const;
    // A stored value of another registry type than the reading function takes (text
    // where a number is read, a number where text is): the read gives its default, and
    // this hears of it first. wantNumber: GetProfileInt read it. Any thread may call it.
    virtual void OnProfileTypeMismatch(const wchar_t* section, const wchar_t* entry, DWORD foundType,
                                       bool wantNumber) const {}

    HINSTANCE m_hInstance = nullptr;
    CString m_strAppName;      // the program name
    CString m_strRegistryKey;  // the company part of the profile path
    CString m_strCmdLine;      // the command line after the program name
    int m_nCmdShow = SW_SHOWNORMAL;
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// The program's full path as wide text.
CString AfxGetModulePath();
