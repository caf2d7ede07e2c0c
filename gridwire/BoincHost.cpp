/*
 * Finds the BOINC data folder, reads small files from it such as the GUI RPC password, hashes text
 * with MD5 through CryptoAPI, and walks the Toolhelp process table. DataFolder tries the 64-bit
 * registry view, then the 32-bit one, then the common application-data folder. Processes takes one
 * snapshot that Descendants then searches, so a caller takes the table once and may query many
 * task pids against it. Descendants also asks each process's creation time, to tell real children
 * from processes that inherited a reused parent id.
 */
#include "gridwire/BoincHost.h"

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cctype>

namespace boinchost {

namespace {

const wchar_t kSetupKey[] = L"SOFTWARE\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup";
// Upper bound on the pids Descendants returns; reaching it also ends the breadth-first walk.
const size_t kMaxDescendants = 64;

bool QueryDataDir(REGSAM view, std::wstring& out) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    wchar_t raw[MAX_PATH] = {};
    // One wchar_t is held back so the zeroed buffer stays terminated when the stored string lacks
    // its own terminator.
    DWORD bytes = sizeof raw - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegQueryValueExW(key, L"DATADIR", nullptr, &type, reinterpret_cast<BYTE*>(raw), &bytes);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !raw[0]) return false;
    wchar_t expanded[MAX_PATH] = {};
    // The return value counts characters including the terminator. Zero means failure and a count
    // above MAX_PATH means the buffer was too small; in both cases the unexpanded value is used.
    const DWORD n = ExpandEnvironmentStringsW(raw, expanded, MAX_PATH);
    out = n > 0 && n <= MAX_PATH ? expanded : raw;
    return true;
}

bool CreationTime(unsigned pid, ULONGLONG& t) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return false;
    FILETIME created, exited, kernel, user;
    const bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user) != 0;
    CloseHandle(h);
    // The FILETIME halves are joined into one 64-bit count of 100-nanosecond ticks, so that
    // creation times compare as plain integers.
    if (ok) t = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    // A zero time counts as unknown, and Descendants then applies no age test for that process.
    return ok && t != 0;
}

}  // namespace

std::wstring DataFolder() {
    std::wstring dir;
    // QueryDataDir sets dir only on success. Only when both views fail does the common
    // application-data fallback apply; if that fails too, the result is empty.
    if (!QueryDataDir(KEY_WOW64_64KEY, dir) && !QueryDataDir(KEY_WOW64_32KEY, dir)) {
        wchar_t common[MAX_PATH] = {};
        // Trailing separators are stripped after this, so callers can append "\\name" without
        // doubling the backslash.
        if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common) == S_OK) dir = std::wstring(common) + L"\\BOINC";
    }
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return dir;
}

std::string ReadSmallFile(const std::wstring& path, size_t maxBytes) {
    // Sharing all three modes lets the file be read while the client holds it open for writing or
    // replaces it.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(maxBytes, '\0');
    DWORD got = 0;
    // Only one read is made, so a file longer than maxBytes is cut at the bound. A failed read
    // yields an empty string, the same as a missing file.
    if (!ReadFile(f, &bytes[0], DWORD(maxBytes), &got, nullptr)) got = 0;
    CloseHandle(f);
    bytes.resize(got);
    return bytes;
}

std::string Password(const std::wstring& dataFolder) {
    std::string text = ReadSmallFile(dataFolder + L"\\gui_rpc_auth.cfg", 256);
    // Only the first line counts: with "abc  \r\nxyz" the line is "abc  ", and trimming then gives
    // "abc".
    const size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

std::string Md5Hex(const std::string& text) {
    HCRYPTPROV provider = 0;
    // A verify-only context needs no key container, and hashing needs nothing more.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return std::string();
    std::string hex;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        BYTE digest[16];
        DWORD size = sizeof digest;
        if (CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == 16) {
            static const char kDigits[] = "0123456789abcdef";
            for (BYTE b : digest) {
                // Each byte gives two digits, high nibble first: 0x3c becomes "3c", so the 16-byte
                // digest becomes 32 characters.
                hex += kDigits[b >> 4];
                hex += kDigits[b & 15];
            }
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return hex;
}

std::vector<ProcessRow> Processes() {
    std::vector<ProcessRow> rows;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return rows;
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        rows.push_back({unsigned(pe.th32ProcessID), unsigned(pe.th32ParentProcessID)});
    CloseHandle(snap);
    return rows;
}

std::vector<unsigned> Descendants(const std::vector<ProcessRow>& table, unsigned pid) {
    std::vector<unsigned> found;
    bool present = false;
    for (const ProcessRow& r : table) present = present || r.pid == pid;
    // An unknown pid or pid 0 returns an empty list, so the walk never starts from a process
    // absent from the snapshot.
    if (!present || pid == 0) return found;
    std::vector<unsigned> parents{pid};
    // parents works as a queue: next walks it while children are appended, which gives
    // breadth-first order. With 100 → 200 → 300 the result is [200, 300].
    for (size_t next = 0; next < parents.size() && found.size() < kMaxDescendants; ++next) {
        const unsigned parent = parents[next];
        ULONGLONG parentTime = 0;
        const bool parentKnown = CreationTime(parent, parentTime);
        for (const ProcessRow& r : table) {
            // Self-parented rows and pid 0 are skipped. The bound is checked for each row as well
            // as for each parent.
            if (r.parent != parent || r.pid == parent || r.pid == 0 || found.size() >= kMaxDescendants) continue;
            bool seen = r.pid == pid;
            // Rejecting the start pid and pids already found keeps a parent-id cycle from looping.
            for (unsigned f : found) seen = seen || f == r.pid;
            if (seen) continue;
            ULONGLONG childTime = 0;
            // A child created before its claimed parent took the id from an earlier process and is
            // left out. When either creation time is unknown, the child is kept.
            if (parentKnown && CreationTime(r.pid, childTime) && childTime < parentTime) continue;
            found.push_back(r.pid);
            parents.push_back(r.pid);
        }
    }
    return found;
}

}  // namespace boinchost
