// Wide and 8-bit text with the formatting and search operations the program uses.
// Formatting follows the Windows C runtime: in a wide format %s is wide and %S is
// 8-bit; in an 8-bit format %s is 8-bit and %S is wide.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <string>

// Most index and count arguments are clamped rather than checked, so out-of-range values give an
// empty result, a NUL character or -1 instead of an exception.
template <typename Ch>
class CStringT {
public:
    using Str = std::basic_string<Ch>;

    CStringT() = default;
    // A null pointer gives an empty string.
    CStringT(const Ch* s) : m_s(s ? s : empty()) {}
    // A null pointer or a count of zero or less gives an empty string; otherwise s must have at
    // least n readable characters.
    CStringT(const Ch* s, int n) : m_s(s ? Str(s, n > 0 ? size_t(n) : 0) : Str()) {}
    // A count of zero or less gives an empty string; for example ('x', 3) gives "xxx".
    CStringT(Ch c, int n = 1) : m_s(n > 0 ? size_t(n) : 0, c) {}
    CStringT(const Str& s) : m_s(s) {}
    CStringT(Str&& s) : m_s(std::move(s)) {}
    // Conversion between wide and 8-bit text through the ANSI code page.
    template <typename Other, typename = std::enable_if_t<!std::is_same<Other, Ch>::value>>
    explicit CStringT(const CStringT<Other>& o) : m_s(Convert(o.GetString(), o.GetLength())) {}
    // A null pointer gives an empty string; otherwise the length is counted up to the first NUL.
    template <typename Other, typename = std::enable_if_t<!std::is_same<Other, Ch>::value>>
    explicit CStringT(const Other* o) : m_s(o ? Convert(o, int(std::char_traits<Other>::length(o))) : Str()) {}

