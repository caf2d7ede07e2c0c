// Pieces of the restart, the administrator check and the manual link that can be
// used and tried on their own; the application object's members build on them.
#pragma once

#include "framework/afx.h"

int IsUserAdministrator();

namespace kvadmin {

// What a token tells about the built-in Administrators group.
struct AdminTokenFacts {
    bool groupEnabled = false;        // the group is enabled in the token itself
    int elevationType = 0;            // TOKEN_ELEVATION_TYPE: 1 default, 2 full, 3 limited; 0 unread
    bool linkedGroupEnabled = false;  // the group is enabled in the linked token of a split one
};

// An administrator's token holds the group, or its linked full token does. The
// elevation type alone proves nothing: other privileged groups split tokens too.
bool CountsAsAdministrator(const AdminTokenFacts& facts);
// Reads the facts of a primary or impersonation token; false when the token cannot be read.
bool ReadAdminTokenFacts(HANDLE token, AdminTokenFacts& facts);
// Logs the account on and checks it; the caller wipes the password afterwards.
bool CheckAdministratorLogon(const wchar_t* user, const wchar_t* domain, const wchar_t* password);

}  // namespace kvadmin

namespace kvrestart {

// The folder of a program path (up to the last backslash), empty when it has none.
CString ProgramFolder(const CString& programPath);
// A path the process functions take: the short form when the path is too long for them.
CString LaunchablePath(const CString& path);
// Starts the program again without arguments, hidden, in its own folder; false when it
// could not be started. With pi the caller gets (and closes) the process handles.
bool StartHidden(const CString& programPath, PROCESS_INFORMATION* pi = nullptr);
// Asks the shell to start the program elevated ("runas"); false when that failed or was
// declined. With process the caller gets (and closes) the process handle.
bool StartElevated(const CString& programPath, HANDLE* process = nullptr);

}  // namespace kvrestart

namespace kvhelp {

// The online manual's address: profile general/manual_url when it is a web address,
// else the built-in one.
CString ManualAddress();
extern const wchar_t kDefaultManualAddress[];

}  // namespace kvhelp
