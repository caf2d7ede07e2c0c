/*
 * Checks CXml, the reader of the kelvane.xml expert settings and of other XML files. A Settings
 * object writes given bytes to a temporary kelvane.xml and calls ReadSettings. ReadSettings fills
 * typed members, starting from fixed defaults, and writes a text log of each value taken. The
 * tests cover file encoding, the size cap, tag case, folder handling, device-position and
 * core-adjust lists, excluded projects, broken or truncated groups and comments. The last test
 * uses FindGroup, ReadGroup and GetValue directly on another file, with case kept.
 */
#include <gtest/gtest.h>

#include "core/Xml.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace {

using kvtest::TempDir;

std::string Utf16WithMark(const std::wstring& text) {
    // Writes the FF FE mark, then the wchar_t units as raw little-endian bytes (wchar_t is 2 bytes
    // on Windows).
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return bytes;
}

// Reads settings text written to a temporary kelvane.xml into a fresh settings object.
struct Settings {
    TempDir dir;
    CXml xml;
    CString log;
    // Members are built in the order they are declared, so dir exists before xml takes its path.
    // The file is written only after CXml is constructed, and ReadSettings then reads it. The true
    // argument selects the settings mode in which values are lowered, as the tests below show.
    explicit Settings(const std::string& bytes) : xml((dir.file(L"kelvane.xml")).c_str(), true) {
        kvtest::WriteFileBytes(dir.file(L"kelvane.xml"), bytes);
        xml.ReadSettings(log);
    }
    std::string Log() const { return std::string(CStringA(log).GetString()); }
};

std::string Wrap(const std::string& groups) { return "<?xml version=\"1.0\"?>\r\n<kelvane>\r\n" + groups + "\r\n</kelvane>\r\n"; }

// Both encodings must give the same values and the same log. Lists such as "2;1" are split at
// semicolons, and the project name is lowered. The log begins with the "found" line, followed by
// one line per value in reading order.
TEST(ExpertSettings, Utf16WithMarkAndAnsiGiveTheSameValues) {
    const std::wstring text =
        L"<kelvane>\r\n <logging> <file>1</file> <email>2</email> </logging>\r\n"
        L" <gpu_setup><gpu_percentage_min>5</gpu_percentage_min><device_position>2;1</device_position></gpu_setup>\r\n"
        L" <processor><amdfactor>47</amdfactor><core_adjust>3;4</core_adjust></processor>\r\n"
        L" <exclude><project>Einstein</project><percentage>0.25</percentage></exclude>\r\n</kelvane>";
    Settings wide(Utf16WithMark(text));
    Settings narrow(std::string(CStringA(CString(text.c_str())).GetString()));
    for (Settings* s : {&wide, &narrow}) {
        EXPECT_EQ(s->xml.m_iLogFile, 1);
        EXPECT_EQ(s->xml.m_iLogEmail, 2);
        EXPECT_EQ(s->xml.m_iGpuPercentageMin, 5);
        EXPECT_EQ(s->xml.m_iDevicePosition[0], 2);
        EXPECT_EQ(s->xml.m_iDevicePosition[1], 1);
        EXPECT_EQ(s->xml.m_iAmdFactor, 47);
        EXPECT_EQ(s->xml.m_iCoreAdjust[1], 4);
        ASSERT_NE(s->xml.m_pszExcludeProject[0], nullptr);
        EXPECT_STREQ(s->xml.m_pszExcludeProject[0], "einstein");
        EXPECT_DOUBLE_EQ(s->xml.m_dExcludePercentage, 0.25);
    }
    EXPECT_EQ(wide.Log(), narrow.Log());
    EXPECT_EQ(wide.Log().rfind("Kelvane.xml found.\r\n<logging><file>\r\n<logging><email>", 0), 0u) << wide.Log();
}

