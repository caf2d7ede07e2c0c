// The program's per-user folders and its version text.
#pragma once

#include "framework/KvString.h"

// The user's roaming application-data folder, as wide text so a profile path outside
// the ANSI code page works. Falls back to the old profile layout when the shell fails.
CString GetUserAppDataFolder();
// Tests point the application-data folder at a temporary folder; null restores it.
void SetUserAppDataFolderOverride(const wchar_t* folder);

// The folder for the mailer's log: folder without one trailing backslash when given;
// otherwise the user's application-data folder + "\Zandrel\Kelvane" (created, and made
// the current directory).
CString GetUserDataFolder(const CString& folder);

// <application data>\Zandrel\Kelvane followed by leaf (for example "\log\"); every
// level is created when missing.
CString GetUserProgramFolder(const wchar_t* leaf);

// The version text with dots (string resource 10020), for example "7.78".
CString GetVersionText();
