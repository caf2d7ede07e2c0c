/*
 * Checks how the program decides whether the current user is an administrator, how it restarts
 * itself and which manual address it opens. Token facts (administrators group enabled, elevation
 * type, linked token) go through CountsAsAdministrator. The restart helpers are run on a copy of
 * the system's hostname.exe, which ends by itself with exit code 0, in folders with blanks and in
 * paths longer than MAX_PATH. The manual-address test writes values under the test program's own
 * profile key and removes the value again at the end.
 */
#include <gtest/gtest.h>

#include "core/AppRestart.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace {

using kvadmin::AdminTokenFacts;

// Each row is {administrators group enabled, elevation type, linked full token} and the expected
// decision. An enabled group counts under the default and full types. The linked fact counts only
// together with the limited (split) type. Elevation type 0 means it could not be read, and then
// nothing counts.
TEST(AdminCheck, DecisionFromTokenFacts) {
    struct Row {
        const char* what;
        AdminTokenFacts facts;
        bool admin;
    };
    const Row rows[] = {
        {"no account control, administrator", {true, TokenElevationTypeDefault, false}, true},
        {"built-in Administrator (never split)", {true, TokenElevationTypeDefault, false}, true},
        {"no account control, standard user", {false, TokenElevationTypeDefault, false}, false},
        {"elevated administrator", {true, TokenElevationTypeFull, false}, true},
        {"filtered administrator, full token linked", {false, TokenElevationTypeLimited, true}, true},
        {"split by another group, no administrators anywhere", {false, TokenElevationTypeLimited, false}, false},
        {"elevated member of another privileged group", {false, TokenElevationTypeFull, false}, false},
        {"linked fact without a split token counts for nothing", {false, TokenElevationTypeDefault, true}, false},
        {"elevation type unread", {false, 0, false}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(kvadmin::CountsAsAdministrator(r.facts), r.admin) << r.what;
}

// Opens the process token with query and duplicate rights, the rights this test hands to
// ReadAdminTokenFacts, and checks that reading it and deciding from it agree with
// IsUserAdministrator.
TEST(AdminCheck, CurrentTokenIsAnAdministratorUnderWine) {
    // The test bed's user is an administrator; the process runs with the group enabled.
    EXPECT_EQ(IsUserAdministrator(), 1);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token));
    AdminTokenFacts facts;
    EXPECT_TRUE(kvadmin::ReadAdminTokenFacts(token, facts));
    EXPECT_TRUE(facts.groupEnabled);
    EXPECT_TRUE(kvadmin::CountsAsAdministrator(facts));
    CloseHandle(token);
}

// groupEnabled is preset to true, so the second expectation passes only if a failed read leaves
// facts that do not count as administrator.
TEST(AdminCheck, UnreadableTokenIsNoAdministrator) {
    AdminTokenFacts facts;
    facts.groupEnabled = true;
    EXPECT_FALSE(kvadmin::ReadAdminTokenFacts(nullptr, facts));
    EXPECT_FALSE(kvadmin::CountsAsAdministrator(facts));
}

// An empty user name, a null user name and an unknown account with a wrong password are all
// refused.
TEST(AdminCheck, LogonWithBadCredentialsFails) {
    EXPECT_FALSE(kvadmin::CheckAdministratorLogon(L"", nullptr, L"x"));
    EXPECT_FALSE(kvadmin::CheckAdministratorLogon(nullptr, nullptr, L"x"));
    EXPECT_FALSE(kvadmin::CheckAdministratorLogon(L"kv-no-such-user", nullptr, L"wrong password"));
}

// With the busy flag already set, PromptAdminCredentials must return false at once and leave the
// flag alone. The test clears it afterwards, otherwise every later prompt in this process would be
// refused.
TEST(AdminCheck, SecondPromptWhileOneIsOpenIsRefusedAtOnce) {
    theApp.m_bAdminPromptBusy = true;
    EXPECT_FALSE(theApp.PromptAdminCredentials());
    // The guard belongs to the open dialog and stays set.
    EXPECT_TRUE(theApp.m_bAdminPromptBusy);
    theApp.m_bAdminPromptBusy = false;
}

// ProgramFolder cuts at the last backslash. A file at the root gives "C:" with no trailing
// backslash, and a bare file name gives an empty string.
TEST(Restart, ProgramFolder) {
    EXPECT_EQ(kvrestart::ProgramFolder(L"C:\\Program Files\\Kelvane\\Kelvane.exe"), L"C:\\Program Files\\Kelvane");
    EXPECT_EQ(kvrestart::ProgramFolder(L"C:\\Kelvane.exe"), L"C:");
    EXPECT_EQ(kvrestart::ProgramFolder(L"Kelvane.exe"), L"");
}

