// Start-up cost of the expert settings file: the time to read a kelvane.xml of 1 MiB,
// filled with comments (the worst case for the comment cutting), and of a plain one.
#include "core/Xml.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Times one full load: building the CXml on the file plus ReadSettings, with the settings log
// discarded. Counter ticks become milliseconds, so 50,000 ticks at 10,000,000 per second give 5
// ms.
double ReadMs(const std::wstring& path) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    CXml xml(path.c_str(), true);
    CString log;
    xml.ReadSettings(log);
    QueryPerformanceCounter(&b);
    return double(b.QuadPart - a.QuadPart) * 1000.0 / double(f.QuadPart);
}

// CREATE_ALWAYS truncates the file left by the previous case. A short write counts as failure, and
// once the file is open the handle is closed either way.
bool Write(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr) && n == bytes.size();
    CloseHandle(h);
    return ok;
}

}  // namespace

int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"kv_bench_kelvane.xml";
    const std::string head = "<kelvane><logging><file>1</file></logging>";
    const std::string tail = "</kelvane>";
    struct Case {
        const char* what;
        std::string piece;
    } cases[] = {{"1 MiB of comments", "<!---->"}, {"1 MiB of blanks", " "}};
    std::printf("%-20s %10s %12s\n", "kelvane.xml", "bytes", "read (ms)");
    for (const Case& c : cases) {
        // Pads between head and tail with copies of the piece for as long as the whole file, tail
        // included, stays within CXml::kMaxFileBytes, so each case is the largest such file under
        // that limit.
        std::string bytes = head;
        while (bytes.size() + c.piece.size() + tail.size() <= CXml::kMaxFileBytes) bytes += c.piece;
        bytes += tail;
        if (!Write(path, bytes)) {
            std::printf("cannot write %ls\n", path.c_str());
            return 1;
        }
        std::printf("%-20s %10zu %12.1f\n", c.what, bytes.size(), ReadMs(path));
    }
    DeleteFileW(path.c_str());
    return 0;
}
