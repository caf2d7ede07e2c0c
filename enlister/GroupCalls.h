// The local-group calls of the network-management library, through one table so that
// tests can script them, and the texts the tool shows for their results.
#pragma once

#include "framework/KvString.h"

#include <windows.h>
#include <lm.h>

struct GroupApi {
    NET_API_STATUS(WINAPI* enumGroups)(LPCWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredMax, LPDWORD read,
                                       LPDWORD total, PDWORD_PTR resume);
    NET_API_STATUS(WINAPI* getMembers)(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE* buffer, DWORD preferredMax,
                                       LPDWORD read, LPDWORD total, PDWORD_PTR resume);
    NET_API_STATUS(WINAPI* addMembers)(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE members, DWORD count);
    NET_API_STATUS(WINAPI* delMembers)(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE members, DWORD count);
    NET_API_STATUS(WINAPI* freeBuffer)(LPVOID buffer);
};

// The system's own calls (netapi32).
const GroupApi& SystemGroupApi();

namespace kvenlist {
// The group the tool changes.
constexpr wchar_t kGroup[] = L"boinc_users";
// A domain name of 15 characters, a backslash and an account name of 256.
constexpr int kMaxAccountName = 272;
}  // namespace kvenlist

// Every local group, one a line, each member on its own line after a tab.
CString ListLocalGroups(const GroupApi& api);
// Adds or removes the typed account in the group; the text to show.
CString AddUserToGroup(const GroupApi& api, const CString& name);
CString RemoveUserFromGroup(const GroupApi& api, const CString& name);
CString DescribeGroupResult(NET_API_STATUS status, const CString& name, bool add);