TEST(Restart, PathWithoutFolderStartsNothing) {
    // A name with no folder gives StartHidden no folder to start from, so it starts nothing.
    EXPECT_FALSE(kvrestart::StartHidden(L"hostname.exe"));
}

// A small program that ends by itself stands in for the restarted instance.
std::wstring CopyStandIn(const std::wstring& folder) {
    // Copies the system's hostname.exe into folder and returns the copy's path without a prefix,
    // or an empty string when the copy fails. FALSE lets an existing copy be overwritten.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring target = folder + L"\\Kelvane stand-in.exe";
    std::wstring from = L"\\\\?\\" + std::wstring(system) + L"\\hostname.exe";
    if (!CopyFileW(from.c_str(), (L"\\\\?\\" + target).c_str(), FALSE)) return L"";
    return target;
}

// The stand-in's exit code; STILL_ACTIVE when it has not ended, started and all, within the bound.
DWORD WaitExit(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    // Waits twice the shared bound. If the process has not ended by then, the exit code stays
    // STILL_ACTIVE and the caller's expectation of 0 fails.
    if (WaitForSingleObject(process, 2 * kvtest::kWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    return code;
}

void ExpectHiddenStartRuns(const std::wstring& folder) {
    std::wstring program = CopyStandIn(folder);
    ASSERT_FALSE(program.empty()) << "copy failed: " << GetLastError();
    PROCESS_INFORMATION pi = {};
    // The PROCESS_INFORMATION handles belong to the caller, so both are closed below after the
    // wait.
    ASSERT_TRUE(kvrestart::StartHidden(program.c_str(), &pi)) << "start failed: " << GetLastError();
    EXPECT_EQ(WaitExit(pi.hProcess), 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(Restart, HiddenStartInAFolderWithBlanks) {
    kvtest::TempDir dir;
    std::wstring folder = dir.path() + L"\\Program Files";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ExpectHiddenStartRuns(folder);
}

TEST(Restart, HiddenStartFromAPathOfMoreThan260Units) {
    kvtest::TempDir dir;
    std::wstring folder = dir.path();
    while (folder.size() < 300) {
        folder += L"\\a folder with a long name";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
    }
    ExpectHiddenStartRuns(folder);
    // LaunchablePath must give a form of the long path that fits under MAX_PATH.
    CString shortForm = kvrestart::LaunchablePath((folder + L"\\Kelvane stand-in.exe").c_str());
    EXPECT_LT(shortForm.GetLength(), MAX_PATH);
}

TEST(Restart, ElevatedStartGoesThroughTheShell) {
    kvtest::TempDir dir;
    std::wstring program = CopyStandIn(dir.path());
    ASSERT_FALSE(program.empty());
    HANDLE process = nullptr;
    // StartElevated hands back a process handle that the caller waits on and closes. A file that
    // does not exist makes it fail.
    ASSERT_TRUE(kvrestart::StartElevated(program.c_str(), &process));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitExit(process), 0u);
    CloseHandle(process);
    EXPECT_FALSE(kvrestart::StartElevated((dir.path() + L"\\missing.exe").c_str()));
}

TEST(Help, ManualAddressIsAWebAddressOnly) {
    // The test program's own profile key, which the test main removes at the end.
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
    struct Row {
        const wchar_t* stored;  // null: no value
        const wchar_t* expected;
    };
    // Only http or https addresses are taken, and the scheme may be in any case. A program path, a
    // file URL and an empty value all fall back to the default address.
    const Row rows[] = {
        {nullptr, kvhelp::kDefaultManualAddress},
        {L"https://example.org/manual", L"https://example.org/manual"},
        {L"HTTP://example.org/m", L"HTTP://example.org/m"},
        {L"C:\\Windows\\notepad.exe", kvhelp::kDefaultManualAddress},
        {L"file:///C:/x.html", kvhelp::kDefaultManualAddress},
        {L"", kvhelp::kDefaultManualAddress},
    };
    for (const Row& r : rows) {
        // A null value removes the entry, so the first row checks the default for a setting that
        // is not there.
        theApp.WriteProfileString(L"general", L"manual_url", r.stored);
        EXPECT_EQ(kvhelp::ManualAddress(), r.expected) << (r.stored ? "set" : "unset");
    }
    // Removes the value so that no later test sees it.
    theApp.WriteProfileString(L"general", L"manual_url", nullptr);
}

}  // namespace
