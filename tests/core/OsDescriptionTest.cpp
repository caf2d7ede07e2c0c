/*
 * Checks the text that CSystemVersion::BuildVersionText writes from an OsFacts record: major and
 * minor version, product type, edition, suite flags, the R2 flag and native architecture. Facts
 * builds each record with a fixed build number. Describe runs the builder into a zeroed buffer and
 * trims the result at the first zero. A table of cases compares whole texts, one test checks that
 * an over-long service pack is cut to fit the buffer, and the last test describes the running
 * system through ReadOsFacts and GetVersionText.
 */
#include <gtest/gtest.h>

#include "core/OsDescription.h"

#include <string>

namespace {

std::wstring Describe(const OsFacts& f, size_t capacity = CSystemVersion::kBufferUnits) {
    // The buffer starts zeroed and is trimmed at the first zero after building, so the result is
    // exactly the text the builder wrote.
    std::wstring buf(capacity, L'\0');
    CSystemVersion::BuildVersionText(f, &buf[0], capacity);
    buf.resize(wcslen(buf.c_str()));
    return buf;
}

OsFacts Facts(DWORD major, DWORD minor, BYTE productType, DWORD edition, const wchar_t* sp, WORD arch,
              WORD suite = 0, int r2 = 0) {
    OsFacts f;
    f.major = major;
    f.minor = minor;
    // The build is fixed, so every expected text ends with "(build 7601)".
    f.build = 7601;
    f.productType = productType;
    f.editionType = edition;
    f.servicePack = sp;
    f.nativeArchitecture = arch;
    f.suiteMask = suite;
    f.serverR2 = r2;
    return f;
}

const WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;
const WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
const BYTE kWs = VER_NT_WORKSTATION;
const BYTE kSrv = VER_NT_SERVER;

struct Case {
    const char* what;
    OsFacts facts;
    const wchar_t* expected;
};

TEST(OsDescription, TextFromVersionFacts) {
    // The edition number picks the name after the version: 1 gives "Ultimate Edition", 3 "Home
    // Premium Edition", 7 "Standard Edition" and 48 "Professional". An unknown number gives
    // nothing and leaves two blanks. ", 64-bit" is added only for x64 from major 6 on; before
    // that, the suite mask chooses the name, and compute cluster is chosen over datacenter.
    const Case cases[] = {
        {"Windows 7 Ultimate SP1 x64", Facts(6, 1, kWs, 1, L"Service Pack 1", kX64),
         L"Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
        {"unknown edition keeps both blanks", Facts(6, 1, kWs, 99, L"", kX64),
         L"Microsoft Windows 7  (build 7601), 64-bit"},
        {"empty service pack adds nothing, x86 no architecture", Facts(6, 0, kWs, 3, L"", kX86),
         L"Microsoft Windows Vista Home Premium Edition (build 7601)"},
        {"server column", Facts(6, 3, kSrv, 7, L"", kX64),
         L"Microsoft Windows Server 2012 R2 Standard Edition (build 7601), 64-bit"},
        {"6.2 workstation professional", Facts(6, 2, kWs, 48, L"", kX64),
         L"Microsoft Windows 8 or higher Professional (build 7601), 64-bit"},
        {"unknown minor of 6 adds no name", Facts(6, 4, kWs, 48, L"", kX64),
         L"Microsoft Professional (build 7601), 64-bit"},
        {"major above 6", Facts(10, 0, kWs, 48, L"SP9", kX64), L"Microsoft  SP9 (build 7601), 64-bit"},
        {"Windows 2000 datacenter", Facts(5, 0, kSrv, 0, L"", kX86, VER_SUITE_DATACENTER),
         L"Microsoft Windows 2000 Datacenter Server (build 7601)"},
        {"Windows 2000 workstation", Facts(5, 0, kWs, 0, L"", kX86, VER_SUITE_DATACENTER),
         L"Microsoft Windows 2000 Professional (build 7601)"},
        {"XP home, no architecture part under 6", Facts(5, 1, kWs, 0, L"Service Pack 3", kX64, VER_SUITE_PERSONAL),
         L"Microsoft Windows XP Home Edition Service Pack 3 (build 7601)"},
        {"XP x64", Facts(5, 2, kWs, 0, L"", kX64), L"Microsoft Windows XP Professional x64 Edition (build 7601)"},
        {"2003 R2 enterprise x64", Facts(5, 2, kSrv, 0, L"", kX64, VER_SUITE_ENTERPRISE, 1),
         L"Microsoft Windows Server 2003 R2, Enterprise x64 Edition (build 7601)"},
        {"2003 web", Facts(5, 2, kSrv, 0, L"", kX86, VER_SUITE_BLADE),
         L"Microsoft Windows Server 2003, Web Edition (build 7601)"},
        {"2003 compute cluster wins over datacenter", Facts(5, 2, kSrv, 0, L"", kX86,
                                                           VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER),
         L"Microsoft Windows Server 2003, Compute Cluster Edition (build 7601)"},
        {"storage server gets a separator", Facts(5, 2, kSrv, 0, L"", kX86, VER_SUITE_STORAGE_SERVER),
         L"Microsoft Windows Storage Server 2003, Standard Edition (build 7601)"},
        {"home server gets a separator", Facts(5, 2, kSrv, 0, L"", kX86, VER_SUITE_WH_SERVER),
         L"Microsoft Windows Home Server, Standard Edition (build 7601)"},
        {"unknown minor of 5", Facts(5, 3, kSrv, 0, L"", kX86), L"Microsoft  (build 7601)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(c.facts), c.expected) << c.what;
}

TEST(OsDescription, LongServicePackIsCutAtTheBuffer) {
    std::wstring sp(400, L'x');
    std::wstring text = Describe(Facts(6, 1, kWs, 1, sp.c_str(), kX64));
    // kBufferUnits includes the terminating zero, so the text fills the buffer to one unit short.
    EXPECT_EQ(text.size(), size_t(CSystemVersion::kBufferUnits - 1));
    EXPECT_EQ(text.rfind(L"Microsoft Windows 7 Ultimate Edition xxx", 0), 0u);
}

TEST(OsDescription, RealSystemIsDescribed) {
    OsFacts facts;
    OSVERSIONINFOEXW info;
    ASSERT_TRUE(CSystemVersion::ReadOsFacts(facts, info));
    wchar_t buf[CSystemVersion::kBufferUnits] = L"";
    CSystemVersion version;
    version.GetVersionText(buf);
    std::wstring text(buf);
    // Only the fixed start and the real build number are checked, since the rest depends on the
    // machine.
    EXPECT_EQ(text.rfind(L"Microsoft ", 0), 0u);
    EXPECT_NE(text.find(L" (build " + std::to_wstring(info.dwBuildNumber) + L")"), std::wstring::npos) << text;
    SYSTEM_INFO si;
    GetNativeSystemInfo(&si);
    // As in the table, only a native x64 system with major 6 or higher ends in ", 64-bit".
    bool x64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 && info.dwMajorVersion >= 6;
    EXPECT_EQ(text.size() > 8 && text.compare(text.size() - 8, 8, L", 64-bit") == 0, x64) << text;
    // The manifest names no supported versions, so newer systems report 6.2.
    if (info.dwMajorVersion == 6 && info.dwMinorVersion == 2 && info.wProductType == VER_NT_WORKSTATION) {
        EXPECT_NE(text.find(L"Windows 8 or higher "), std::wstring::npos) << text;
    }
}

}  // namespace
