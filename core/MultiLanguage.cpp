/*
 * Builds a candidate list of locale ids and looks for the first one whose language file opens
 * under "\lang\" of the program folder, adding each failure to the caller's log text.
 */
#include "core/MultiLanguage.h"

namespace {

// Opens the file for reading only to prove it can be opened, then closes it at once.
bool CanOpen(const CString& path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

CString LanguageAbbreviation(int lcid) {
    wchar_t name[16] = {};
    if (GetLocaleInfoW(LCID(lcid), LOCALE_SABBREVLANGNAME, name, 16) <= 0) return CString();
    return CString(name);
}

// The duplicate check compares id with the stored, converted values, so id is skipped only when it
// is itself one of them. The second entry keeps just the low 10 bits, the primary language: 0x0807
// & 0x3FF gives 0x007, which ConvertDefaultLocale turns into that language's default locale.
WORD CMultiLanguage::AddLanguage(WORD id) {
    for (int i = 0; i < m_iCount; ++i)
        if (m_iLcid[i] == id) return id;
    if (m_iCount == kMaxCandidates) return 0;
    m_iLcid[m_iCount++] = int(ConvertDefaultLocale(id));
    if (m_iCount == kMaxCandidates) return 0;
    m_iLcid[m_iCount++] = int(ConvertDefaultLocale(LCID(id & 0x3FF)));
    return id;
}

CString CMultiLanguage::FindLangFile(int forced, int& lcid, CString& log) {
    if (forced != 0) {
        // A forced id replaces the whole list for this and any later search.
        m_iCount = 1;
        m_iLcid[0] = forced;
    }
    for (int i = 0; i < m_iCount; ++i) {
        lcid = m_iLcid[i];
        CString abbreviation = LanguageAbbreviation(lcid);
        if (abbreviation.IsEmpty()) {
            log += L"FindLangFile, fallback on ENU\r\n";
            // A locale without an abbreviation falls back on the "ENU" file.
            abbreviation = L"ENU";
        }
        CString path = GetLanguageFile(abbreviation, log);
        if (!path.IsEmpty()) return path;
    }
    return CString();
}

CString CMultiLanguage::GetLanguageFile(const wchar_t* abbreviation, CString& log) {
    CString name = CString(L"Kelvane_") + abbreviation + L".kvlang";
    CString path = name;
    CString folder = m_strProgramFolder;
    if (folder.IsEmpty()) {
        CString program = AfxGetModulePath();
        int slash = program.ReverseFind(L'\\');
        // Without a backslash past the first character no folder is found, and only the log line
        // is written.
        if (slash > 0) folder = program.Left(slash);
    }
    if (!folder.IsEmpty()) {
        path = folder + L"\\lang\\" + name;
        if (CanOpen(path)) return path;
        // One retry after 100 ms; a file that only opens later than that is reported as missing.
        Sleep(100);
        if (CanOpen(path)) return path;
    }
    log += L"GetLanguageFile, unable to open: " + path + L"\r\n";
    return CString();
}
