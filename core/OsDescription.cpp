/*
 * Builds a one-line description of the running Windows version from a set of facts. ReadOsFacts
 * fills them from the version, system-information, product and metrics calls. BuildVersionText
 * turns them into text through the version 6 name tables or the version 5 branches. It then adds
 * the service pack, the build number and, on version 6 and later, a 64-bit mark. All text goes
 * through a bounded appender, so a small buffer truncates instead of overflowing.
 */
#include "core/OsDescription.h"

#include <cwchar>

namespace {

// Bounded append: the text never grows past capacity - 1 units.
class TextBuffer {
public:
    // Appends at the current end of the existing text: with capacity 8 holding "abc", "defgh"
    // copies d to g, stops at 7 units and puts the terminator at index 7.
    TextBuffer(wchar_t* buffer, size_t capacity) : m_buf(buffer), m_cap(capacity) {}
    void Append(const wchar_t* s) {
        if (!m_buf || m_cap == 0 || !s) return;
        // The end is searched only within capacity - 1 units, so an unterminated buffer is treated
        // as full and gets a terminator in its last unit.
        size_t len = wcsnlen(m_buf, m_cap - 1);
        while (*s && len + 1 < m_cap) m_buf[len++] = *s++;
        m_buf[len] = 0;
    }

private:
    wchar_t* m_buf;
    size_t m_cap;
};

// Rows are indexed by minor version 0 to 3; a larger minor gives null and no family name is added,
// though an edition can still follow.
const wchar_t* VistaFamilyName(DWORD minor, bool workstation) {
    struct Row { const wchar_t* workstation; const wchar_t* server; };
    static const Row rows[] = {
        {L"Windows Vista ", L"Windows Server 2008 "},
        {L"Windows 7 ", L"Windows Server 2008 R2 "},
        {L"Windows 8 or higher ", L"Windows Server 2012 "},
        {L"Windows 8.1 or higher ", L"Windows Server 2012 R2 "},
    };
    if (minor >= sizeof(rows) / sizeof(rows[0])) return nullptr;
    return workstation ? rows[minor].workstation : rows[minor].server;
}

// Maps the product type from GetProductInfo to an edition name; unlisted values give null and
// nothing is appended.
const wchar_t* EditionName(DWORD productType) {
    switch (productType) {
    case 1: return L"Ultimate Edition";
    case 2: return L"Home Basic Edition";
    case 3: return L"Home Premium Edition";
    case 4: return L"Enterprise Edition";
    case 6: return L"Business Edition";
    case 7: return L"Standard Edition";
    case 8: return L"Datacenter Edition";
    case 9: return L"Small Business Server";
    case 10: return L"Enterprise Edition";
    case 11: return L"Starter Edition";
    case 12: return L"Datacenter Edition (core installation)";
    case 13: return L"Standard Edition (core installation)";
    case 14: return L"Enterprise Edition (core installation)";
    case 15: return L"Enterprise Edition for Itanium-based Systems";
    case 17: return L"Web Server Edition";
    case 18: return L"Cluster Server Edition";
    case 25: return L"Small Business Server Premium Edition";
    case 48: return L"Professional";
    default: return nullptr;
    }
}

// Minor 0 and 1 pick by workstation flag and suite bits. Minor 2 names the family, then adds an
// x64 or 32-bit server edition unless the system is a workstation. Other minors add nothing.
void AppendVersion5(const OsFacts& f, TextBuffer& out) {
    const bool workstation = f.productType == VER_NT_WORKSTATION;
    const bool x64 = f.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    const WORD suite = f.suiteMask;
    switch (f.minor) {
    case 0:
        out.Append(L"Windows 2000 ");
        if (workstation) out.Append(L"Professional");
        else if (suite & VER_SUITE_DATACENTER) out.Append(L"Datacenter Server");
        else if (suite & VER_SUITE_ENTERPRISE) out.Append(L"Advanced Server");
        else out.Append(L"Server");
        return;
    case 1:
        out.Append(L"Windows XP ");
        out.Append((suite & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional");
        return;
    case 2:
        // The two names without a trailing separator get ", " before a server edition.
        if (f.serverR2 != 0) out.Append(L"Windows Server 2003 R2, ");
        else if (suite & VER_SUITE_STORAGE_SERVER) out.Append(L"Windows Storage Server 2003, ");
        else if (suite & VER_SUITE_WH_SERVER) out.Append(L"Windows Home Server, ");
        else if (workstation && x64) out.Append(L"Windows XP Professional x64 Edition");
        else out.Append(L"Windows Server 2003, ");
        if (workstation) return;
        if (x64) {
            if (suite & VER_SUITE_DATACENTER) out.Append(L"Datacenter x64 Edition");
            else if (suite & VER_SUITE_ENTERPRISE) out.Append(L"Enterprise x64 Edition");
            else out.Append(L"Standard x64 Edition");
        } else {
            // Suite bits are tested from the most specific down, so a mask with both the
            // datacenter and enterprise bits names Datacenter.
            if (suite & VER_SUITE_COMPUTE_SERVER) out.Append(L"Compute Cluster Edition");
            else if (suite & VER_SUITE_DATACENTER) out.Append(L"Datacenter Edition");
            else if (suite & VER_SUITE_ENTERPRISE) out.Append(L"Enterprise Edition");
            else if (suite & VER_SUITE_BLADE) out.Append(L"Web Edition");
            else out.Append(L"Standard Edition");
        }
        return;
    default:
        return;
    }
}

}  // namespace

void CSystemVersion::BuildVersionText(const OsFacts& f, wchar_t* buffer, size_t capacity) {
    TextBuffer out(buffer, capacity);
    // Appends to what the buffer already holds, so callers start with an empty string; a major
    // version other than 5 or 6 gets only the prefix, service pack and build.
    out.Append(L"Microsoft ");
    if (f.major == 6) {
        if (const wchar_t* name = VistaFamilyName(f.minor, f.productType == VER_NT_WORKSTATION)) out.Append(name);
        if (const wchar_t* edition = EditionName(f.editionType)) out.Append(edition);
    } else if (f.major == 5) {
        AppendVersion5(f, out);
    }
    if (f.servicePack && f.servicePack[0]) {
        out.Append(L" ");
        out.Append(f.servicePack);
    }
    // Formatted in a scratch buffer first so the appender can cut it at the buffer's limit.
    // Example: version 6.1 workstation, edition 48, pack "Service Pack 1", build 1234 and AMD64
    // give "Microsoft Windows 7 Professional Service Pack 1 (build 1234), 64-bit".
    wchar_t build[80];
    swprintf(build, 80, L" (build %d)", int(f.build));
    out.Append(build);
    if (f.major >= 6 && f.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64) out.Append(L", 64-bit");
}

bool CSystemVersion::ReadOsFacts(OsFacts& facts, OSVERSIONINFOEXW& info) {
    // The caller owns info because facts.servicePack points into its szCSDVersion; the facts stay
    // usable only while info lives.
    info = OSVERSIONINFOEXW{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
    SYSTEM_INFO si = {};
    // The native call reports the machine's architecture rather than the process's.
    GetNativeSystemInfo(&si);
    facts = OsFacts{};
    facts.major = info.dwMajorVersion;
    facts.minor = info.dwMinorVersion;
    facts.build = info.dwBuildNumber;
    facts.productType = info.wProductType;
    facts.suiteMask = info.wSuiteMask;
    facts.servicePack = info.szCSDVersion;
    facts.nativeArchitecture = si.wProcessorArchitecture;
    if (info.dwMajorVersion == 6) {
        DWORD type = 0;
        // A failed product query leaves the edition at 0, which names no edition.
        if (GetProductInfo(info.dwMajorVersion, info.dwMinorVersion, 0, 0, &type)) facts.editionType = type;
    }
    // The R2 metric is read only for version 5.2, the one case AppendVersion5 looks at it.
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 2) facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
    return true;
}

void CSystemVersion::GetVersionText(wchar_t* buffer) {
    OsFacts facts;
    OSVERSIONINFOEXW info;
    // A failed query returns before any write, leaving the caller's buffer as it was.
    if (!ReadOsFacts(facts, info)) return;
    BuildVersionText(facts, buffer, kBufferUnits);
}