// With no file, ReadSettings writes no log and the defaults stay: amdfactor 49, GPU percentage 1
// to 100, device positions -1 and exclude percentage 0.1.
TEST(ExpertSettings, NoFileOrNoRootKeepsDefaults) {
    TempDir dir;
    CXml none(dir.file(L"kelvane.xml").c_str(), true);
    CString log;
    none.ReadSettings(log);
    EXPECT_TRUE(log.IsEmpty());  // start-up then shows nothing
    EXPECT_EQ(none.m_iAmdFactor, 49);
    EXPECT_EQ(none.m_iGpuPercentageMin, 1);
    EXPECT_EQ(none.m_iGpuPercentageMax, 100);
    EXPECT_EQ(none.m_iDevicePosition[0], -1);
    EXPECT_DOUBLE_EQ(none.m_dExcludePercentage, 0.1);

    // A file that is there but unusable leaves the defaults and says why.
    struct Row {
        const char* what;
        std::string bytes;
        const char* logPart;
    };
    // Without a mark, and with a big-endian mark built from the high byte first, the bytes are not
    // read as UTF-16, so no root is found.
    std::wstring utf16 = L"<kelvane><logging><file>1</file></logging></kelvane>";
    std::string noMark(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
    std::string bigEndian("\xFE\xFF", 2);
    for (wchar_t c : utf16) bigEndian += std::string{char(c >> 8), char(c & 0xFF)};
    // The cap row adds kMaxFileBytes blanks to a valid file, so the file is larger than the cap by
    // the length of the wrapper.
    const Row rows[] = {
        {"UTF-16 without mark", noMark, "no <kelvane> element"},
        {"UTF-16 big-endian", bigEndian, "no <kelvane> element"},
        {"another root", "<settings><logging><file>1</file></logging></settings>", "no <kelvane> element"},
        {"larger than the cap", Wrap("<logging><file>1</file></logging>") + std::string(CXml::kMaxFileBytes, ' '),
         "larger than 1 MiB"},
    };
    for (const Row& r : rows) {
        Settings s(r.bytes);
        EXPECT_EQ(s.xml.m_iLogFile, 0) << r.what;
        EXPECT_NE(s.Log().find(r.logPart), std::string::npos) << r.what << ": " << s.Log();
    }
}

// Tags match in any case. In values only A to Z are lowered and blanks are removed, so "Éco Mode"
// becomes "Écomode". A preset name without its value or check is taken with 0 and no check.
TEST(ExpertSettings, TagsMatchInAnyCaseAndOnlyAtoZIsLowered) {
    Settings s(Utf16WithMark(
        L"<KELVANE><Logging><FILE>1</FILE></Logging>"
        L"<gpu><NameNormal>\u00C9co Mode</NameNormal><NORMAL>61</NORMAL><CheckNormal>1</CheckNormal>"
        L"<namehigh>Hot</namehigh></gpu></KELVANE>"));
    EXPECT_EQ(s.xml.m_iLogFile, 1);
    EXPECT_EQ(s.xml.m_presetNormal.m_strName, L"\u00C9comode");
    EXPECT_EQ(s.xml.m_presetNormal.m_iValue, 61);
    EXPECT_TRUE(s.xml.m_presetNormal.m_bCheck);
    // A preset name without its value is taken with 0.
    EXPECT_EQ(s.xml.m_presetHigh.m_strName, L"hot");
    EXPECT_EQ(s.xml.m_presetHigh.m_iValue, 0);
    EXPECT_FALSE(s.xml.m_presetHigh.m_bCheck);
    EXPECT_NE(s.Log().find("\r\n<gpu><high> hot, 0, Check: 0"), std::string::npos) << s.Log();
}

// Blanks at the ends of the folder value are trimmed, while blanks and case inside it are kept.
TEST(ExpertSettings, FolderKeepsItsBlanksAndCaseAndBecomesTheDataFolderBase) {
    TempDir base;
    std::wstring folder = base.path() + L"\\My Logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    Settings s(Wrap("<logging>\r\n  <folder>  " + std::string(CStringA(folder.c_str()).GetString()) +
                    "  </folder>\r\n</logging>"));
    EXPECT_EQ(std::wstring(s.xml.m_strLogFolder.GetString()), folder);
    EXPECT_NE(s.Log().find("<logging><folder>" + std::string(CStringA(folder.c_str()).GetString())), std::string::npos);

    // GetDataFolder creates base\Zandrel\Kelvane and makes the base the current directory. The
    // test saves the directory before the call and puts it back afterwards, so later tests keep
    // their own.
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    CString data = s.xml.GetDataFolder();
    wchar_t now[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, now);
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(std::wstring(data.GetString()), folder + L"\\Zandrel\\Kelvane");
    EXPECT_TRUE(kvtest::FileExists(folder + L"\\Zandrel\\Kelvane"));
    EXPECT_EQ(CString(now).CompareNoCase(folder.c_str()), 0) << "the base becomes the current directory";
}

