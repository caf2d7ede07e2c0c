/*
 * Loads the translated user-interface texts from a language file into the global table
 * g_pszTranslation, whose positions, groups, keys and expected format values come from
 * g_translationKeys. OpenLanguage finds and opens the file; ReadLanguageFile then reads it whole,
 * undoes its escapes and looks up each key inside its group's tags, copying the text into its
 * slot. Any problem is added to m_strReport and makes the read fail; the report is then written
 * beside the language file and shown to the user. The destructor frees the table, so pointers from
 * TranslatedText hold only while the object lives.
 */
#include "core/Translation.h"

#include "core/MultiLanguage.h"
#include "core/StartupLog.h"
#include "core/ZandrelCpuApp.h"

wchar_t* g_pszTranslation[TEXT_COUNT] = {};

const TranslationKey g_translationKeys[TEXT_COUNT] = {
#include "core/Translation.inc"
};

namespace {

// The groups in file order, with the first position of each.
struct GroupRange {
    const wchar_t* name;
    int first;
    int count;
};

// Relies on the keys of one group standing next to each other in g_translationKeys: a name that
// comes back after another group opens a new range. out must hold one range per group;
// ReadAllGroups gives it TRANSLATION_GROUP_COUNT.
int GroupRanges(GroupRange* out) {
    int n = 0;
    for (int pos = 0; pos < TEXT_COUNT; ++pos) {
        if (n == 0 || wcscmp(out[n - 1].name, g_translationKeys[pos].group) != 0) {
            out[n].name = g_translationKeys[pos].group;
            out[n].first = pos;
            out[n].count = 0;
            ++n;
        }
        ++out[n - 1].count;
    }
    return n;
}

void ClearTable() {
    for (auto& entry : g_pszTranslation) {
        delete[] entry;
        entry = nullptr;
    }
}

CString Lower(const wchar_t* s) {
    CString r(s);
    r.MakeLower();
    return r;
}

}  // namespace

// A position out of range or a slot never filled gives an empty text, never null.
const wchar_t* TranslatedText(int position) {
    if (position < 0 || position >= TEXT_COUNT || !g_pszTranslation[position]) return L"";
    return g_pszTranslation[position];
}

const wchar_t* TranslatedCaption(int position) {
    const wchar_t* text = TranslatedText(position);
    return *text ? text : nullptr;
}

// Lists the values a printf-style format takes, one letter each: 'd' for an integer or character,
// 'f' for a floating value, 's' for wide text, 'S' for 8-bit text. "%5.1f%% of %d in %hs" yields
// "fdS", since %% takes nothing. It returns false for any other conversion: a * width or
// precision, %n, %p, 64-bit and other sizes, a size on a floating conversion such as %lf, or a %
// at the very end.
bool ParseFormatConversions(const wchar_t* text, std::string& conversions) {
    conversions.clear();
    for (const wchar_t* p = text; *p; ++p) {
        if (*p != L'%') continue;
        ++p;
        if (*p == L'%') continue;
        while (*p && wcschr(L"-+ #0", *p)) ++p;
        if (*p == L'*') return false;
        while (*p >= L'0' && *p <= L'9') ++p;
        if (*p == L'.') {
            ++p;
            if (*p == L'*') return false;
            while (*p >= L'0' && *p <= L'9') ++p;
        }
        // Size prefix: h, l and I32 keep an int or a text; ll, I64, I, L and j do not.
        int size = 0;  // 0 none, 'h' short / 8-bit, 'l' long / wide
        if (*p == L'h') { size = 'h'; ++p; if (*p == L'h') ++p; }
        else if (*p == L'l') { ++p; if (*p == L'l') return false; size = 'l'; }
        else if (*p == L'w') { size = 'l'; ++p; }
        else if (*p == L'I') {
            if (p[1] == L'3' && p[2] == L'2') p += 3;
            else return false;
        } else if (*p == L'L' || *p == L'j' || *p == L'z' || *p == L't' || *p == L'q') {
            return false;
        }
        switch (*p) {
        case L'd': case L'i': case L'o': case L'u': case L'x': case L'X': case L'c': case L'C':
            conversions += 'd';
            break;
        case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A':
            if (size) return false;
            conversions += 'f';
            break;
        case L's':  // wide in a wide format unless h says 8-bit
            conversions += size == 'h' ? 'S' : 's';
            break;
        case L'S':  // 8-bit in a wide format unless l/w says wide
            conversions += size == 'l' ? 's' : 'S';
            break;
        default:  // %n, %p, an unknown letter or the end of the text
            return false;
        }
    }
    return true;
}

