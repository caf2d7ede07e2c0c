// Which language file to load: an ordered list of candidate locale ids and the search
// for the first one whose file opens in the program folder's "\lang\" folder.
#pragma once

#include "framework/afx.h"

class CMultiLanguage : public CObject {
public:
    enum { kMaxCandidates = 10 };

    ~CMultiLanguage() override = default;

    // Appends id and the default locale of its primary language; returns id, or 0 when
    // the list was full before the first entry or became full with it.
    WORD AddLanguage(WORD id);
    // The path of the first candidate's file that opens, or empty. forced != 0 replaces
    // the list by that id. lcid ends as the last candidate tried.
    CString FindLangFile(int forced, int& lcid, CString& log);
    // The path of "Kelvane_<abbreviation>.kvlang" when it opens, else empty and a log line.
    CString GetLanguageFile(const wchar_t* abbreviation, CString& log);

    // The folder searched for "\lang\"; empty = the program's own folder. Tests point it
    // at a fixture folder.
    void SetProgramFolder(const wchar_t* folder) { m_strProgramFolder = folder; }

    int m_iCount = 0;
    int m_iLcid[kMaxCandidates] = {};

private:
    CString m_strProgramFolder;
};

// The three-letter abbreviated language name of a locale ("ENU" for 1033), or empty.
CString LanguageAbbreviation(int lcid);