// Each row gives the expected 8 slots. ati_not_active sets slot 0 to 0. An illegal 9 stops the
// list but keeps the entries before it. -1 is accepted. With nine entries the first eight are
// taken and no device_position line is logged.
TEST(ExpertSettings, DevicePositionCases) {
    struct Row {
        const char* group;
        int expect[8];
        const char* logLine;  // the device_position line, or null when none is written
    };
    const Row rows[] = {
        {"<gpu_setup><ati_not_active>1</ati_not_active></gpu_setup>", {0, -1, -1, -1, -1, -1, -1, -1},
         "\r\n<gpu> device_position: 0 -1 -1 -1 -1 -1 -1 -1 "},
        {"<gpu_setup><device_position>1;0;9;2</device_position></gpu_setup>", {1, 0, -1, -1, -1, -1, -1, -1},
         "\r\n<gpu> device_position: Illegal: 9"},
        {"<gpu_setup><device_position>3;-1;2</device_position></gpu_setup>", {3, -1, 2, -1, -1, -1, -1, -1},
         "\r\n<gpu> device_position: 3 -1 2 -1 -1 -1 -1 -1 "},
        {"<gpu_setup><device_position>0;1;2;3;4;5;6;7;8</device_position></gpu_setup>", {0, 1, 2, 3, 4, 5, 6, 7},
         nullptr},
    };
    for (const Row& r : rows) {
        Settings s(Wrap(r.group));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(s.xml.m_iDevicePosition[i], r.expect[i]) << r.group << " entry " << i;
        if (r.logLine) {
            EXPECT_NE(s.Log().find(r.logLine), std::string::npos) << r.group << ": " << s.Log();
        } else {
            EXPECT_EQ(s.Log().find("device_position"), std::string::npos) << s.Log();
        }
    }
}

TEST(ExpertSettings, GpuSetupLimitsAndCoreAdjust) {
    Settings s(Wrap(
        "<gpu_setup><gpu_percentage_min>0</gpu_percentage_min><gpu_percentage_max>150</gpu_percentage_max>"
        "<ati_number_gpu>-2</ati_number_gpu></gpu_setup>"
        "<processor><core_adjust>2;-1</core_adjust><amdfactor>0</amdfactor></processor>"));
    // Limits show what is refused: a minimum of 0 keeps 1, an amdfactor of 0 keeps 49 and an
    // ati_number_gpu of -2 leaves -1. The maximum of 150 is taken as it is.
    EXPECT_EQ(s.xml.m_iGpuPercentageMin, 1);    // 0 or below is not taken
    EXPECT_EQ(s.xml.m_iGpuPercentageMax, 150);  // start-up clamps it
    EXPECT_EQ(s.xml.m_iAtiNumberGpu, -1);
    EXPECT_EQ(s.xml.m_iAmdFactor, 49);
    EXPECT_EQ(s.xml.m_iCoreAdjust[0], 2);
    EXPECT_EQ(s.xml.m_iCoreAdjust[1], -1);
    // Core-adjust entries that were not given stay 0, and the log lists all 32 entries.
    for (int i = 2; i < 32; ++i) EXPECT_EQ(s.xml.m_iCoreAdjust[i], 0);
    std::string line = "\r\n<processor><core_adjust> 2 -1 ";
    for (int i = 2; i < 32; ++i) line += "0 ";
    EXPECT_NE(s.Log().find(line), std::string::npos) << s.Log();
    EXPECT_NE(s.Log().find("\r\n<gpu_setup><gpu_percentage_max> 150"), std::string::npos);
}

// Each exclude group gives only its first project, so "gamma" is ignored. Names are lowered but
// not decoded.
TEST(ExpertSettings, ExcludeProjectsCollectOnePerGroupUpTo32) {
    Settings two(Wrap("<exclude><project>Alpha</project></exclude><exclude><project>beta%20x</project>"
                      "<project>gamma</project><debug>1</debug></exclude>"));
    ASSERT_NE(two.xml.m_pszExcludeProject[1], nullptr);
    EXPECT_STREQ(two.xml.m_pszExcludeProject[0], "alpha");
    EXPECT_STREQ(two.xml.m_pszExcludeProject[1], "beta%20x");  // nothing is decoded
    EXPECT_EQ(two.xml.m_pszExcludeProject[2], nullptr);
    EXPECT_TRUE(two.xml.m_bExcludeDebug);
    EXPECT_NE(two.Log().find("\r\n<exclude><project> alpha\r\n<exclude><project> beta%20x"), std::string::npos);

    std::string many;
    // With 34 groups only 32 slots exist; the last slot, index 31, holds "p31".
    for (int i = 0; i < 34; ++i) many += "<exclude><project>p" + std::to_string(i) + "</project></exclude>";
    Settings full(Wrap(many));
    EXPECT_STREQ(full.xml.m_pszExcludeProject[31], "p31");
}

