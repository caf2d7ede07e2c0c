/*
 * Finds the application names in a BOINC data folder, whose path comes from the registry value
 * DATADIR under either of two setup keys. Scan lists the project and slot folders and keeps each
 * file name that TakeName accepts. Slot names are appended after the project names, and one "Slot"
 * folder entry is added per slot so their folder indices resolve. It then optionally marks names
 * contained in others with '#' and applies the user list's prefixes. NextApplication and ListText
 * read the fixed tables and counts that Scan leaves behind.
 */
#include "throttle/Boinc.h"

#include <cstring>
#include <functional>

namespace {

// Table limits. A write past a limit goes to the entry at index limit, which is overwritten again
// and never counted.
const int kMaxFolders = 200;
const int kMaxApplications = 4000;
const int kMaxSlotApplications = 2000;
const int kProjectWalkLimit = 2000;

// Calls fn for each entry of pattern except "." and "..".
void Walk(const CString& pattern, const std::function<void(const WIN32_FIND_DATAW&)>& fn) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // continue in a do-while jumps to the condition, so FindNextFileW still advances past "."
        // and "..".
        if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
        fn(fd);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

bool IsDir(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Folders go into a table of 200; further names only overwrite the spare entry.
void AddFolder(CString* table, int& count, const wchar_t* name) {
    // E.g. with count 200 the name lands in table[200] and count stays 200.
    table[count < kMaxFolders ? count : kMaxFolders] = name;
    if (count < kMaxFolders) ++count;
}

bool Contains(const CString& s, const CString& part) { return s.Find(part) >= 0; }

// The name rules: ".exe.orig" is removed; ".exe" is removed for project files only.
bool TakeName(CString& name, bool removeExe) {
    // Lowercasing first makes the checks ignore case. ".exe.orig" is handled before ".exe":
    // "App.exe.orig" becomes "app", whereas removing ".exe" first would leave "app.orig". With
    // removeExe false, "app.exe" stays whole; "x86_lib.dll" is kept by the x86 rule and
    // "readme.txt" is dropped.
    name.MakeLower();
    bool hit = false;
    if (Contains(name, L".exe.orig")) {
        name.Replace(L".exe.orig", L"");
        hit = true;
    }
    if (Contains(name, L".exe")) {
        if (removeExe) name.Replace(L".exe", L"");
        hit = true;
    }
    // An empty name (a file called ".exe") would contain nothing and be contained in
    // every other name, so it would leave every application out.
    if (name.IsEmpty()) return false;
    return hit || Contains(name, L"x86");
}

}  // namespace

Cboinc::Cboinc() {
    std::memset(m_szDataDir, 0, sizeof m_szDataDir);
    std::memset(m_iApplicationFolder, 0, sizeof m_iApplicationFolder);
    std::memset(m_iSlotApplicationSlot, 0, sizeof m_iSlotApplicationSlot);
}

Cboinc::~Cboinc() = default;

bool Cboinc::ReadDataDirFrom(const wchar_t* subKey) {
    HKEY key;
    if (RegOpenKeyExW(m_hRegistryRoot, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    WCHAR buf[128] = {};
    DWORD size = sizeof buf;
    DWORD type = 0;
    // size is in bytes on input and output. A value longer than the buffer fails the query, and
    // the method returns false.
    LONG rc = RegQueryValueExW(key, L"DATADIR", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The text must end inside the buffer; a value that fills it without an end does not fit.
    const DWORD units = size / sizeof(WCHAR);
    // E.g. a 128-character value without a terminator gives size 256, units 128 and a non-zero
    // last unit, so it is rejected. Shorter values are terminated here because stored strings need
    // not end in a NUL.
    if (units >= 128 && buf[127] != 0) return false;
    if (units < 128) buf[units] = 0;
    std::memcpy(m_szDataDir, buf, sizeof buf);
    return true;
}

bool Cboinc::ReadDataDir() {
    if (ReadDataDirFrom(L"SOFTWARE\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup")) return true;
    return ReadDataDirFrom(L"Software\\Wow6432Node\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup");
}

void Cboinc::ListFolders() {
    m_iProjectFolders = 0;
    m_iSlotFolders = 0;
    if (m_szDataDir[0] == 0) return;
    const CString dir(m_szDataDir);
    Walk(dir + L"\\projects\\*.*", [&](const WIN32_FIND_DATAW& fd) {
        if (IsDir(fd)) AddFolder(m_strProjectFolder, m_iProjectFolders, fd.cFileName);
    });
    Walk(dir + L"\\slots\\*.*", [&](const WIN32_FIND_DATAW& fd) {
        if (IsDir(fd)) AddFolder(m_strSlotFolder, m_iSlotFolders, fd.cFileName);
    });
}

// m_iApplications is not reset per folder, so once 2000 names are taken across all folders this
// walk stops and later folders add nothing; break still reaches FindClose.
void Cboinc::CollectProjectApps(int folder) {
    const CString pattern = CString(m_szDataDir) + L"\\projects\\" + m_strProjectFolder[folder] + L"\\*.*";
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (IsDir(fd)) continue;
        CString name(fd.cFileName);
        if (TakeName(name, true)) {
            const int at = m_iApplications < kMaxApplications ? m_iApplications : kMaxApplications;
            m_strApplication[at] = name;
            m_iApplicationFolder[at] = folder;
            if (m_iApplications < kMaxApplications) ++m_iApplications;
        }
        if (m_iApplications >= kProjectWalkLimit) break;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

void Cboinc::CollectSlotApps(int slot) {
    const CString pattern = CString(m_szDataDir) + L"\\slots\\" + m_strSlotFolder[slot] + L"\\*.*";
    Walk(pattern, [&](const WIN32_FIND_DATAW& fd) {
        // Slot names keep ".exe" and are compared with those already taken, so a file present in
        // several slots is listed once, under the first slot it was found in.
        if (IsDir(fd) || m_iSlotApplications >= kMaxSlotApplications) return;
        CString name(fd.cFileName);
        if (!TakeName(name, false)) return;
        for (int k = 0; k < m_iSlotApplications; ++k)
            if (m_strSlotApplication[k] == name) return;
        m_strSlotApplication[m_iSlotApplications] = name;
        m_iSlotApplicationSlot[m_iSlotApplications] = slot;
        ++m_iSlotApplications;
    });
}

void Cboinc::MarkNested() {
    for (int i = 0; i < m_iApplications; ++i) {
        for (int j = i + 1; j < m_iApplications; ++j) {
            // Whichever name contains the other gets '#'. E.g. with "a" twice, the first becomes
            // "#a"; "a" does not contain "#a", so the second stays and is the one NextApplication
            // returns.
            if (Contains(m_strApplication[i], m_strApplication[j])) m_strApplication[i] = L"#" + m_strApplication[i];
            if (Contains(m_strApplication[j], m_strApplication[i])) m_strApplication[j] = L"#" + m_strApplication[j];
        }
    }
}

CString Cboinc::FolderOf(int i) const {
    const int f = m_iApplicationFolder[i];
    // Indices outside the folder count read as "Slot". After Scan, a slot application's index
    // points at one of the appended "Slot" entries; e.g. 3 projects and 2 slots put slot 1 at
    // index 4.
    if (f < 0 || f >= m_iProjectFolders) return L"Slot";
    return m_strProjectFolder[f];
}

void Cboinc::ApplyUserList() {
    for (int i = 0; i < m_iApplications; ++i) {
        CString& name = m_strApplication[i];
        const CString folder = FolderOf(i);
        for (int k = 0; k < m_iUserList && k < 100; ++k) {
            CString e = m_strUserList[k];
            e.MakeLower();
            // '#' marks the name when its folder contains the text, and '+' marks a matching name
            // not already excluded. Any entry whose text the name contains adds '$' unless the
            // name starts with '+' or '#'. So a '#' entry matching the name but not the folder
            // gives '$', and two plain matches give "$$".
            const WCHAR mark = e.GetAt(0);
            const CString t = (mark == L'#' || mark == L'+') ? e.Mid(1) : e;
            if (mark == L'#' && Contains(folder, t)) name = L"#" + name;
            if (mark == L'+' && Contains(name, t) && name.GetAt(0) != L'#') name = L"+" + name;
            if (Contains(name, t) && name.GetAt(0) != L'+' && name.GetAt(0) != L'#') name = L"$" + name;
        }
    }
}

int Cboinc::Scan(bool combine) {
    ListFolders();
    m_iApplications = 0;
    m_iSlotApplications = 0;
    if (m_szDataDir[0] != 0) {
        for (int i = 0; i < m_iProjectFolders; ++i) CollectProjectApps(i);
        for (int i = 0; i < m_iSlotFolders; ++i) CollectSlotApps(i);
    }
    // Slot names follow the project names and get folder index m_iProjectFolders + slot, taken
    // before the "Slot" entries are added below.
    for (int k = 0; k < m_iSlotApplications; ++k) {
        const int at = m_iApplications < kMaxApplications ? m_iApplications : kMaxApplications;
        m_strApplication[at] = m_strSlotApplication[k];
        m_iApplicationFolder[at] = m_iProjectFolders + m_iSlotApplicationSlot[k];
        if (m_iApplications < kMaxApplications) ++m_iApplications;
    }
    const int slots = m_iSlotFolders;
    for (int k = 0; k < slots; ++k) AddFolder(m_strProjectFolder, m_iProjectFolders, L"Slot");
    if (combine) MarkNested();
    ApplyUserList();
    return m_iApplications;
}

bool Cboinc::NextApplication(CString& name) {
    while (m_iNextApplication < m_iApplications) {
        const CString& n = m_strApplication[m_iNextApplication++];
        if (n.GetAt(0) == L'#') continue;
        name = n;
        return true;
    }
    return false;
}

int Cboinc::ListText(CString& out, bool all) {
    if (all) {
        // Appends to out without clearing it. The returned count includes the "Slot" entries that
        // the folder-only listing leaves out.
        for (int i = 0; i < m_iApplications; ++i) out += FolderOf(i) + L" = " + m_strApplication[i] + L"\r\n";
    } else {
        for (int i = 0; i < m_iProjectFolders; ++i)
            if (m_strProjectFolder[i] != L"Slot") out += m_strProjectFolder[i] + L"\r\n";
    }
    return m_iProjectFolders;
}