// With KV_NO_MESSAGEBOX set to exactly "1" the message goes to the start-up log and no box is
// shown, so nothing waits for a click.
void ShowStartupMessage(const wchar_t* text, UINT icon) {
    wchar_t flag[8] = {};
    if (GetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", flag, 8) && wcscmp(flag, L"1") == 0) {
        CString line = CString(L"Message box: ") + text + L"\r\n";
        WriteStartupLog(line, false);
        return;
    }
    MessageBoxW(nullptr, text, L"Kelvane", MB_OK | icon);
}

CTranslation::CTranslation() { ClearTable(); }

CTranslation::~CTranslation() {
    ClearTable();
    Close();
}

bool CTranslation::OpenFile(const CString& path) {
    m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
}

// Returns at once when a file is already open. The file for m_iLanguageId is looked up first, then
// again with 1033 as the first argument; a file that was found but will not open gets one more try
// after two seconds. On failure the log names the file, an empty name when none was found.
bool CTranslation::OpenLanguage(CString& log) {
    if (m_bOpen) return true;
    CMultiLanguage* languages = theApp.m_pMultiLanguage;
    if (!languages) return false;
    m_strFileName = languages->FindLangFile(0, m_iLanguageId, log);
    if (m_strFileName.IsEmpty() && m_iLanguageId != 1033) {
        log.AppendFormat(L"Couldn't open language ID %d, trying 1033 instead\r\n", m_iLanguageId);
        m_strFileName = languages->FindLangFile(1033, m_iLanguageId, log);
    }
    if (!m_strFileName.IsEmpty()) {
        if (OpenFile(m_strFileName)) {
            m_strReport = L"Open file:" + m_strFileName + L"\r\n";
            m_bOpen = true;
            return true;
        }
        Sleep(2000);
        if (OpenFile(m_strFileName)) {
            m_strReport = L"(second try) Open file:" + m_strFileName + L"\r\n";
            m_bOpen = true;
            return true;
        }
    }
    log += L"Unable to open: " + m_strFileName + L"\r\n";
    return false;
}

