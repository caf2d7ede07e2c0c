/*
 * Works out the program's per-user folders, supplies the version text and prunes old files from a
 * data sub-folder. GetUserAppDataFolder tries a test override, then the known-folder query, then
 * the older shell query, then a built profile path. GetUserProgramFolder builds on it and creates
 * each missing level. GetUserDataFolder asks the shell itself, so it ignores the override, and it
 * changes the process's current directory while probing candidates. DeleteFiles reads its folder
 * from the settings and logs each deletion.
 */
#include "core/AppFiles.h"

#include "core/StartupLog.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace {
CString g_strAppDataOverride;

// FILETIME counts 100-nanosecond units, so a maxAge of 86400 seconds becomes 864,000,000,000
// ticks.
const ULONGLONG kTicksPerSecond = 10000000ULL;  // FILETIME units

ULONGLONG FileTimeNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The last-write time of a file opened for reading with sharing; false when it cannot be read.
bool LastWriteTime(const CString& path, ULONGLONG& when) {
    // Sharing read and write lets a file that another process holds open, and shares, still be
    // opened for its time.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME ft;
    bool ok = GetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    if (ok) when = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return ok;
}

CString LogonName() {
    wchar_t name[256] = {};
    DWORD n = 256;
    if (!GetUserNameW(name, &n)) return CString();
    return CString(name);
}

// Tries the candidate and then the same path on drives D to I; true and the path that
// worked, else the last one tried.
bool MakeCurrent(CString& candidate) {
    if (SetCurrentDirectoryW(candidate)) return true;
    if (candidate.IsEmpty()) return false;
    for (wchar_t drive = L'D'; drive <= L'I'; ++drive) {
        // The candidate is changed in place, so after a failure it holds the I: variant.
        candidate.SetAt(0, drive);
        if (SetCurrentDirectoryW(candidate)) return true;
    }
    return false;
}
}  // namespace

CString GetUserAppDataFolder() {
    if (!g_strAppDataOverride.IsEmpty()) return g_strAppDataOverride;
    // The known-folder query has no MAX_PATH limit.
    PWSTR known = nullptr;
    // KF_FLAG_CREATE creates the folder when it is missing, and the shell's buffer must be freed
    // with CoTaskMemFree.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &known)) && known) {
        CString path(known);
        CoTaskMemFree(known);
        return path;
    }
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return CString(path);
    wchar_t user[257] = {};
    DWORD n = 257;
    // When the name cannot be read, the result has an empty user part between two backslashes.
    if (!GetUserNameW(user, &n)) user[0] = 0;
    return CString(L"c:\\documents and settings\\") + user + L"\\Application Data";
}

CString GetUserDataFolder(const CString& folder) {
    if (!folder.IsEmpty()) {
        CString result = folder;
        // Only one backslash is removed, so "C:\data\\" becomes "C:\data\".
        if (result[result.GetLength() - 1] == L'\\') result = result.Left(result.GetLength() - 1);
        return result;
    }
    wchar_t appData[MAX_PATH] = {};
    CString candidate;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)) && appData[0])
        candidate = appData;
    else
        candidate = L"c:\\documents and settings\\" + LogonName() + L"\\Application Data";
    if (!MakeCurrent(candidate)) {
        candidate = L"c:\\users\\" + LogonName() + L"\\appdata\\roaming";
        // When both layouts fail, the last tried I: path comes back without the "\Zandrel\Kelvane"
        // suffix and is not created.
        if (!MakeCurrent(candidate)) return candidate;
    }
    candidate += L"\\Zandrel";
    // A failure here, for instance because the folder already exists, is ignored.
    CreateDirectoryW(candidate, nullptr);
    candidate += L"\\Kelvane";
    CreateDirectoryW(candidate, nullptr);
    SetCurrentDirectoryW(candidate);
    return candidate;
}

// Null stores an empty text, which turns the override off.
void SetUserAppDataFolderOverride(const wchar_t* folder) { g_strAppDataOverride = folder ? folder : L""; }

CString GetUserProgramFolder(const wchar_t* leaf) {
    CString path = GetUserAppDataFolder() + L"\\Zandrel";
    CreateDirectoryW(path, nullptr);
    path += L"\\Kelvane";
    CreateDirectoryW(path, nullptr);
    CString rest(leaf ? leaf : L"");
    // Create each further level of the leaf ("\log\" or "\log\temperature\").
    for (int i = rest.Find(L'\\', 1); i > 0; i = rest.Find(L'\\', i + 1)) CreateDirectoryW(path + rest.Left(i), nullptr);
    return path + rest;
}

CString GetVersionText() {
    CString v;
    if (!v.LoadString(IDS_VERSION)) v = L"7.78";
    return v;
}

// Clean-up of one data sub-folder. Every old file is logged under "Delete:", removed or
// not; one whose removal failed is still there and so still counted.
int CZandrelCpuApp::DeleteFiles(const wchar_t* subfolder, int maxAge) {
    CString folder;
    if (m_pSettings) {
        folder = m_pSettings->GetDataFolder();
    } else {
        CXml defaults;
        folder = defaults.GetDataFolder();
    }
    // The pattern follows directly, so folder and subfolder together must end with a backslash for
    // the search to look inside.
    folder += subfolder ? subfolder : L"";

    const ULONGLONG now = FileTimeNow();
    // maxAge 0 or less gives a cutoff of now, so every file written before now is deleted.
    const ULONGLONG age = maxAge > 0 ? ULONGLONG(maxAge) * kTicksPerSecond : 0;
    const ULONGLONG cutoff = now > age ? now - age : 0;
    // 43200 seconds is 12 hours. With maxAge 86400, a two-day-old file is removed and not counted.
    // A three-hour-old file is kept and counted. A fifteen-hour-old file is kept but not counted.
    const ULONGLONG young = now - 43200ULL * kTicksPerSecond;
    int count = 0;

    WriteStartupLog(L"DeleteFiles in folders:" + folder + L"*.*\r\n", false);

    // This is a 20-second budget. A slow folder ends the scan early with a partial count.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(folder + L"*.*", &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (GetTickCount64() > deadline) {
            WriteStartupLog(L"Timeout\r\n", false);
            break;
        }
        // This skips sub-folders, including "." and "..", so the clean-up is not recursive.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        CString path = folder + fd.cFileName;
        ULONGLONG written = 0;
        // A file whose time cannot be read is neither deleted nor counted.
        if (!LastWriteTime(path, written)) continue;
        bool removed = false;
        if (written < cutoff) {
            removed = DeleteFileW(path) != 0;
            WriteStartupLog(L"Delete:" + path + L"\r\n", false);
        }
        if (!removed && written > young) ++count;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return count;
}
