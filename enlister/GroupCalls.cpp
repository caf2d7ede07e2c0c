/*
 * Carries out the tool's group calls through a GroupApi table, filled either with the system's
 * functions or with functions a test supplies. Listing enumerates the local groups, then the
 * members of each. Adding and removing check the name first, then pass one level-3 member record
 * to the table's add or delete call and turn the status into the text the dialog shows. Buffers
 * handed back by the enumeration calls are released with the table's own free call.
 */
#include "enlister/GroupCalls.h"

namespace {

const GroupApi kSystem = {&NetLocalGroupEnum, &NetLocalGroupGetMembers, &NetLocalGroupAddMembers,
                          &NetLocalGroupDelMembers, &NetApiBufferFree};

// An empty or over-long name never reaches the system; the message says why.
bool CheckName(const CString& name, CString& message) {
    if (name.IsEmpty()) {
        message = L"Missing user name (empty).";
        return false;
    }
    if (name.GetLength() > kvenlist::kMaxAccountName) {
        message.Format(L"User name too long (at most %d characters).", kvenlist::kMaxAccountName);
        return false;
    }
    return true;
}

CString ChangeGroup(const GroupApi& api, const CString& name, bool add) {
    CString message;
    if (!CheckName(name, message)) return message;
    // Level 3 takes the account as a domain\name text; the record borrows the string's own buffer,
    // so name must stay alive through the call.
    LOCALGROUP_MEMBERS_INFO_3 member = {const_cast<LPWSTR>(name.GetString())};
    const auto call = add ? api.addMembers : api.delMembers;
    const NET_API_STATUS status = call(nullptr, kvenlist::kGroup, 3, reinterpret_cast<LPBYTE>(&member), 1);
    return DescribeGroupResult(status, name, add);
}

}  // namespace

const GroupApi& SystemGroupApi() { return kSystem; }

CString ListLocalGroups(const GroupApi& api) {
    CString text;
    LPBYTE groups = nullptr;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    // Any status but success, ERROR_MORE_DATA included, ends the listing with empty text after
    // freeing whatever buffer came back.
    if (api.enumGroups(nullptr, 0, &groups, MAX_PREFERRED_LENGTH, &read, &total, &resume) != NERR_Success) {
        if (groups) api.freeBuffer(groups);
        return text;
    }
    const auto* group = reinterpret_cast<const LOCALGROUP_INFO_0*>(groups);
    for (DWORD g = 0; g < read; ++g) {
        text += CString(group[g].lgrpi0_name) + L"\r\n";
        LPBYTE members = nullptr;
        DWORD got = 0, all = 0;
        DWORD_PTR next = 0;
        const NET_API_STATUS status =
            api.getMembers(nullptr, group[g].lgrpi0_name, 1, &members, MAX_PREFERRED_LENGTH, &got, &all, &next);
        // A group whose members cannot be read still shows its name line, with no member lines
        // under it.
        if (status == NERR_Success) {
            const auto* member = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_1*>(members);
            for (DWORD m = 0; m < got; ++m) text += L"\t" + CString(member[m].lgrmi1_name) + L"\r\n";
        }
        if (members) api.freeBuffer(members);
    }
    if (groups) api.freeBuffer(groups);
    return text;
}

CString AddUserToGroup(const GroupApi& api, const CString& name) { return ChangeGroup(api, name, true); }

CString RemoveUserFromGroup(const GroupApi& api, const CString& name) { return ChangeGroup(api, name, false); }

CString DescribeGroupResult(NET_API_STATUS status, const CString& name, bool add) {
    switch (status) {
    case NERR_Success:
        return L"User: " + name + (add ? L" added to group: " : L" removed from group: ") + kvenlist::kGroup + L".";
    case ERROR_ACCESS_DENIED: return L"The user does not have access.";
    case ERROR_MEMBER_NOT_IN_ALIAS: return L"User not found in the group.";
    case ERROR_MEMBER_IN_ALIAS: return L"Already a user in the group.";
    case ERROR_NO_SUCH_MEMBER: return L"No such user.";
    case ERROR_INVALID_MEMBER: return L"Invalid user.";
    case NERR_GroupNotFound: return CString(L"Group: ") + kvenlist::kGroup + L" not found.";
    case NERR_SpeGroupOp: return L"Not allowed.";
    // Any status not listed above gives a generic text naming the account, e.g. adding "x" yields
    // "Failed to add user: x".
    default: return (add ? L"Failed to add user: " : L"Failed to remove user: ") + name;
    }
}