TEST(ExpertSettings, BrokenGroupsAreLeftOutAndLaterSectionsStillRun) {
    std::string keys29, keys30;
    for (int i = 0; i < 30; ++i) {
        std::string key = "<k" + std::to_string(i) + ">0</k" + std::to_string(i) + ">";
        if (i < 29) keys29 += key;
        keys30 += key;
    }
    struct Row {
        const char* what;
        std::string groups;
        int logFile;
    };
    // A group with 31 key elements fails, and the logging group after it is not read either. A
    // whole group inside a comment is not read. A value holding "<", or nesting inside a key,
    // breaks its group. A later group after a good one does not override the first value.
    const Row rows[] = {
        {"30 key elements are read", "<logging>" + keys29 + "<file>3</file></logging>", 3},
        {"31 key elements fail, and the next logging group is not read",
         "<logging>" + keys30 + "<file>3</file></logging><logging><file>4</file></logging>", 0},
        {"a comment holding a whole group", "<!--<logging><file>5</file></logging>-->", 0},
        {"a value holding <", "<logging><file>5<x</file></logging>", 0},
        {"nesting in a key", "<logging><file><x>5</x></file></logging>", 0},
        {"later group after a good one", "<logging><file>6</file></logging><logging><email>1</email></logging>", 6},
    };
    for (const Row& r : rows) {
        // Sections that must pass over a broken group fail too, so the icon group comes first.
        Settings s(Wrap("<icon><percentage>1</percentage></icon>" + r.groups));
        EXPECT_EQ(s.xml.m_iLogFile, r.logFile) << r.what;
        EXPECT_EQ(s.xml.m_iIconPercentage, 1) << r.what;
    }

    // A file cut short inside a group: that group is left out, with a note in the log.
    Settings cut("<kelvane><icon><percentage>2</percentage></icon><logging><file>7</fi");
    EXPECT_EQ(cut.xml.m_iLogFile, 0);
    EXPECT_EQ(cut.xml.m_iIconPercentage, 2);
    EXPECT_NE(cut.Log().find("<logging> could not be read"), std::string::npos) << cut.Log();
}

// With false, values keep their case. FindGroup and GetValue still match tags in any case.
// ReadGroup moves to the next matching group on each call and returns false once there are no
// more. A failed GetValue leaves the output empty.
TEST(ExpertSettings, OtherFilesKeepTheirCaseWhenAsked) {
    TempDir dir;
    kvtest::WriteFileBytes(dir.file(L"languages.xml"),
                           "<LanguageList><language><name>English</name><id>1033</id></language>"
                           "<language><name>Deutsch</name><id>1031</id></language></LanguageList>");
    CXml list(dir.file(L"languages.xml").c_str(), false);
    ASSERT_TRUE(list.FindGroup(L"languagelist"));
    CString value;
    ASSERT_TRUE(list.ReadGroup(L"language", false));
    EXPECT_TRUE(list.GetValue(L"NAME", value));
    EXPECT_EQ(value, L"English");
    ASSERT_TRUE(list.ReadGroup(L"language", false));
    EXPECT_TRUE(list.GetValue(L"id", value));
    EXPECT_EQ(value, L"1031");
    EXPECT_FALSE(list.ReadGroup(L"language", false));
    EXPECT_FALSE(list.GetValue(L"missing", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_FALSE(list.FindGroup(L"kelvane"));
}

}  // namespace

namespace {
// Comments are cut out before the tags are read: what a comment holds is not read, a
// folder after one keeps its blanks, and a "-->" before any "<!--" ends the cutting.
TEST(ExpertSettings, CommentsAreCutOutWhereverTheyStand) {
    // 20000 blanks and 20000 comments check that cutting scales to many comments. The double blank
    // in "C:\My  Data" is kept, and the comment inside <folder> is removed.
    Settings many(Wrap("<!-- a -->" + std::string(20000, ' ') + "<logging><!--<file>9</file>--><file>1</file>" +
                       [] {
                           std::string s;
                           for (int i = 0; i < 20000; ++i) s += "<!--x-->";
                           return s;
                       }() +
                       "<folder>C:\\My  Data<!-- no --></folder></logging>"));
    EXPECT_EQ(many.xml.m_iLogFile, 1);
    EXPECT_EQ(std::string(CStringA(many.xml.m_strLogFolder).GetString()), "C:\\My  Data");

    // Because the "-->" comes before any "<!--", cutting ends there. The later comment stays
    // inside <logging> and that group is not read.
    Settings early(Wrap("--> <logging><!--<file>9</file>--><file>2</file></logging>"));
    EXPECT_EQ(early.xml.m_iLogFile, 0) << "the comment stays and breaks its group";
}
}  // namespace
