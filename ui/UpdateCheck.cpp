/*
 * Fetches the update-info page over plain HTTP and splits it into a version and an installer link.
 * Check drives the path. Fetch checks the server address, opens a WinINet session, connection and
 * request, and reads at most kMaxPageBytes. ParseUpdatePage then cuts out the version and a file
 * name, which IsInstallerName must accept before a link is built. UpdateServer supplies the base
 * address from the profile.
 */
#include "ui/UpdateCheck.h"

#include "framework/App.h"

#include <wininet.h>

namespace {

// Closes a WinINet handle on every path out.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h) : m_h(h) {}
    ~InternetHandle() {
        if (m_h) InternetCloseHandle(m_h);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    operator HINTERNET() const { return m_h; }

private:
    HINTERNET m_h;
};

// A plain file name: it becomes part of a link that the shell opens.
bool IsInstallerName(const CStringA& name) {
    // A name is accepted only if it has 5 to 128 characters, ends in ".exe", holds only letters,
    // digits, '_', '-' and '.', and does not start with '.'. For example, "..exe" passes the
    // length and suffix checks but fails the last check.
    if (name.GetLength() <= 4 || name.GetLength() > 128) return false;
    if (name.Right(4) != ".exe") return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char c = name.GetAt(i);
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return name.GetAt(0) != '.';
}

}  // namespace

namespace kvupdate {

bool ParseUpdatePage(const CStringA& fetched, UpdatePage& page) {
    // Only the first bytes count; whatever the page holds after them is not read.
    const CStringA bytes = fetched.Left(kMaxPageBytes);
    if (bytes.IsEmpty()) return false;
    const int marker = bytes.Find(":W!:");
    // With bytes "7.80 :W!: kelvane_7_80_setup.exe<br>", marker is 5 and version trims to "7.80".
    // file becomes "kelvane_7_80_setup.exe" once its leading space is trimmed.
    CStringA version = marker < 0 ? CStringA() : bytes.Left(marker);
    version.Trim();
    const CStringA rest = marker < 0 ? bytes.Mid(3) : bytes.Mid(marker + 4);
    const int exe = rest.Find(".exe");
    CStringA file = exe < 0 ? rest.Left(3) : rest.Left(exe + 4);
    file.TrimLeft();
    page.m_strVersion = CString(version);
    // A rejected name leaves the file name empty but still returns true, so the version is
    // reported without a link.
    page.m_strFileName = IsInstallerName(file) ? CString(file) : CString();
    return true;
}

float VersionNumber(const CString& text) { return wcstof(text, nullptr); }

CString UpdateServer() {
    CString server;
    if (CWinApp* app = AfxGetApp()) server = app->GetProfileString(L"general", L"update_server", L"");
    server.Trim();
    while (!server.IsEmpty() && server.Right(1) == L"/") server = server.Left(server.GetLength() - 1);
    return server.IsEmpty() ? CString(kDefaultServer) : server;
}

}  // namespace kvupdate

CUpdateCheck::CUpdateCheck(const CString& serverBase) : m_strServer(serverBase) {}

bool CUpdateCheck::Fetch(CStringA& bytes) {
    // Only plain web addresses: the same text starts the link the shell opens.
    wchar_t host[256] = {};
    URL_COMPONENTSW url = {};
    url.dwStructSize = sizeof(url);
    url.lpszHostName = host;
    url.dwHostNameLength = 256;
    // The call fails when the host does not fit the 256-character buffer, and any scheme other
    // than http is refused.
    if (!InternetCrackUrlW(m_strServer, 0, 0, &url) || url.nScheme != INTERNET_SCHEME_HTTP || !*host) return false;

    InternetHandle session(InternetOpenW(L"Kelvane", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!session) return false;
    // Connect and receive each wait up to 30 seconds, with one connect retry after a 1-second
    // backoff.
    DWORD timeout = 30000, backoff = 1000, retries = 1;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_BACKOFF, &backoff, sizeof(backoff));
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof(retries));
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
    InternetHandle connection(
        InternetConnectW(session, host, url.nPort, L"Kelvane", nullptr, INTERNET_SERVICE_HTTP, 0, 1));
    if (!connection) return false;
    InternetHandle request(HttpOpenRequestW(connection, L"GET", kvupdate::kPagePath, nullptr, nullptr, nullptr,
                                            INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE, 1));
    if (!request) return false;
    HttpAddRequestHeadersW(request, L"Accept: text/html, text/htm\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    HttpAddRequestHeadersW(request, L"User-Agent: GetWebFile/1.0\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return false;
    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != 200)
        return false;
    // The page is cut after the limit: the rest is never read.
    char buffer[kvupdate::kMaxPageBytes] = {};
    DWORD total = 0;
    // InternetReadFile may return fewer bytes than asked, so reads repeat until the buffer is full
    // or a read returns zero bytes.
    while (total < DWORD(kvupdate::kMaxPageBytes)) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer + total, DWORD(kvupdate::kMaxPageBytes) - total, &got)) return false;
        if (got == 0) break;
        total += got;
    }
    bytes = CStringA(buffer, int(total));
    return total > 0;
}

bool CUpdateCheck::Check() {
    CStringA bytes;
    if (!Fetch(bytes)) return false;
    UpdatePage page;
    if (!kvupdate::ParseUpdatePage(bytes, page)) return false;
    m_strVersion = page.m_strVersion;
    m_strLink = page.m_strFileName.IsEmpty() ? CString() : m_strServer + kvupdate::kDownloadFolder + page.m_strFileName;
    return true;
}
