// The update check: fetches the update-info page from the update server over HTTP and
// takes the newest version and the installer's download link from it.
#pragma once

#include "framework/afx.h"

// What one update-info page says. The page is outside input: anything but a decimal
// version, the marker and a plain installer file name ending in ".exe" is refused.
struct UpdatePage {
    CString m_strVersion;   // e.g. "7.80"
    CString m_strFileName;  // e.g. "kelvane_7_80_setup.exe"
};

namespace kvupdate {

// At most this many bytes of the page are read; a longer page is cut there.
constexpr int kMaxPageBytes = 1999;
constexpr wchar_t kPagePath[] = L"download/boinc/kelvane/unified/update_info_kelvane_32_64.html";
constexpr wchar_t kDownloadFolder[] = L"/download/boinc/kelvane/unified/";
// The maker's update server, used when profile general/update_server is empty.
constexpr wchar_t kDefaultServer[] = L"http://www.zandrel.com";

// Splits the page's first kMaxPageBytes bytes: version before the first ":W!:", the file
// name after it up to and including its first ".exe". False (and page untouched) for a
// page that is not usable.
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

    // Fetches and splits the page; true when the server answered 200 with a usable page.
    bool Check();

    CString m_strVersion;  // the newest version as the page names it
    CString m_strLink;     // the installer's download link

private:
    bool Fetch(CStringA& bytes);
    CString m_strServer;
};
