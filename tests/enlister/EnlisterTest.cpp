// The group tool: scripted group calls turned into the texts and lists it shows, its
// window under Xvfb (title, controls, Enter ends it), and the real calls under Wine.
#include <gtest/gtest.h>

#include "enlister/EnlisterDlg.h"

#include <map>
#include <string>
#include <vector>

namespace {

// One script for the four calls; buffers come from here and must all come back.
struct Script {
    // When not NERR_Success, ScriptedEnum returns this status at once with a null buffer and zero
    // counts, so no buffer is handed out and the caller has nothing to free.
    NET_API_STATUS enumStatus = NERR_Success;
    std::vector<std::wstring> groups;
    // Member names per group; a group with no entry gets an empty list, because ScriptedMembers
    // reads it with operator[], which inserts one.
    std::map<std::wstring, std::vector<std::wstring>> members;
    // A group named here fails its member query with this status, ahead of any names scripted for
    // it in members.
    std::map<std::wstring, NET_API_STATUS> memberStatus;
    NET_API_STATUS changeStatus = NERR_Success;
    // Counts every enum, members, add and delete call; zero proves that a rejected name reached no
    // call.
    int calls = 0;
    // Up for each buffer handed out, down for each ScriptedFree; zero after a run means every
    // buffer came back.
    int buffersOut = 0;
    std::wstring lastGroup, lastMember;
    DWORD lastLevel = 0;
    bool lastWasAdd = false;
};
// Shared by the scripted calls and the tests; each test and case starts from a fresh Script()
// before use.
Script g_script;

// One block holds both parts, so a single delete[] in ScriptedFree releases it: for {"ab","c"}
// with 8-byte pointers, 16 bytes of records, then 3+2 wide chars (10 bytes) of text.
LPBYTE NameBuffer(const std::vector<std::wstring>& names) {
    // Records of one pointer each, followed by the texts they point at.
    size_t bytes = names.size() * sizeof(LPWSTR);
    for (const auto& n : names) bytes += (n.size() + 1) * sizeof(wchar_t);
    // The extra byte keeps the block non-empty when there are no names; even then a counted buffer
    // is handed out and must come back.
    auto* buffer = new BYTE[bytes + 1];
    auto* records = reinterpret_cast<LPWSTR*>(buffer);
    auto* text = reinterpret_cast<wchar_t*>(buffer + names.size() * sizeof(LPWSTR));
    for (size_t i = 0; i < names.size(); ++i) {
        records[i] = text;
        wcscpy(text, names[i].c_str());
        text += names[i].size() + 1;
    }
    ++g_script.buffersOut;
    return buffer;
}

NET_API_STATUS WINAPI ScriptedEnum(LPCWSTR server, DWORD level, LPBYTE* buffer, DWORD max, LPDWORD read, LPDWORD total,
                                   PDWORD_PTR) {
    ++g_script.calls;
    // The tool must ask the local machine for level 0 names with no length cap, so one call
    // returns every group.
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(max, DWORD(MAX_PREFERRED_LENGTH));
    *buffer = nullptr;
    *read = *total = 0;
    if (g_script.enumStatus != NERR_Success) return g_script.enumStatus;
    *buffer = NameBuffer(g_script.groups);
    *read = *total = DWORD(g_script.groups.size());
    return NERR_Success;
}

NET_API_STATUS WINAPI ScriptedMembers(LPCWSTR, LPCWSTR group, DWORD level, LPBYTE* buffer, DWORD, LPDWORD read,
                                      LPDWORD total, PDWORD_PTR) {
    ++g_script.calls;
    EXPECT_EQ(level, 1u);
    *buffer = nullptr;
    *read = *total = 0;
    auto status = g_script.memberStatus.find(group);
    if (status != g_script.memberStatus.end()) return status->second;
    // LOCALGROUP_MEMBERS_INFO_1 records (SID, type, name), then the names they point at.
    const std::vector<std::wstring>& names = g_script.members[group];
    size_t bytes = names.size() * sizeof(LOCALGROUP_MEMBERS_INFO_1);
    for (const auto& n : names) bytes += (n.size() + 1) * sizeof(wchar_t);
    auto* records = new BYTE[bytes + 1];
    auto* info = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(records);
    auto* text = reinterpret_cast<wchar_t*>(records + names.size() * sizeof(LOCALGROUP_MEMBERS_INFO_1));
    for (size_t i = 0; i < names.size(); ++i) {
        // No SID, a user type, and the name pointing at its copy in the text after the records.
        info[i] = {nullptr, SidTypeUser, text};
        wcscpy(text, names[i].c_str());
        text += names[i].size() + 1;
    }
    ++g_script.buffersOut;
    *buffer = records;
    *read = *total = DWORD(names.size());
    return NERR_Success;
}

// Shared by add and delete: it records the group, level, member and direction of the last change
// and returns the scripted status; the member is read as a level 3 record, one domain-and-name
// pointer.
NET_API_STATUS Change(LPCWSTR group, DWORD level, LPBYTE members, DWORD count, bool add) {
    ++g_script.calls;
    EXPECT_EQ(count, 1u);
    g_script.lastGroup = group;
    g_script.lastLevel = level;
    g_script.lastMember = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(members)->lgrmi3_domainandname;
    g_script.lastWasAdd = add;
    return g_script.changeStatus;
}
NET_API_STATUS WINAPI ScriptedAdd(LPCWSTR, LPCWSTR group, DWORD level, LPBYTE members, DWORD count) {
    return Change(group, level, members, count, true);
}
NET_API_STATUS WINAPI ScriptedDel(LPCWSTR, LPCWSTR group, DWORD level, LPBYTE members, DWORD count) {
    return Change(group, level, members, count, false);
}
// Frees as the BYTE array that NameBuffer and ScriptedMembers allocated.
NET_API_STATUS WINAPI ScriptedFree(LPVOID buffer) {
    --g_script.buffersOut;
    delete[] static_cast<BYTE*>(buffer);
    return NERR_Success;
}

// Positional, so the five calls must follow the order of GroupApi's members: enum, members, add,
// delete, free.
const GroupApi kScripted = {&ScriptedEnum, &ScriptedMembers, &ScriptedAdd, &ScriptedDel, &ScriptedFree};

}  // namespace

