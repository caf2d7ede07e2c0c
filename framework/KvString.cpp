/*
 * Formats strings, loads string resources and converts between UTF-16 and code pages for both
 * character widths of the string template. Each conversion measures first and then fills a buffer
 * of exactly that size.
 */
#include "framework/KvString.h"

#include <cstdio>
#include <vector>

// The Windows runtime's own printf family: %s and %S keep their Windows meaning.
template <>
void CStringT<wchar_t>::FormatV(const wchar_t* fmt, va_list args) {
    // The argument list is consumed by a formatting call, so the measuring pass uses a copy and
    // the original serves the real pass.
    va_list copy;
    va_copy(copy, args);
    int n = _vscwprintf(fmt, copy);
    va_end(copy);
    // A negative count means a bad format, and the string then becomes empty.
    if (n < 0) { m_s.clear(); return; }
    std::vector<wchar_t> buf(size_t(n) + 1);
    _vsnwprintf(buf.data(), buf.size(), fmt, args);
    buf[size_t(n)] = 0;
    m_s.assign(buf.data(), size_t(n));
}

template <>
void CStringT<char>::FormatV(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = _vscprintf(fmt, copy);
    va_end(copy);
    if (n < 0) { m_s.clear(); return; }
    std::vector<char> buf(size_t(n) + 1);
    _vsnprintf(buf.data(), buf.size(), fmt, args);
    buf[size_t(n)] = 0;
    m_s.assign(buf.data(), size_t(n));
}

template <>
bool CStringT<wchar_t>::LoadString(UINT id) {
    const wchar_t* p = nullptr;
    // A buffer length of 0 returns a read-only pointer into the resource. The count excludes any
    // terminator, so only n characters are copied.
    int n = ::LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&p), 0);
    if (n <= 0 || !p) return false;
    m_s.assign(p, size_t(n));
    return true;
}

template <>
bool CStringT<char>::LoadString(UINT id) {
    CStringW w;
    // The narrow form loads the wide resource and converts it to the ANSI code page.
    if (!w.LoadString(id)) return false;
    m_s = WideToCodePage(w.GetString(), w.GetLength(), CP_ACP);
    return true;
}

std::string WideToCodePage(const wchar_t* s, int n, UINT codePage) {
    // The explicit length means no terminator is converted, so the result holds exactly the
    // converted characters.
    if (!s || n <= 0) return std::string();
    int len = WideCharToMultiByte(codePage, 0, s, n, nullptr, 0, nullptr, nullptr);
    if (len <= 0) return std::string();
    std::string out(size_t(len), '\0');
    WideCharToMultiByte(codePage, 0, s, n, &out[0], len, nullptr, nullptr);
    return out;
}

std::wstring CodePageToWide(const char* s, int n, UINT codePage) {
    if (!s || n <= 0) return std::wstring();
    int len = MultiByteToWideChar(codePage, 0, s, n, nullptr, 0);
    if (len <= 0) return std::wstring();
    std::wstring out(size_t(len), L'\0');
    MultiByteToWideChar(codePage, 0, s, n, &out[0], len);
    return out;
}
