// Shared pieces of the settings tests: the test profile, a pump, and recorders for the
// message boxes and the shell.
#pragma once

#include "core/MultiLanguage.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "ui/ShellOpen.h"
#include "tests/common/TestSupport.h"

#include <string>
#include <vector>

namespace kvsettings {

inline void Pump() {
    MSG msg;
    for (int i = 0; i < 500 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The test program's own profile path below HKEY_CURRENT_USER.
inline std::wstring ProfilePath() { return theApp.GetProfileRootPath().GetString(); }

// Loads the shipped English texts from the program folder once, as start-up does.
inline bool EnsureLanguage() {
    static bool loaded = [] {
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        CMultiLanguage* languages = new CMultiLanguage;
        languages->SetProgramFolder(kvtest::ProgramFolder().c_str());
        languages->AddLanguage(1033);
        CMultiLanguage* before = theApp.m_pMultiLanguage;
        theApp.m_pMultiLanguage = languages;
        static CTranslation translation;
        CString log;
        const bool ok = translation.OpenLanguage(log) && translation.ReadLanguageFile(log);
        translation.Close();
        theApp.m_pMultiLanguage = before;
        delete languages;
        return ok;
    }();
    return loaded;
}

inline void UseFreshProfile() {
    EXPECT_TRUE(EnsureLanguage()) << "the language file beside the test program";
    AfxGetApp()->SetRegistryKey(L"Zandrel");
    kvtest::RemoveTestProfile();
}

// What the code under test would have shown or opened.
struct Recorded {
    std::vector<std::wstring> messages;
    std::vector<std::wstring> opened;  // "verb target"
};
inline Recorded& Records() {
    static Recorded r;
    return r;
}
inline int RecordMessage(const wchar_t* text, UINT) {
    Records().messages.push_back(text ? text : L"");
    return IDOK;
}
inline bool RecordShell(const wchar_t* verb, const wchar_t* target) {
    Records().opened.push_back(std::wstring(verb) + L" " + target);
    return true;
}

// Points the shell seam at the recorder for its lifetime, with a fresh profile and record.
class RecordingShell {
public:
    RecordingShell() : m_saved(g_pfnShellExecute) {
        UseFreshProfile();
        Records() = Recorded();
        g_pfnShellExecute = &RecordShell;
    }
    ~RecordingShell() {
        g_pfnShellExecute = m_saved;
        kvtest::RemoveTestProfile();
    }

private:
    bool (*m_saved)(const wchar_t*, const wchar_t*);
};

}  // namespace kvsettings