TEST(Enlister, ScriptedCallsBecomeTheListAndTheTexts) {
    struct Case {
        const char* name;
        NET_API_STATUS enumStatus;
        std::vector<std::wstring> groups;
        std::map<std::wstring, std::vector<std::wstring>> members;
        std::map<std::wstring, NET_API_STATUS> memberStatus;
        const wchar_t* listing;
    };
    const Case cases[] = {
        {"groups with members", NERR_Success, {L"Administrators", L"boinc_users", L"Guests"},
         {{L"Administrators", {L"Administrator", L"anna"}}, {L"boinc_users", {L"boinc_master"}}}, {},
         L"Administrators\r\n\tAdministrator\r\n\tanna\r\nboinc_users\r\n\tboinc_master\r\nGuests\r\n"},
        {"a failed member query lists the group alone", NERR_Success, {L"Users", L"boinc_users"},
         {{L"boinc_users", {L"bob"}}}, {{L"Users", ERROR_ACCESS_DENIED}}, L"Users\r\nboinc_users\r\n\tbob\r\n"},
        {"a failed enumeration lists nothing", ERROR_ACCESS_DENIED, {L"Users"}, {}, {}, L""},
        {"no groups (as under Wine)", NERR_Success, {}, {}, {}, L""},
    };
    // Each group is a line ending in CRLF, its members below it as tab-indented lines.
    for (const Case& c : cases) {
        g_script = Script();
        g_script.enumStatus = c.enumStatus;
        g_script.groups = c.groups;
        g_script.members = c.members;
        g_script.memberStatus = c.memberStatus;
        EXPECT_EQ(ListLocalGroups(kScripted), c.listing) << c.name;
        EXPECT_EQ(g_script.buffersOut, 0) << c.name << ": every buffer freed";
    }

    struct Status {
        NET_API_STATUS status;
        const wchar_t* added;
        const wchar_t* removed;
    };
    // A null removed text means removing gives the same text as adding for that status.
    const Status statuses[] = {
        {NERR_Success, L"User: anna added to group: boinc_users.", L"User: anna removed from group: boinc_users."},
        {ERROR_ACCESS_DENIED, L"The user does not have access.", nullptr},
        {ERROR_MEMBER_NOT_IN_ALIAS, L"User not found in the group.", nullptr},
        {ERROR_MEMBER_IN_ALIAS, L"Already a user in the group.", nullptr},
        {ERROR_NO_SUCH_MEMBER, L"No such user.", nullptr},
        {ERROR_INVALID_MEMBER, L"Invalid user.", nullptr},
        {NERR_GroupNotFound, L"Group: boinc_users not found.", nullptr},
        {NERR_SpeGroupOp, L"Not allowed.", nullptr},
        {ERROR_INVALID_PARAMETER, L"Failed to add user: anna", L"Failed to remove user: anna"},
    };
    for (const Status& s : statuses) {
        g_script = Script();
        g_script.changeStatus = s.status;
        // Every add must go to boinc_users at level 3 with the member exactly as given.
        EXPECT_EQ(AddUserToGroup(kScripted, L"anna"), s.added) << s.status;
        EXPECT_EQ(g_script.lastGroup, L"boinc_users");
        EXPECT_EQ(g_script.lastLevel, 3u);
        EXPECT_EQ(g_script.lastMember, L"anna");
        EXPECT_TRUE(g_script.lastWasAdd);
        EXPECT_EQ(RemoveUserFromGroup(kScripted, L"anna"), s.removed ? s.removed : s.added) << s.status;
        EXPECT_FALSE(g_script.lastWasAdd);
    }
}

