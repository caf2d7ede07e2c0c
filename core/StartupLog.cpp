/*
 * Keeps a plain start-up log in the per-user log folder. RotateStartupLog must run first: it fixes
 * the global file name, shifts the older logs on and writes the first line. Until then, and
 * whenever the name did not fit, WriteStartupLog does nothing. Each write opens the file, appends
 * one line and closes it again, so no handle stays open between lines.
 */
#include "core/StartupLog.h"

#include "core/AppFiles.h"

#include <string>

wchar_t g_szStartupLogName[292] = {};

CString GetLogFolderPath(const wchar_t* name) { return GetUserProgramFolder(L"\\log\\") + (name ? name : L""); }

void RotateStartupLog() {
    CString base = GetLogFolderPath(L"Kelvane Startup");
    CString current = base + L".log";
    // A name that does not fit is not cut: a cut name would point somewhere else.
    if (current.GetLength() < int(sizeof(g_szStartupLogName) / sizeof(wchar_t))) {
        wcscpy(g_szStartupLogName, current);
    } else {
        g_szStartupLogName[0] = 0;
    }
    // Oldest first: MoveFileW fails when its target exists, so "2" is deleted before "1" takes its
    // name, and "1" is moved away before the current log moves onto it.
    DeleteFileW(base + L"2.log");
    MoveFileW(base + L"1.log", base + L"2.log");
    MoveFileW(current, base + L"1.log");
    WriteStartupLog(L"Startup: Kelvane Version: " + GetVersionText() + L"\r\n", true);
}

namespace {
bool WriteAll(HANDLE h, const void* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(h, data, size, &written, nullptr) && written == size;
}

// True when the file starts with the UTF-16LE byte-order mark.
bool HasUtf16Mark(HANDLE h) {
    unsigned char mark[2] = {};
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    bool utf16 = ReadFile(h, mark, 2, &got, nullptr) && got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    // Back at the end, so the write that follows appends.
    SetFilePointer(h, 0, nullptr, FILE_END);
    return utf16;
}
}  // namespace

void WriteStartupLog(const wchar_t* text, bool bFirst) {
    if (!g_szStartupLogName[0]) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    CString line;
    line.Format(L"%02d/%02d/%04d, %02d:%02d:%02d -- %s", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond,
                text ? text : L"");
    std::wstring out;
    out.reserve(size_t(line.GetLength()) + 8);
    // Each line feed gets a carriage return put before it, so "a\nb" is written as "a\r\nb".
    for (wchar_t c : line.str()) {
        if (c == L'\n') out += L'\r';
        out += c;
    }

    HANDLE h = CreateFileW(g_szStartupLogName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           bFirst ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    bool fresh = bFirst || GetFileSize(h, nullptr) == 0;
    bool utf16 = true;
    if (fresh) {
        // A file that vanished since the first line is started again in the same encoding.
        static const unsigned char mark[2] = {0xFF, 0xFE};
        WriteAll(h, mark, 2);
    } else {
        // An existing file keeps the encoding it already has: one without the mark gets the line
        // converted to 8-bit text by CStringA.
        utf16 = HasUtf16Mark(h);
    }
    if (utf16) {
        WriteAll(h, out.data(), DWORD(out.size() * sizeof(wchar_t)));
    } else {
        CStringA narrow(CString(out.c_str()));
        WriteAll(h, narrow.GetString(), DWORD(narrow.GetLength()));
    }
    CloseHandle(h);
}
