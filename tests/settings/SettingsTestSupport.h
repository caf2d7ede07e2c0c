// Shared pieces of the settings tests: the test profile, a pump, and recorders for the
// message boxes and the shell.
#pragma once

#include "core/ZandrelCpuApp.h"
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

inline void UseFreshProfile() {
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

}  // namespace kvsettings
