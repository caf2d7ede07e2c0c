// The shell's "open" and "runas" verbs behind one seam, so tests record what would open.
#pragma once

#include <windows.h>

// Opens target with verb in a normal window; true when the shell accepted it.
extern bool (*g_pfnShellExecute)(const wchar_t* verb, const wchar_t* target);
inline bool ShellOpen(const wchar_t* target) { return g_pfnShellExecute(L"open", target); }