TEST(Enlister, BadNamesGetAMessageAndNoCall) {
    g_script = Script();
    EXPECT_EQ(AddUserToGroup(kScripted, L""), L"Missing user name (empty).");
    EXPECT_EQ(RemoveUserFromGroup(kScripted, L""), L"Missing user name (empty).");
    CString longest, tooLong;
    // longest is exactly at the limit and is accepted at the end; tooLong is one past it and is
    // rejected.
    for (int i = 0; i < kvenlist::kMaxAccountName; ++i) longest += L'a';
    tooLong = longest + L"a";
    EXPECT_EQ(AddUserToGroup(kScripted, tooLong), L"User name too long (at most 272 characters).");
    EXPECT_EQ(RemoveUserFromGroup(kScripted, tooLong), L"User name too long (at most 272 characters).");
    EXPECT_EQ(g_script.calls, 0);
    // A domain-qualified name goes to the system as typed, as the member name only.
    AddUserToGroup(kScripted, L"OFFICE\\anna & del *");
    EXPECT_EQ(g_script.lastMember, L"OFFICE\\anna & del *");
    AddUserToGroup(kScripted, longest);
    // Two calls: the qualified name and the name at the limit, none for the four rejected ones.
    EXPECT_EQ(g_script.calls, 2);
}

