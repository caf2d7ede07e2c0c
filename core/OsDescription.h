// One log line naming the operating system the program runs on.
#pragma once

#include "framework/afx.h"

// What the description is built from; filled from the real version calls, or by a test.
struct OsFacts {
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    BYTE productType = 0;          // wProductType: 1 workstation, else server
    WORD suiteMask = 0;            // wSuiteMask
    const wchar_t* servicePack = L"";  // szCSDVersion
    WORD nativeArchitecture = 0;   // GetNativeSystemInfo
    DWORD editionType = 0;         // GetProductInfo (major version 6)
    int serverR2 = 0;              // GetSystemMetrics(SM_SERVERR2)
};

class CSystemVersion : public CObject {
public:
    enum { kBufferUnits = 256 };

    ~CSystemVersion() override = default;

    // Writes the description into the caller's buffer of kBufferUnits units, which the
    // caller has emptied; a failed version query leaves it empty.
    void GetVersionText(wchar_t* buffer);

    // The description from given facts; appends into buffer, cut at capacity - 1 units.
    static void BuildVersionText(const OsFacts& facts, wchar_t* buffer, size_t capacity);
    // Reads the facts from the system; false when the version query fails.
    static bool ReadOsFacts(OsFacts& facts, OSVERSIONINFOEXW& info);

    CString m_strVersionText;
};
