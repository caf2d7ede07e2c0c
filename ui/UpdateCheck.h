// The update check: fetches the update-info page from the update server over HTTP and
// takes the newest version and the installer's download link from it.
#pragma once

#include "framework/afx.h"

// What one update-info page says. The page is outside input: its installer name becomes
// part of a link that the shell opens, so only a plain file name ending in ".exe" is kept.
struct UpdatePage {
    CString m_strVersion;   // e.g. "7.80"; empty when the page has no marker
    CString m_strFileName;  // e.g. "kelvane_7_80_setup.exe"; empty when the page names no plain one
};

namespace kvupdate {

// At most this many bytes of the page are read; a longer page is cut there.
constexpr int kMaxPageBytes = 1999;
constexpr wchar_t kPagePath[] = L"download/boinc/kelvane/unified/update_info_kelvane_32_64.html";
constexpr wchar_t kDownloadFolder[] = L"/download/boinc/kelvane/unified/";
// The maker's update server, used when profile general/update_server is empty.
constexpr wchar_t kDefaultServer[] = L"http://www.zandrel.com";

// Splits the page's first kMaxPageBytes bytes: version before the first ":W!:", the file
// name after it up to and including its first ".exe". Any page with at least one byte
// says something (no marker: no version, so never newer); false only for an empty one.
bool ParseUpdatePage(const CStringA& bytes, UpdatePage& page);
// A version text as a number (single precision, as the program compares them).
float VersionNumber(const CString& text);
// The update server's base address from the profile, or the default.
CString UpdateServer();

}  // namespace kvupdate

class CUpdateCheck : public CObject {
public:
    // serverBase: "http://host[:port]" without a trailing slash.
    explicit CUpdateCheck(const CString& serverBase);
    ~CUpdateCheck() override = default;

    // Fetches and splits the page; true when the server answered 200 with at least one byte.
    bool Check();

    CString m_strVersion;  // the newest version as the page names it
    CString m_strLink;     // the installer's download link; empty when the page names no plain one

private:
    bool Fetch(CStringA& bytes);
    CString m_strServer;
};
