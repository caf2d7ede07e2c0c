/*
 * Shared test helpers for temporary folders, file contents and ages, the test program's registry
 * key, message draining, polling waits, process lookup and free loopback ports. Each function
 * stands alone: the only state they share is the counter that numbers temporary folders, and
 * `RemoveTestProfile` and `ProgramFolder` both derive their results from the running module's
 * path.
 */
#include "tests/common/TestSupport.h"

#include <winsock2.h>

#include "framework/App.h"

#include <shlwapi.h>
#include <tlhelp32.h>

namespace kvtest {

// The name joins the process id with a process-wide counter, so folders differ between processes
// and between objects of one process; the second folder of process 4242 is kvtest_4242_2.
TempDir::TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    wchar_t name[64];
    // InterlockedIncrement keeps two threads from getting the same number.
    swprintf(name, 64, L"kvtest_%lu_%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
    m_path = std::wstring(base) + name;
    CreateDirectoryW(m_path.c_str(), nullptr);
}

// Everything below the folder goes with it, however deep.
TempDir::~TempDir() { RemoveTree(m_path); }

// CREATE_ALWAYS truncates an existing file, so the result holds only these bytes; a short write
// counts as failure.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// FILETIME counts 100 ns units, 10,000,000 per second, so an age of 3600 s moves the time back by
// 36,000,000,000 units.
bool SetFileAgeSeconds(const std::wstring& path, long long ageSeconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= ULONGLONG(ageSeconds) * 10000000ULL;
    const FILETIME written = {t.LowPart, t.HighPart};
    // Only FILE_WRITE_ATTRIBUTES is asked for, which is enough for SetFileTime; the null arguments
    // leave creation and access times as they are.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(h, nullptr, nullptr, &written) != 0;
    CloseHandle(h);
    return ok;
}

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // Every folder lists "." and "..", which would otherwise recurse without end.
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                // A read-only attribute would make DeleteFileW fail, so it is cleared first.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(f, &fd));
        FindClose(f);
    }
    // The folder can be removed only once it is empty, hence last.
    RemoveDirectoryW(path.c_str());
}

void RemoveTestProfile() {
    std::wstring name = ProgramFolder();
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The extension is cut at the last dot, so "core_tests.exe" names the key
    // Software\Zandrel\core_tests; SHDeleteKeyW removes its subkeys as well.
    std::wstring base = PathFindFileNameW(path);
    size_t dot = base.rfind(L'.');
    if (dot != std::wstring::npos) base.resize(dot);
    SHDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Zandrel\\" + base).c_str());
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    // The result has no trailing backslash; callers add one.
    return p.substr(0, p.rfind(L'\\'));
}

void Pump() {
    MSG msg;
    // PM_REMOVE returns at once on an empty queue; what a dispatched message posts is picked up by
    // the same loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool WaitFor(const std::function<bool()>& condition, DWORD boundMs) {
    const ULONGLONG until = GetTickCount64() + boundMs;
    while (!condition()) {
        // One last check after the bound, so a condition met during the final sleep still counts;
        // a bound of 0 checks twice and never sleeps.
        if (GetTickCount64() >= until) return condition();
        Sleep(10);
    }
    return true;
}

bool ProcessRunning(int pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    bool found = false;
    // The loop stops at the first entry with the id; a failed snapshot reports the process as
    // absent.
    for (BOOL ok = Process32FirstW(snap, &pe); ok && !found; ok = Process32NextW(snap, &pe))
        found = pe.th32ProcessID == DWORD(pid);
    CloseHandle(snap);
    return found;
}

int FreeLoopbackPort() {
    // Winsock stays started, as the program's start-up leaves it for the server.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zero-filled address leaves port 0, so bind lets the system choose a free port, which
    // getsockname then reads back.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    int port = 0;
    if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // Closing frees the port again for the caller, but nothing keeps it reserved afterwards; 0
    // means no port was found.
    if (s != INVALID_SOCKET) closesocket(s);
    return port;
}

}  // namespace kvtest
