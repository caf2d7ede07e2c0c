// The message boxes of the rules, the Rules page and the mail sender. Tests point the
// seam at a recorder, so that no modal box waits for a user who is not there.
#pragma once

#include <windows.h>

// The answer of the box (IDOK, IDYES, IDNO...). The default is AfxMessageBox.
extern int (*g_pfnThrottleMessageBox)(const wchar_t* text, UINT type);

inline int ThrottleMessageBox(const wchar_t* text, UINT type = MB_OK) { return g_pfnThrottleMessageBox(text, type); }