namespace {

// Filled by DriveWindow from inside the dialog's modal loop, and read once DoModal has returned.
struct WindowCheck {
    CEnlisterDlg* dialog = nullptr;
    CString title;
    CString listing;
    CString afterEmptyAdd;
    CString afterAdd;
    bool controls = false;
    bool noDefaultButton = false;
    bool enterPosted = false;
};
WindowCheck g_check;

// A thread timer callback dispatched by DoModal's message loop on the test thread: it waits until
// the dialog is visible, then runs its checks once, guarded by enterPosted and by killing the
// timer.
void CALLBACK DriveWindow(HWND, UINT, UINT_PTR timer, DWORD) {
    CEnlisterDlg* d = g_check.dialog;
    if (!d || !d->m_hWnd || !IsWindowVisible(d->m_hWnd) || g_check.enterPosted) return;
    KillTimer(nullptr, timer);
    g_check.title = d->GetWindowText();
    g_check.listing = d->GetDlgItemText(IDC_ENLISTER_OUTPUT);
    g_check.controls = true;
    const struct {
        int id;
        const wchar_t* text;
    } expected[] = {{IDCANCEL, L"Exit"}, {IDC_ENLISTER_ADD, L"Add user"}, {IDC_ENLISTER_REMOVE, L"Remove user"},
                    {IDC_ENLISTER_LIST, L"List users"}};
    for (const auto& e : expected)
        if (d->GetDlgItemText(e.id) != e.text) g_check.controls = false;
    // True when the dialog reports no default id, or when the control with that id lacks the
    // default push-button style.
    g_check.noDefaultButton = HIWORD(d->SendMessage(DM_GETDEFID)) != DC_HASDEFID ||
                              !(::GetWindowLongW(d->GetDlgItem(LOWORD(d->SendMessage(DM_GETDEFID))), GWL_STYLE) &
                                BS_DEFPUSHBUTTON);
    ::SendMessageW(d->GetDlgItem(IDC_ENLISTER_ADD), BM_CLICK, 0, 0);
    g_check.afterEmptyAdd = d->GetDlgItemText(IDC_ENLISTER_OUTPUT);
    d->SetDlgItemText(IDC_ENLISTER_USER, L"anna");
    ::SendMessageW(d->GetDlgItem(IDC_ENLISTER_ADD), BM_CLICK, 0, 0);
    g_check.afterAdd = d->GetDlgItemText(IDC_ENLISTER_OUTPUT);
    // Enter in the user-name field ends the dialog.
    HWND field = d->GetDlgItem(IDC_ENLISTER_USER);
    ::SetFocus(field);
    // lParam 1 is a repeat count of one; 0xC0000001 adds the previous-state and transition bits a
    // key-up carries.
    PostMessageW(field, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(field, WM_KEYUP, VK_RETURN, 0xC0000001);
    g_check.enterPosted = true;
}

}  // namespace

TEST(Enlister, WindowShowsTheListingAndEndsOnEnter) {
    g_script = Script();
    g_script.groups = {L"boinc_users"};
    g_script.members = {{L"boinc_users", {L"boinc_master"}}};
    CEnlisterDlg dialog(kScripted);
    g_check = WindowCheck();
    g_check.dialog = &dialog;
    // A null window makes this a thread timer; its 50 ms ticks reach DriveWindow only through the
    // loop DoModal runs.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &DriveWindow);
    const INT_PTR result = dialog.DoModal();
    KillTimer(nullptr, timer);
    g_check.dialog = nullptr;
    EXPECT_TRUE(g_check.enterPosted);
    // Enter in the user-name field ends the dialog with IDOK.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(g_check.title, L"Enlister V 1.00");
    EXPECT_EQ(g_check.listing, L"boinc_users\r\n\tboinc_master\r\n");
    EXPECT_TRUE(g_check.controls);
    EXPECT_EQ(g_check.afterEmptyAdd, L"Missing user name (empty).");
    EXPECT_EQ(g_check.afterAdd, L"User: anna added to group: boinc_users.");
    // The window path must also free every buffer its listing took.
    EXPECT_EQ(g_script.buffersOut, 0);
}

// Once against the system's own calls. Wine lists no groups and reports success for
// changes it does not make, so only the shape of the answers is checked here.
TEST(Enlister, RealCallsUnderWine) {
    // Only the shape is checked: empty, or each line ending in CRLF.
    const CString listing = ListLocalGroups(SystemGroupApi());
    EXPECT_TRUE(listing.IsEmpty() || listing.Right(2) == L"\r\n");
    const CString added = AddUserToGroup(SystemGroupApi(), L"kv_enlister_test_nobody");
    const CString removed = RemoveUserFromGroup(SystemGroupApi(), L"kv_enlister_test_nobody");
    EXPECT_FALSE(added.IsEmpty());
    EXPECT_FALSE(removed.IsEmpty());
    printf("listing: [%ls]\nadd: %ls\nremove: %ls\n", listing.GetString(), added.GetString(), removed.GetString());
}