    int GetLength() const { return int(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const Ch* GetString() const { return m_s.c_str(); }
    operator const Ch*() const { return m_s.c_str(); }
    const Str& str() const { return m_s; }
    Str& str() { return m_s; }
    // Reading outside [0, length) returns a NUL character instead of throwing.
    Ch GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_s[size_t(i)] : Ch(0); }
    Ch operator[](int i) const { return GetAt(i); }
    // Writes outside [0, length) are silently ignored.
    void SetAt(int i, Ch c) { if (i >= 0 && i < GetLength()) m_s[size_t(i)] = c; }

    // Writable buffer of at least n characters; ReleaseBuffer cuts at the first NUL.
    Ch* GetBuffer(int n) { if (n > GetLength()) m_s.resize(size_t(n)); return &m_s[0]; }
    // Call this before relying on the length: GetBuffer(260) on an empty string makes 260 NULs,
    // and after the callee writes "abc" this cuts the length back to 3.
    void ReleaseBuffer() { m_s.resize(std::char_traits<Ch>::length(m_s.c_str())); }

    // Assigning null leaves the string empty.
    CStringT& operator=(const Ch* s) { m_s = s ? s : empty(); return *this; }
    CStringT& operator+=(const CStringT& o) { m_s += o.m_s; return *this; }
    CStringT& operator+=(const Ch* s) { if (s) m_s += s; return *this; }
    CStringT& operator+=(Ch c) { m_s += c; return *this; }
    friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.m_s + b.m_s); }
    friend CStringT operator+(const CStringT& a, const Ch* b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(const Ch* a, const CStringT& b) { CStringT r(a); r += b; return r; }
    friend CStringT operator+(const CStringT& a, Ch b) { CStringT r(a); r += b; return r; }
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_s == b.m_s; }
    // A null pointer compares equal to an empty string.
    friend bool operator==(const CStringT& a, const Ch* b) { return a.m_s == (b ? b : empty()); }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CStringT& a, const Ch* b) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.m_s < b.m_s; }

    // A null pointer compares as an empty string.
    int Compare(const Ch* s) const { return m_s.compare(s ? s : empty()); }
    // Case-blind comparison of A-Z only, as the file readers need.
    int CompareNoCase(const Ch* s) const {
        // Works on copies so that neither operand changes; a null s becomes empty.
        CStringT a(*this), b(s);
        a.MakeLower();
        b.MakeLower();
        return a.m_s.compare(b.m_s);
    }

    // start is clamped into [0, length], so Find(c, -5) searches from 0; -1 means not found.
    int Find(const Ch* s, int start = 0) const { return Pos(m_s.find(s, Clamp(start))); }
    int Find(Ch c, int start = 0) const { return Pos(m_s.find(c, Clamp(start))); }
    // Returns -1 when c is absent, including on an empty string.
    int ReverseFind(Ch c) const { return Pos(m_s.rfind(c)); }
    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    // first is clamped, a negative count becomes 0, and substr cuts a count that runs past the
    // end: "abcdef".Mid(4, 10) gives "ef".
    CStringT Mid(int first, int count) const {
        first = Clamp(first);
        if (count < 0) count = 0;
        return CStringT(m_s.substr(size_t(first), size_t(count)));
    }
    CStringT Left(int count) const { return Mid(0, count); }
    // count is clamped to [0, length]; "abcdef".Right(2) becomes Mid(4, 2), which is "ef".
    CStringT Right(int count) const {
        if (count < 0) count = 0;
        if (count > GetLength()) count = GetLength();
        return Mid(GetLength() - count, count);
    }
    // Lower-cases A-Z only: other letters keep their case.
    CStringT& MakeLower() { for (auto& c : m_s) if (c >= 'A' && c <= 'Z') c = Ch(c + 32); return *this; }
    // Changes only ASCII a-z, like MakeLower.
    CStringT& MakeUpper() { for (auto& c : m_s) if (c >= 'a' && c <= 'z') c = Ch(c - 32); return *this; }
    // An empty from replaces nothing. Each search resumes after the inserted text, so a
    // replacement containing from cannot loop: Replace("a", "aa") on "aa" gives "aaaa" and returns
    // 2.
    int Replace(const Ch* from, const Ch* to) {
        Str f(from), t(to);
        if (f.empty()) return 0;
        int n = 0;
        for (size_t p = m_s.find(f); p != Str::npos; p = m_s.find(f, p + t.size())) {
            m_s.replace(p, f.size(), t);
            ++n;
        }
        return n;
    }
    // Returns how many characters were erased.
    int Remove(Ch c) {
        size_t before = m_s.size();
        m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
        return int(before - m_s.size());
    }
    CStringT& Trim() { return TrimLeft().TrimRight(); }
    // Only space, tab, CR and LF count as white space here; TrimRight uses the same test.
    CStringT& TrimLeft() { size_t p = 0; while (p < m_s.size() && IsSpace(m_s[p])) ++p; m_s.erase(0, p); return *this; }
    CStringT& TrimRight() { while (!m_s.empty() && IsSpace(m_s.back())) m_s.pop_back(); return *this; }

    void Format(const Ch* fmt, ...) { va_list a; va_start(a, fmt); FormatV(fmt, a); va_end(a); }
    // Formats into a temporary first, so the existing text stays unchanged until the result is
    // appended.
    void AppendFormat(const Ch* fmt, ...) {
        va_list a; va_start(a, fmt);
        CStringT t; t.FormatV(fmt, a);
        va_end(a);
        m_s += t.m_s;
    }
    void FormatV(const Ch* fmt, va_list args);

    // Loads a string resource of the running module; false when it is missing.
    bool LoadString(UINT id);

private:
    // A function-local static, so the returned pointer stays valid for the whole program; it
    // stands in for null inputs.
    static const Ch* empty() { static const Ch e[1] = {0}; return e; }
    static bool IsSpace(Ch c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Keeps an index within [0, length]; the length itself is allowed, which matches the end
    // position.
    int Clamp(int i) const { return i < 0 ? 0 : (i > GetLength() ? GetLength() : i); }
    // Maps std::basic_string::npos to -1 and keeps any other position as it is.
    static int Pos(size_t p) { return p == Str::npos ? -1 : int(p); }
    template <typename Other>
    static Str Convert(const Other* s, int n);

    Str m_s;
};

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

// Code-page conversion; wide to 8-bit replaces what the code page lacks.
std::string WideToCodePage(const wchar_t* s, int n, UINT codePage);
std::wstring CodePageToWide(const char* s, int n, UINT codePage);

// Only the two cross-width conversions are defined, and both go through the ANSI code page.
template <>
template <>
inline std::string CStringT<char>::Convert<wchar_t>(const wchar_t* s, int n) { return WideToCodePage(s, n, CP_ACP); }
template <>
template <>
inline std::wstring CStringT<wchar_t>::Convert<char>(const char* s, int n) { return CodePageToWide(s, n, CP_ACP); }
