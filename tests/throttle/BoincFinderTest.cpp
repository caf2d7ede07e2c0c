// The BOINC application finder against a small data folder and a registry value
// under the test program's own profile key.
#include <gtest/gtest.h>

#include "framework/App.h"
#include "tests/common/TestSupport.h"
#include "throttle/Boinc.h"

#include <memory>
#include <set>
#include <string>

namespace {

// Both keys sit below the root that FinderOn hands the finder; the first test expects the kNative
// value to be read in preference to kWow once both exist.
const wchar_t* kNative = L"SOFTWARE\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup";
const wchar_t* kWow = L"Software\\Wow6432Node\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup";

// A registry root of our own, standing in for HKEY_LOCAL_MACHINE.
class FakeRoot {
public:
    // SetRegistryKey has to run before GetProfileRootPath so that the path lies under the test
    // program's own profile key.
    FakeRoot() {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        m_path = std::wstring(AfxGetApp()->GetProfileRootPath().GetString()) + L"\\boinc_root";
        RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    ~FakeRoot() {
        RegCloseKey(m_key);
        // Deleting the whole tree also removes the BOINC Setup keys written through SetDataDir, so
        // each test starts without any DATADIR value.
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    void SetDataDir(const wchar_t* subKey, const std::wstring& value) {
        HKEY k;
        RegCreateKeyExW(m_key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        // The byte count includes the terminating null: a 127-character value is stored as 128 × 2
        // = 256 bytes.
        RegSetValueExW(k, L"DATADIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    HKEY key() const { return m_key; }

private:
    std::wstring m_path;
    HKEY m_key = nullptr;
};

// projects\proj_a, projects\Other and slots\0 with a few files each.
struct DataFolder {
    kvtest::TempDir dir;
    DataFolder() {
        for (const wchar_t* d : {L"projects", L"projects\\proj_a", L"projects\\Other", L"slots", L"slots\\0"})
            CreateDirectoryW(dir.file(d).c_str(), nullptr);
        for (const wchar_t* f : {L"projects\\proj_a\\app_1.00_windows_intelx86.exe", L"projects\\proj_a\\readme.txt",
                                 L"projects\\proj_a\\lib_x86.dll", L"projects\\proj_a\\tool.exe.orig",
                                 L"projects\\proj_a\\App_Cuda_Fermi.exe", L"projects\\Other\\app_opencl.exe",
                                 L"slots\\0\\app_1.00_windows_intelx86.exe", L"slots\\0\\init_data.xml"})
            kvtest::WriteFileBytes(dir.file(f), "x");
    }
};

// Collects the first m_iApplications names into a set, so comparisons do not depend on the order
// in which folders were scanned.
std::set<std::wstring> Names(Cboinc& b) {
    std::set<std::wstring> s;
    for (int i = 0; i < b.m_iApplications; ++i) s.insert(b.m_strApplication[i].GetString());
    return s;
}

std::unique_ptr<Cboinc> FinderOn(FakeRoot& root) {
    auto b = std::make_unique<Cboinc>();
    // The finder reads DATADIR through this handle rather than through the machine-wide hive.
    b->m_hRegistryRoot = root.key();
    return b;
}

}  // namespace

TEST(BoincFinder, DataDirFromEitherPathOrNone) {
    FakeRoot root;
    auto b = FinderOn(root);
    // With no value under either key, ReadDataDir is expected to fail and leave m_szDataDir empty.
    EXPECT_FALSE(b->ReadDataDir());
    EXPECT_EQ(b->m_szDataDir[0], 0);

    // Only the redirected key is set here, so its value has to be found through the fallback path.
    root.SetDataDir(kWow, L"C:\\ProgramData\\BOINC32");
    EXPECT_TRUE(b->ReadDataDir());
    EXPECT_STREQ(b->m_szDataDir, L"C:\\ProgramData\\BOINC32");

    root.SetDataDir(kNative, L"C:\\ProgramData\\BOINC");
    EXPECT_TRUE(b->ReadDataDir());
    EXPECT_STREQ(b->m_szDataDir, L"C:\\ProgramData\\BOINC");
}

TEST(BoincFinder, ValueThatDoesNotFitCountsAsMissing) {
    FakeRoot root;
    // A 130-character value cannot fit, so the read is expected to fail rather than cut the text.
    root.SetDataDir(kNative, std::wstring(130, L'a'));
    auto b = FinderOn(root);
    EXPECT_FALSE(b->ReadDataDir());
    root.SetDataDir(kNative, std::wstring(127, L'b'));  // 127 units and the end fit exactly
    EXPECT_TRUE(b->ReadDataDir());
    EXPECT_EQ(std::wstring(b->m_szDataDir), std::wstring(127, L'b'));
}

TEST(BoincFinder, ScanNameRulesMarksAndUserList) {
    DataFolder data;
    FakeRoot root;
    root.SetDataDir(kNative, data.dir.path());
    auto b = FinderOn(root);
    ASSERT_TRUE(b->ReadDataDir());
    b->m_strUserList[0] = L"CUDA";  // entries are compared lower-cased
    b->m_strUserList[1] = L"+opencl";
    b->m_iUserList = 2;

    // Six names are expected: readme.txt and init_data.xml are dropped, tool.exe.orig becomes
    // tool, a DLL keeps its extension, the CUDA match gets '$', the "+opencl" entry gives '+', and
    // the slot copy of a program already found is marked '#' with its .exe kept.
    EXPECT_EQ(b->Scan(true), 6);
    const std::set<std::wstring> expected = {L"app_1.00_windows_intelx86", L"lib_x86.dll", L"tool",
                                             L"$app_cuda_fermi", L"+app_opencl",
                                             L"#app_1.00_windows_intelx86.exe"};
    EXPECT_EQ(Names(*b), expected);
    EXPECT_EQ(b->m_iProjectFolders, 3);  // two projects and one "Slot"
    EXPECT_EQ(b->m_iSlotFolders, 1);
    for (int i = 0; i < b->m_iApplications; ++i)
        if (b->m_strApplication[i] == L"#app_1.00_windows_intelx86.exe") {
            EXPECT_EQ(b->FolderOf(i), L"Slot");
        }

    // The iterator skips what is left out.
    b->m_iNextApplication = 0;
    // NextApplication hands out only five names, because the '#' entry is passed over.
    std::set<std::wstring> given;
    CString name;
    while (b->NextApplication(name)) given.insert(name.GetString());
    EXPECT_EQ(given.size(), 5u);
    EXPECT_EQ(given.count(L"#app_1.00_windows_intelx86.exe"), 0u);

    CString folders;
    // The count of three includes the Slot folder, yet only the two project names appear in the
    // text, in either scan order.
    EXPECT_EQ(b->ListText(folders, false), 3);
    EXPECT_TRUE(folders == L"proj_a\r\nOther\r\n" || folders == L"Other\r\nproj_a\r\n") << folders.GetString();
    CString all;
    b->ListText(all, true);
    // With true, each application is listed on its own line as "folder = name".
    EXPECT_GE(all.Find(L"Slot = #app_1.00_windows_intelx86.exe\r\n"), 0);
    EXPECT_GE(all.Find(L"proj_a = $app_cuda_fermi\r\n"), 0);

    // Without combining, the slot copy stays.
    b->m_iUserList = 0;
    // A scan with false keeps the slot copy under its plain name, with .exe and no '#'.
    b->Scan(false);
    EXPECT_EQ(Names(*b).count(L"app_1.00_windows_intelx86.exe"), 1u);
}

TEST(BoincFinder, UserListLeavesOutByFolder) {
    DataFolder data;
    FakeRoot root;
    root.SetDataDir(kNative, data.dir.path());
    auto b = FinderOn(root);
    ASSERT_TRUE(b->ReadDataDir());
    // A '#' entry is matched against folder names, so every application under proj_a must start
    // with '#', while app_opencl under Other stays unmarked.
    b->m_strUserList[0] = L"#proj";
    b->m_iUserList = 1;
    b->Scan(true);
    for (int i = 0; i < b->m_iApplications; ++i) {
        const bool inProj = b->FolderOf(i) == L"proj_a";
        if (inProj) {
            EXPECT_EQ(b->m_strApplication[i].GetAt(0), L'#') << b->m_strApplication[i].GetString();
        }
    }
    EXPECT_EQ(Names(*b).count(L"app_opencl"), 1u);

    b->m_strUserList[0] = L"#";  // every folder contains the empty text
    b->Scan(true);
    CString name;
    b->m_iNextApplication = 0;
    // With every application left out, the iterator returns false on its first call.
    EXPECT_FALSE(b->NextApplication(name));
}

TEST(BoincFinder, IdenticalNamesInTwoProjectsKeepOne) {
    kvtest::TempDir dir;
    for (const wchar_t* d : {L"projects", L"projects\\a", L"projects\\b"}) CreateDirectoryW(dir.file(d).c_str(), nullptr);
    kvtest::WriteFileBytes(dir.file(L"projects\\a\\same.exe"), "x");
    kvtest::WriteFileBytes(dir.file(L"projects\\b\\same.exe"), "x");
    kvtest::WriteFileBytes(dir.file(L"projects\\b\\.exe"), "x");  // would be an empty name
    FakeRoot root;
    root.SetDataDir(kNative, dir.path());
    auto b = FinderOn(root);
    ASSERT_TRUE(b->ReadDataDir());
    // Two names are expected: one for each same.exe, and none for ".exe".
    EXPECT_EQ(b->Scan(true), 2);
    EXPECT_EQ(Names(*b), (std::set<std::wstring>{L"#same", L"same"}));
    EXPECT_EQ(b->m_strApplication[0], L"#same");  // the first of the pair is left out
}

// A finder whose ReadDataDir was never called has no data folder, so Scan counts neither
// applications nor folders.
TEST(BoincFinder, NoDataFolderFindsNothing) {
    Cboinc b;
    EXPECT_EQ(b.Scan(true), 0);
    EXPECT_EQ(b.m_iProjectFolders, 0);
    CString name;
    EXPECT_FALSE(b.NextApplication(name));
}