// Returns true when every key was found with acceptable text, and false when nothing was open or
// after the fatal-error path below.
bool CTranslation::ReadLanguageFile(CString& log) {
    if (!m_bOpen) return false;
    char chunk[200];
    DWORD got = 0;
    while (ReadFile(m_file, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        // Each chunk on its own: its UTF-16 units up to the first zero, an odd byte dropped.
        const wchar_t* units = reinterpret_cast<const wchar_t*>(chunk);
        int n = int(got / 2);
        for (int i = 0; i < n && units[i]; ++i) {
            wchar_t c = units[i];
            if (c != L'\t' && c != L'\r' && c != L'\n') m_strText += c;
        }
    }
    // Tabs and line breaks in the file were dropped above, so layout never reaches a text; line
    // breaks, tabs, blanks and angle brackets inside a text come only from these escapes.
    m_strText.Replace(L"\\r", L"\r");
    m_strText.Replace(L"\\n", L"\n");
    m_strText.Replace(L"%09", L"\t");
    m_strText.Replace(L"%20", L" ");
    m_strText.Replace(L"%3E", L">");
    m_strText.Replace(L"%3C", L"<");
    // Tags are searched in the lower-cased copy, so they match in any case; values are cut from
    // m_strText at the same positions.
    m_strTextLower = m_strText;
    m_strTextLower.MakeLower();

    if (!ReadAllGroups()) return true;

    CString report = m_strFileName;
    report.Replace(L".kvlang", L"_error.txt");
    CString message;
    message.Format(L"Fatal error in language file: %s\r\nLook in %s for more details", m_strFileName.GetString(),
                   report.GetString());
    log += message + L"\r\n";
    // Close empties both texts but keeps m_strReport, which is written next as UTF-16 without a
    // byte-order mark; for "x.kvlang" the report file is "x_error.txt".
    Close();
    HANDLE out = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, m_strReport.GetString(), DWORD(m_strReport.GetLength() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(out);
    }
    ShowStartupMessage(message);
    return false;
}

void CTranslation::Close() {
    if (m_bOpen || m_file != INVALID_HANDLE_VALUE) {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    m_bOpen = false;
    m_strText.Empty();
    m_strTextLower.Empty();
}

// Returns m_bError. A group whose tags were not found leaves end at -1, and its begin too when the
// start tag is missing, so its keys are skipped without a report line each.
bool CTranslation::ReadAllGroups() {
    GroupRange groups[TRANSLATION_GROUP_COUNT];
    int n = GroupRanges(groups);
    for (int g = 0; g < n; ++g) {
        int begin = -1, end = -1;
        FindGroup(groups[g].name, begin, end);
        for (int pos = groups[g].first; pos < groups[g].first + groups[g].count; ++pos)
            ReadString(groups[g].name, g_translationKeys[pos].key, begin, end, pos);
    }
    return m_bError;
}

void CTranslation::FindGroup(const wchar_t* group, int& begin, int& end) {
    CString name = Lower(group);
    CString startTag = L"<" + name + L">";
    CString endTag = L"</" + name + L">";
    begin = m_strTextLower.Find(startTag);
    end = m_strTextLower.Find(endTag);
    if (begin == -1) {
        m_strReport += L"Group begin not found: " + startTag + L"\r\n";
        m_bError = true;
    } else if (end == -1) {
        m_strReport += L"Group end not found: " + endTag + L"\r\n";
        m_bError = true;
    }
}

// The key's tag is searched from the group's start tag and must lie before its end tag; the text
// runs up to the next "</", whichever tag that closes. For "<menu><open>Open</open></menu>" the
// key "open" gives "Open", with its case kept.
void CTranslation::ReadString(const wchar_t* group, const wchar_t* key, int begin, int end, int position) {
    if (begin < 0 || end < 0) return;
    CString tag = L"<" + Lower(key) + L">";
    int n = m_strTextLower.Find(tag, begin);
    int textStart = n + tag.GetLength();
    int close = n >= 0 ? m_strTextLower.Find(L"</", textStart) : -1;
    if (n < begin || n >= end || close < 0) {
        CString line;
        line.Format(L"Group: <%s> string header in pos %d, <%s> not found\r\n", group, position, key);
        m_strReport += line;
        m_bError = true;
        return;
    }
    CString value = m_strText.Mid(textStart, close - textStart);

    // A format text must take exactly the values its callers pass.
    const char* expected = g_translationKeys[position].conversions;
    // Keys with no expected conversions are not checked; for the rest, the letters from
    // ParseFormatConversions must equal the expected ones, in the same order.
    if (*expected) {
        std::string found;
        if (!ParseFormatConversions(value, found) || found != expected) {
            CString line;
            line.Format(L"Group <%s>: String on position %d for %s, string [%s] does not take the values %S\r\n", group,
                        position, tag.GetString(), value.GetString(), expected);
            m_strReport += line;
            m_bError = true;
            return;
        }
    }

    // Each slot is filled once: a slot already set, by a repeated position or by a second read
    // without clearing, is reported as an error and keeps its first text.
    if (g_pszTranslation[position]) {
        CString line;
        line.Format(L"Group <%s>: String on position %d for %s, string [%s] is not empty! [%s]\r\n", group, position,
                    tag.GetString(), value.GetString(), g_pszTranslation[position]);
        m_strReport += line;
        m_bError = true;
        return;
    }
    // The copy, with its terminating zero, belongs to the table and is freed by ClearTable.
    wchar_t* copy = new wchar_t[size_t(value.GetLength()) + 1];
    wmemcpy(copy, value.GetString(), size_t(value.GetLength()) + 1);
    g_pszTranslation[position] = copy;
}
