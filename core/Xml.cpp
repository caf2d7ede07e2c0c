/*
 * Reads a small XML-like settings file into one text, with blanks and line breaks taken out and
 * comments cut away, then walks that text with a cursor, one tag at a time. FindGroup puts the
 * cursor just after a group's start tag, ReadGroup collects the key/value pairs of the next group
 * of a given name, and GetValue or GetValueAsWritten hand them out. ReadSettings drives this on a
 * second CXml, going back to <kelvane> before each section, copies what it finds into its own
 * members and builds a log of every value taken.
 */
#include "core/Xml.h"

#include "core/AppFiles.h"

#include <shlwapi.h>

#include <climits>
#include <cstring>
#include <string>

namespace {
// An optional sign and decimal digits, read up to the first other character; no
// leading digits read as 0. Saturates instead of overflowing.
int ParseInt(const CString& t) {
    const wchar_t* p = t.GetString();
    bool negative = false;
    // "-12ab" reads as -12; "abc" and an empty text read as 0.
    if (*p == L'-' || *p == L'+') negative = (*p++ == L'-');
    long long v = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Digits stop counting once v passes INT_MAX, so v stays inside long long; "-2147483648"
        // comes out as exactly INT_MIN, and any longer run gives INT_MAX or INT_MIN.
        if (v <= INT_MAX) v = v * 10 + (*p - L'0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// A decimal number with an optional fraction, read the same way.
double ParseReal(const CString& t) {
    const wchar_t* p = t.GetString();
    bool negative = false;
    if (*p == L'-' || *p == L'+') negative = (*p++ == L'-');
    double v = 0.0;
    while (*p >= L'0' && *p <= L'9') v = v * 10.0 + (*p++ - L'0');
    if (*p == L'.') {
        double scale = 0.1;
        // Example: "0.25" gives 0 + 2 × 0.1 + 5 × 0.01.
        for (++p; *p >= L'0' && *p <= L'9'; ++p, scale /= 10.0) v += (*p - L'0') * scale;
    }
    return negative ? -v : v;
}

bool IsCleanedAway(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
}  // namespace

CXml::CXml() : m_bLowerCaseValues(true) { SetDefaults(); }

CXml::CXml(const wchar_t* fileName, bool lowerCaseValues) : m_bLowerCaseValues(lowerCaseValues) {
    m_strFileName = fileName ? fileName : L"";
    SetDefaults();
}

CXml::~CXml() {
    FreeExcludeProjects();
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void CXml::FreeExcludeProjects() {
    for (char*& p : m_pszExcludeProject) {
        delete[] p;
        p = nullptr;
    }
}

// Also releases any exclude projects, so calling it again before ReadSettings drops them.
void CXml::SetDefaults() {
    m_iAmdCorrectionReadLow = -1;
    m_iAmdCorrectionReadHigh = -1;
    m_iAmdCorrectionRealLow = -1;
    m_iAmdCorrectionRealHigh = -1;
    m_iGpuPercentageMax = 100;
    m_iGpuPercentageMin = 1;
    m_iAtiNumberGpu = -1;
    m_iAtiNotActive = 0;
    m_iNvidiaNumberGpuLog = -1;
    m_iNvidiaNumberGpuPhys = -1;
    m_dExcludePercentage = 0.1;
    m_bExcludeDebug = false;
    FreeExcludeProjects();
    m_iLogFile = 0;
    m_iLogEmail = 0;
    m_bLogDebug = false;
    m_bLogDebugRemote = false;
    m_bLogTemperatureDebug = false;
    for (int& p : m_iDevicePosition) p = -1;
    for (int& a : m_iCoreAdjust) a = 0;
    m_strLogFolder.Empty();
    m_presetHigh = GpuPreset();
    m_presetNormal = GpuPreset();
    m_presetLow = GpuPreset();
    m_iIconPercentage = 0;
    m_iAmdFactor = 49;
}

// Appends a piece of file text without its blanks, tabs and line breaks, noting for each
// kept character how many blanks stood right before it.
void CXml::AppendCleaned(const CString& piece) {
    for (wchar_t c : piece.str()) {
        if (IsCleanedAway(c)) {
            // Only blanks are counted, not tabs or line breaks, and the count carries over into
            // the next piece; it stops at 0xFFFF so it fits an unsigned short.
            if (c == L' ' && m_iPendingBlanks < 0xFFFF) ++m_iPendingBlanks;
            continue;
        }
        m_strText += c;
        // m_blanksBefore keeps one entry per kept character, at that character's index in
        // m_strText.
        m_blanksBefore.push_back((unsigned short)m_iPendingBlanks);
        m_iPendingBlanks = 0;
    }
}

// Returns the number of bytes taken, which is 0 when the file is missing, too large or unreadable,
// and the text is then empty. A relative name is looked up in the program's folder, and an empty
// name means kelvane.xml.
int CXml::ReadFile() {
    m_strText.Empty();
    m_strTextLower.Empty();
    m_blanksBefore.clear();
    m_iPendingBlanks = 0;
    m_bFileTooLarge = false;

    CString name = m_strFileName.IsEmpty() ? CString(L"kelvane.xml") : m_strFileName;
    CString path = PathIsRelativeW(name) ? GetProgramFolder() + L"\\" + name : name;
    m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return 0;

    LARGE_INTEGER size = {};
    std::string bytes;
    // A file over kMaxFileBytes is refused before any read and marked too large; a failed size
    // query leaves it unmarked and empty.
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart > LONGLONG(kMaxFileBytes)) {
        m_bFileTooLarge = size.QuadPart > LONGLONG(kMaxFileBytes);
    } else {
        char piece[4096];
        DWORD got = 0;
        while (bytes.size() <= kMaxFileBytes && ::ReadFile(m_file, piece, sizeof(piece), &got, nullptr) && got > 0)
            bytes.append(piece, got);
        // A file that grew while it was read is not taken either.
        if (bytes.size() > kMaxFileBytes) {
            m_bFileTooLarge = true;
            bytes.clear();
        }
    }
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;

    // The file is taken in pieces of 100 bytes, each up to its first zero.
    const size_t kPiece = 100;
    // With the UTF-16LE mark the bytes are taken as wide text, each 100-byte piece ending at its
    // first zero unit; without the mark they are 8-bit text converted by CStringA.
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
        for (size_t off = 0; off < bytes.size(); off += kPiece) {
            size_t units = std::min(kPiece, bytes.size() - off) / 2;
            std::wstring w(units, L'\0');
            memcpy(&w[0], bytes.data() + off, units * 2);
            w.resize(wcsnlen(w.c_str(), units));
            AppendCleaned(CString(w));
        }
    } else {
        // Joined before conversion, so a double-byte character split by a piece survives.
        std::string joined;
        for (size_t off = 0; off < bytes.size(); off += kPiece) {
            size_t n = std::min(kPiece, bytes.size() - off);
            joined.append(bytes.data() + off, strnlen(bytes.data() + off, n));
        }
        AppendCleaned(CString(CStringA(joined.c_str(), int(joined.size()))));
    }
    RemoveComments();
    m_strTextLower = m_strText;
    m_strTextLower.MakeLower();
    return int(bytes.size());
}

// One pass over the text: cutting each comment out in place, and searching again from
// the start, made a file of many comments take time in the square of its size.
void CXml::RemoveComments() {
    const std::wstring& text = m_strText.str();
    if (text.find(L"<!--") == std::wstring::npos) return;
    std::wstring kept;
    std::vector<unsigned short> blanks;
    kept.reserve(text.size());
    blanks.reserve(m_blanksBefore.size());
    // The blank counts are cut along with the text only while they match it one for one; otherwise
    // they are left untouched.
    const bool withBlanks = m_blanksBefore.size() == text.size();
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find(L"<!--", pos);
        const size_t close = text.find(L"-->", pos);
        // A "-->" before the first "<!--" ends the comments, as does a missing end.
        if (open == std::wstring::npos || close == std::wstring::npos || close < open) break;
        // Example: "a<!--x-->b" keeps "ab", and b keeps the blank count it had.
        kept.append(text, pos, open - pos);
        if (withBlanks) blanks.insert(blanks.end(), m_blanksBefore.begin() + pos, m_blanksBefore.begin() + open);
        pos = close + 3;
    }
    kept.append(text, pos, std::wstring::npos);
    if (withBlanks) {
        blanks.insert(blanks.end(), m_blanksBefore.begin() + pos, m_blanksBefore.end());
        m_blanksBefore.swap(blanks);
    }
    m_strText.str().swap(kept);
}

// The cursor must stand on '<'; it moves past the matching '>' and the name comes back
// lower-cased, with a closing tag's '/' kept. An empty "<>" or a missing '>' fails and leaves the
// cursor where it was.
bool CXml::ReadTag(CString& name) {
    name.Empty();
    if (m_iCursor < 0 || m_iCursor >= m_strTextLower.GetLength() || m_strTextLower[m_iCursor] != L'<') return false;
    int close = m_strTextLower.Find(L'>', m_iCursor + 1);
    if (close < 0) return false;
    name = m_strTextLower.Mid(m_iCursor + 1, close - m_iCursor - 1);
    if (name.IsEmpty()) return false;
    m_iCursor = close + 1;
    return true;
}

// Returns 1 for a "<key>value</key>" pair, 2 when the tag read is the closing tag of group, and 0
// otherwise, a nested tag in place of a value included. The value's start and end are kept for
// GetValueAsWritten.
int CXml::ReadTagValue(const CString& group, CString& key, CString& value) {
    CString tag;
    if (!ReadTag(tag)) return 0;
    if (tag == L"/" + group) return 2;
    key = tag;
    int next = m_strTextLower.Find(L'<', m_iCursor);
    if (next < 0) return 0;
    value = (m_bLowerCaseValues ? m_strTextLower : m_strText).Mid(m_iCursor, next - m_iCursor);
    m_iTagValueStart = m_iCursor;
    m_iTagValueEnd = next;
    m_iCursor = next;
    if (!ReadTag(tag) || tag != L"/" + key) return 0;
    return 1;
}

// The file is first read here, and again on every call while the text is empty. With no such tag
// the cursor becomes -1, which makes every following ReadTag fail.
bool CXml::FindGroup(const wchar_t* name) {
    if (m_strText.IsEmpty()) ReadFile();
    int at = m_strTextLower.Find(CString(L"<") + name + L">");
    if (at < 0) {
        m_iCursor = -1;
        return false;
    }
    m_iCursor = at + int(wcslen(name)) + 2;
    return true;
}

bool CXml::ReadGroup(const wchar_t* name, bool skipOtherGroups) {
    m_bGroupBroken = false;
    CString group(name), tag, key, value;
    if (!ReadTag(tag)) return false;
    while (tag != group) {
        if (!skipOtherGroups) return false;
        int r;
        while ((r = ReadTagValue(tag, key, value)) == 1) {
        }
        if (r == 0 || !ReadTag(tag)) return false;
    }
    m_iPairCount = 0;
    for (;;) {
        int r = ReadTagValue(group, key, value);
        if (r == 2) return true;
        if (r == 0 || m_iPairCount >= kMaxPairs) {
            m_bGroupBroken = true;
            return false;
        }
        m_strKey[m_iPairCount] = key;
        m_strValue[m_iPairCount] = value;
        m_iValueStart[m_iPairCount] = m_iTagValueStart;
        m_iValueEnd[m_iPairCount] = m_iTagValueEnd;
        ++m_iPairCount;
    }
}

// Keys compare case-insensitively; with a repeated key the first pair wins.
int CXml::ValueIndex(const wchar_t* key) const {
    for (int i = 0; i < m_iPairCount; ++i)
        if (m_strKey[i].CompareNoCase(key) == 0) return i;
    return -1;
}

bool CXml::GetValue(const wchar_t* key, CString& value) const {
    int i = ValueIndex(key);
    if (i < 0) {
        value.Empty();
        return false;
    }
    value = m_strValue[i];
    return true;
}

// Rebuilds the value from m_strText in its own case, putting back the blanks that stood before
// each character after the first; blanks before the first character, tabs and line breaks are not
// restored. "C:\My  Logs" comes back with both blanks.
bool CXml::GetValueAsWritten(const wchar_t* key, CString& value) const {
    value.Empty();
    int i = ValueIndex(key);
    if (i < 0) return false;
    for (int p = m_iValueStart[i]; p < m_iValueEnd[i]; ++p) {
        if (p > m_iValueStart[i] && size_t(p) < m_blanksBefore.size()) value += CString(L' ', m_blanksBefore[size_t(p)]);
        value += m_strText[p];
    }
    return true;
}

// Returns the log of values taken, opening with "Kelvane.xml found." when it holds anything, and
// empty otherwise. Each section starts again from <kelvane>, so the order of the groups in the
// file does not matter.
CString CXml::ReadSettings(CString& log) {
    log.Empty();
    CXml r;
    r.m_strFileName = m_strFileName;
    CString v, line;

    // A missing key empties v, which ParseInt reads as 0, so the code below cannot tell a 0 from
    // an absent key and treats both as not set.
    auto taken = [&](const wchar_t* key, int& out) {
        r.GetValue(key, v);
        out = ParseInt(v);
        return out;
    };
    // Each ReadGroup resets m_bGroupBroken, so this reports on the call that ended the loop.
    auto broken = [&](const wchar_t* group) {
        if (r.m_bGroupBroken) log += CString(L"\r\n<") + group + L"> could not be read; its values were left out";
    };

    if (r.FindGroup(L"kelvane")) {
        // Every logging group in the file is read in turn; a later one overwrites what an earlier
        // one set.
        while (r.ReadGroup(L"logging", true)) {
            int n;
            if (taken(L"file", n) != 0) m_iLogFile = n, log += L"\r\n<logging><file>";
            if (taken(L"email", n) != 0) m_iLogEmail = n, log += L"\r\n<logging><email>";
            if (taken(L"debug", n) != 0) m_bLogDebug = true, log += L"\r\n<logging><debug>";
            if (taken(L"debugom", n) != 0) m_bLogDebugRemote = true, log += L"\r\n<logging><debugom>";
            // The folder keeps its own case and blanks: a lower-cased, squeezed path
            // would name another folder.
            if (r.GetValueAsWritten(L"folder", v) && !v.IsEmpty()) {
                m_strLogFolder = v;
                log += L"\r\n<logging><folder>" + v;
            }
            if (taken(L"temperature_debug", n) != 0) {
                m_bLogTemperatureDebug = true;
                log += L"\r\n<logging><temperature_debug>" + v;
            }
        }
        broken(L"logging");
    }

    if (r.FindGroup(L"kelvane")) {
        struct PresetKeys {
            const wchar_t *name, *value, *check, *label;
            GpuPreset* preset;
        } presets[] = {{L"namehigh", L"high", L"checkhigh", L"high", &m_presetHigh},
                       {L"namenormal", L"normal", L"checknormal", L"normal", &m_presetNormal},
                       {L"namelow", L"low", L"checklow", L"low", &m_presetLow}};
        while (r.ReadGroup(L"gpu", true)) {
            for (const PresetKeys& k : presets) {
                CString name;
                // A preset needs a non-empty name; its value and check read as 0 when missing.
                if (!r.GetValue(k.name, name) || name.IsEmpty()) continue;
                int value, check;
                taken(k.value, value);
                taken(k.check, check);
                k.preset->m_iValue = value;
                k.preset->m_strName = name;
                k.preset->m_bCheck = check > 0;
                line.Format(L"\r\n<gpu><%s> %s, %d, Check: %d", k.label, name.GetString(), value, check);
                log += line;
            }
        }
        broken(L"gpu");
    }

    if (r.FindGroup(L"kelvane")) {
        struct Setup {
            const wchar_t* key;
            int* member;
        } setup[] = {{L"ati_not_active", &m_iAtiNotActive},
                     {L"ati_number_gpu", &m_iAtiNumberGpu},
                     {L"nvidia_number_gpu_log", &m_iNvidiaNumberGpuLog},
                     {L"nvidia_number_gpu_phys", &m_iNvidiaNumberGpuPhys},
                     {L"gpu_percentage_min", &m_iGpuPercentageMin},
                     {L"gpu_percentage_max", &m_iGpuPercentageMax}};
        while (r.ReadGroup(L"gpu_setup", true)) {
            for (const Setup& s : setup) {
                int n;
                // Only values above zero are taken here; zero or negative ones leave the member as
                // it was.
                if (taken(s.key, n) > 0) {
                    *s.member = n;
                    line.Format(L"\r\n<gpu_setup><%s> %d", s.key, n);
                    log += line;
                }
            }
            ReadDevicePositions(r, log);
        }
        broken(L"gpu_setup");
    }

    if (r.FindGroup(L"kelvane")) {
        while (r.ReadGroup(L"icon", true)) {
            int n;
            if (taken(L"percentage", n) != 0) {
                m_iIconPercentage = n;
                line.Format(L"\r\n<icon><percentage> %d", n);
                log += line;
            }
        }
        broken(L"icon");
    }

    if (r.FindGroup(L"kelvane")) {
        // Only the first processor group is read.
        if (r.ReadGroup(L"processor", true)) {
            struct Proc {
                const wchar_t* key;
                int* member;
            } proc[] = {{L"amdfactor", &m_iAmdFactor},
                        {L"amdcorrectionkelvaenlow", &m_iAmdCorrectionReadLow},
                        {L"amdcorrectionkelvanehigh", &m_iAmdCorrectionReadHigh},
                        {L"amdcorrectionreallow", &m_iAmdCorrectionRealLow},
                        {L"amdcorrectionrealhigh", &m_iAmdCorrectionRealHigh}};
            for (const Proc& p : proc) {
                int n;
                // Negative values are taken here; only 0 is passed over.
                if (taken(p.key, n) != 0) {
                    *p.member = n;
                    line.Format(L"\r\n<processor><%s> %d", p.key, n);
                    log += line;
                }
            }
            r.GetValue(L"core_adjust", v);
            // core_adjust is a semicolon-separated list read into the first entries: "3;-1;2" sets
            // entries 0 to 2 and leaves the rest. A missing key sets entry 0 to 0.
            for (int i = 0; i < 32; ++i) {
                m_iCoreAdjust[i] = ParseInt(v);
                int sc = v.Find(L';');
                if (sc < 0) break;
                v = v.Mid(sc + 1);
            }
            log += L"\r\n<processor><core_adjust> ";
            for (int a : m_iCoreAdjust) log.AppendFormat(L"%d ", a);
        }
        broken(L"processor");
    }

    if (r.FindGroup(L"kelvane")) {
        while (r.ReadGroup(L"exclude", true)) {
            // Each exclude group adds at most one project, into the first free slot; once all
            // kMaxExcludeProjects slots are taken, further projects are not kept.
            int held = 0;
            while (held < kMaxExcludeProjects && m_pszExcludeProject[held]) ++held;
            if (r.GetValue(L"project", v) && !v.IsEmpty() && held < kMaxExcludeProjects) {
                CStringA narrow(v);
                char* copy = new char[size_t(narrow.GetLength()) + 1];
                memcpy(copy, narrow.GetString(), size_t(narrow.GetLength()) + 1);
                m_pszExcludeProject[held] = copy;
                line.Format(L"\r\n<exclude><project> %S", copy);
                log += line;
            }
            r.GetValue(L"percentage", v);
            double d = ParseReal(v);
            if (d > 0) {
                m_dExcludePercentage = d;
                line.Format(L"\r\n<exclude><percentage> %.1f", d);
                log += line;
            }
            int n;
            if (taken(L"debug", n) != 0) {
                m_bExcludeDebug = n > 0;
                line.Format(L"\r\n<exclude><debug> %d", n);
                log += line;
            }
        }
        broken(L"exclude");
    }

    // A file that is there but gave nothing usable says so, rather than leaving no trace.
    if (r.m_bFileTooLarge) {
        log += L"\r\nthe file is larger than 1 MiB and was not read";
    } else if (!r.m_strText.IsEmpty() && r.m_strTextLower.Find(L"<kelvane>") < 0) {
        log += L"\r\nno <kelvane> element: the file was not understood";
    }

    if (!log.IsEmpty()) log = L"Kelvane.xml found." + log;
    return log;
}

// device_position holds up to eight semicolon-separated entries. A negative entry leaves its slot;
// an entry above 8 stops the read, is logged as illegal, and the slots set before it stay.
// "1;0;-1" sets slots 0 and 1 and leaves slot 2; the positions are logged only when the list has
// at most eight entries.
void CXml::ReadDevicePositions(CXml& r, CString& log) {
    CString t, line;
    r.GetValue(L"device_position", t);
    for (int i = 0; i < 8; ++i) {
        int v = ParseInt(t);
        if (v > 8) {
            line.Format(L"\r\n<gpu> device_position: Illegal: %d", v);
            log += line;
            return;
        }
        if (v >= 0) m_iDevicePosition[i] = v;
        int sc = t.Find(L';');
        if (sc < 0) {
            log += L"\r\n<gpu> device_position: ";
            for (int p : m_iDevicePosition) log.AppendFormat(L"%d ", p);
            return;
        }
        t = t.Mid(sc + 1);
    }
}

// The base is the configured log folder or, without one, the user's application data folder, and
// it also becomes the current directory. The two folders are created in turn; one that already
// exists or cannot be made still gives the same path.
CString CXml::GetDataFolder() {
    CString base = m_strLogFolder.IsEmpty() ? GetUserAppDataFolder() : m_strLogFolder;
    SetCurrentDirectoryW(base);
    CString result = base + L"\\Zandrel";
    CreateDirectoryW(result, nullptr);
    result += L"\\Kelvane";
    CreateDirectoryW(result, nullptr);
    return result;
}

// The folder of the running module, without its trailing backslash; a path with no backslash past
// its first character comes back whole.
CString CXml::GetProgramFolder() {
    CString path = AfxGetModulePath();
    int slash = path.ReverseFind(L'\\');
    return slash > 0 ? path.Left(slash) : path;
}
