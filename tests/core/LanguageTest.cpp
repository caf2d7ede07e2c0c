// Language choice and the language file loader, run on real files in a temp folder.
#include <gtest/gtest.h>

#include "core/MultiLanguage.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace {

// Returns an empty string when KV_SOURCE_DIR is unset, and the fixture paths built from it then
// start at a bare backslash.
std::wstring SourceDir() {
    wchar_t buf[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KV_SOURCE_DIR", buf, MAX_PATH) == 0) return L"";
    std::wstring s = buf;
    // ctest hands the Unix path; Wine maps it under drive Z.
    if (!s.empty() && s[0] == L'/') {
        for (auto& c : s) if (c == L'/') c = L'\\';
        s = L"Z:" + s;
    }
    return s;
}

// Takes the raw bytes as UTF-16 code units in memory order, two bytes each. An odd last byte is
// dropped (5 bytes give 2 units), and a byte-order mark is kept.
std::wstring Utf16(const std::string& bytes) {
    std::wstring w(bytes.size() / 2, L'\0');
    memcpy(&w[0], bytes.data(), w.size() * 2);
    return w;
}

// The inverse of Utf16: each code unit becomes its two bytes in memory order, so L"ab" gives 4
// bytes.
std::string Bytes(const std::wstring& w) { return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2); }

// The shipped English file as text (without its byte-order mark).
std::wstring ShippedEnglish() {
    std::wstring w = Utf16(kvtest::ReadFileBytes(SourceDir() + L"\\lang\\Kelvane_ENU.kvlang"));
    // The mark is stripped so that Replaced works on plain text, and so that WriteLangText, which
    // adds its own mark, does not write a second one.
    if (!w.empty() && w[0] == 0xFEFF) w.erase(0, 1);
    return w;
}

std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
    // Only the first occurrence is replaced. A missing needle records a non-fatal failure and
    // returns the text unchanged, so the test still runs its own checks.
    size_t p = text.find(from);
    EXPECT_NE(p, std::wstring::npos) << "fixture edit not found";
    if (p != std::wstring::npos) text.replace(p, from.size(), to);
    return text;
}

// A program folder with lang\Kelvane_ENU.kvlang, the loader and its candidate list.
class LanguageLoad : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        CreateDirectoryW(m_dir.file(L"lang").c_str(), nullptr);
        // The global app gets a fresh candidate list that points at the temp folder.
        // AddLanguage(1033) makes English the only language tried (it is listed twice, as the
        // candidate tests show), so the loader looks for lang\Kelvane_ENU.kvlang.
        theApp.m_pMultiLanguage = new CMultiLanguage;
        theApp.m_pMultiLanguage->SetProgramFolder(m_dir.path().c_str());
        theApp.m_pMultiLanguage->AddLanguage(1033);
    }
    void TearDown() override {
        // The loader is deleted first because deleting it empties the global text table (see the
        // first test), so no strings carry into the next test. The app's candidate list is then
        // reset to null.
        delete m_pTranslation;
        delete theApp.m_pMultiLanguage;
        theApp.m_pMultiLanguage = nullptr;
    }
    std::wstring LangFile() const { return m_dir.file(L"lang\\Kelvane_ENU.kvlang"); }
    std::wstring ReportFile() const { return m_dir.file(L"lang\\Kelvane_ENU_error.txt"); }
    void WriteLang(const std::string& bytes) { ASSERT_TRUE(kvtest::WriteFileBytes(LangFile(), bytes)); }
    // FF FE is the UTF-16LE byte-order mark, written ahead of the text bytes.
    void WriteLangText(const std::wstring& text) { WriteLang("\xFF\xFE" + Bytes(text)); }

    // Open and read as start-up does; the loader stays alive for the checks.
    bool Load() {
        // Each call allocates a new loader without deleting the previous one, so a caller that
        // loads twice deletes it first, as the fault loop does. A failed open returns before
        // reading; after a read, Close runs whether the read passed or failed.
        m_pTranslation = new CTranslation;
        if (!m_pTranslation->OpenLanguage(m_log)) return false;
        bool ok = m_pTranslation->ReadLanguageFile(m_log);
        m_pTranslation->Close();
        return ok;
    }
    // The report is UTF-16LE with no mark, so its bytes are taken as text unchanged.
    std::wstring Report() const { return Utf16(kvtest::ReadFileBytes(ReportFile())); }

    kvtest::TempDir m_dir;
    CTranslation* m_pTranslation = nullptr;
    CString m_log;
};

TEST_F(LanguageLoad, ShippedEnglishFileFillsEveryPosition) {
    WriteLangText(ShippedEnglish());
    // The log is printed only on failure, to show why the load stopped.
    ASSERT_TRUE(Load()) << m_log.GetString();
    for (int i = 0; i < TEXT_COUNT; ++i) ASSERT_NE(g_pszTranslation[i], nullptr) << "position " << i;
    EXPECT_STREQ(g_pszTranslation[TEXT_DIALOG_LOGGING_TITLE], L"Logging");
    EXPECT_STREQ(g_pszTranslation[TEXT_DIALOG_LOGGING_E_MAIL], L"Send E-Mail");
    EXPECT_STREQ(g_pszTranslation[TEXT_DLG_RULES_TEXT_BOX_REBOOT], L"reboot");
    // Escapes decode: a line break written as \r\n, "<" written as %3C.
    EXPECT_STREQ(g_pszTranslation[TEXT_LOGGING_DRIVER_OK], L"Driver loaded\r\n");
    EXPECT_NE(wcsstr(g_pszTranslation[TEXT_DLG_RULES_TEXT_ONLY_MORE], L"With < only"), nullptr);
    EXPECT_EQ(m_pTranslation->m_iLanguageId, 1033);
    // A successful load writes no error report beside the file.
    EXPECT_FALSE(kvtest::FileExists(ReportFile()));
    // A shipped format text works as the format it is declared to be.
    CString line;
    // With 8 and 4, the two integer conversions produce the expected line, so the shipped text
    // works as a format and not only as text that looks like one.
    line.Format(g_pszTranslation[TEXT_LOGGING_PROCESSOR_CORES], 8, 4);
    EXPECT_EQ(line, L"Processor cores: 8, cores per regulator group: 4\r\n");
    // Deleting the loader empties the table again.
    delete m_pTranslation;
    m_pTranslation = nullptr;
    EXPECT_EQ(g_pszTranslation[0], nullptr);
    // TranslatedText gives an empty string, not null, for a position the table leaves empty.
    EXPECT_STREQ(TranslatedText(0), L"");
}

TEST_F(LanguageLoad, NamesMatchWithoutCaseAndTextsKeepTheirOwn) {
    std::wstring text = ShippedEnglish();
    // The group name is given in a different case from the shipped file, yet the group is still
    // found.
    text = Replaced(text, L"<GroupDialogPrograms>", L"<GROUPDIALOGPROGRAMS>");
    // The closing tag is upper case and the opening tag mixed case; only the value's letters keep
    // their own case in the result.
    text = Replaced(text, L"<Title>Programs</Title>", L"<tItLe> Pro\r\n\tGRAMS%20x\\q</TITLE>");
    WriteLangText(text);
    ASSERT_TRUE(Load()) << m_log.GetString();
    // Real line breaks and tabs vanish, blanks stay, unknown escapes stay as they are.
    EXPECT_STREQ(g_pszTranslation[TEXT_DIALOG_PROGRAMS_TITLE], L" ProGRAMS x\\q");
}

TEST_F(LanguageLoad, ExtraGroupsAndKeysAreIgnoredAndEscapedEndTagCutsText) {
    std::wstring text = ShippedEnglish();
    // Trace: the unknown key before Title is skipped. %3C stands for "<", so the value reads
    // "Log</ging"; the text ends at that escaped "</", leaving "Log".
    text = Replaced(text, L"<Title>Logging</Title>", L"<Unknown>x</Unknown><Title>Log%3C/ging</Title>");
    // A group the loader does not know, placed after the last known one, is ignored and does not
    // fail the load.
    text += L"<GroupNobodyKnows><Title>?</Title></GroupNobodyKnows>";
    WriteLangText(text);
    ASSERT_TRUE(Load()) << m_log.GetString();
    EXPECT_STREQ(g_pszTranslation[TEXT_DIALOG_LOGGING_TITLE], L"Log");
}

TEST_F(LanguageLoad, EmptyEntryIsValid) {
    // An empty value yields a non-null empty string, unlike a missing key, which fails the load.
    WriteLangText(Replaced(ShippedEnglish(), L"<Title>Logging</Title>", L"<Title></Title>"));
    ASSERT_TRUE(Load());
    ASSERT_NE(g_pszTranslation[TEXT_DIALOG_LOGGING_TITLE], nullptr);
    EXPECT_STREQ(g_pszTranslation[TEXT_DIALOG_LOGGING_TITLE], L"");
}

// Every fault: false, the report beside the file (UTF-16LE, no mark), the log's message.
struct FaultCase {
    // what labels the trace, make builds the file's bytes when the case runs, and reportLine must
    // appear somewhere in the report.
    const char* what;
    std::string (*make)();
    const wchar_t* reportLine;
};

std::string Fixture(const wchar_t* name) {
    // Fixture files are read as raw bytes, in whatever encoding they hold.
    return kvtest::ReadFileBytes(SourceDir() + L"\\tests\\core\\fixtures\\" + name);
}
std::string WithMark(const std::wstring& t) { return "\xFF\xFE" + Bytes(t); }

// In "not found" lines, group names appear in lower case, while the missing-key line keeps the
// file's case. The format cases give only the start of their line, so the rest of that message is
// not checked.
const FaultCase kFaults[] = {
    {"empty file", [] { return Fixture(L"empty.kvlang"); }, L"Group begin not found: <groupdialogprograms>\r\n"},
    {"8-bit encoding", [] { return Fixture(L"eightbit.kvlang"); }, L"Group begin not found: <buttons>\r\n"},
    {"only one group", [] { return Fixture(L"small_utf16.kvlang"); }, L"Group begin not found: <groupdialogboinc>\r\n"},
    {"missing key",
     [] { return WithMark(Replaced(ShippedEnglish(), L"<10Minutes>10 minutes</10Minutes>", L"")); },
     L"Group: <GroupDialogGraph> string header in pos 39, <10Minutes> not found\r\n"},
    {"key only in a second copy of its group",
     [] {
         // The key is removed from its group and placed in a second copy of the group at the end.
         // The report matches the plain missing-key case, so only the first copy of the group is
         // searched.
         std::wstring t = Replaced(ShippedEnglish(), L"<10Minutes>10 minutes</10Minutes>", L"");
         return WithMark(t + L"<GroupDialogGraph><10Minutes>x</10Minutes></GroupDialogGraph>");
     },
     L"Group: <GroupDialogGraph> string header in pos 39, <10Minutes> not found\r\n"},
    {"missing group end", [] { return WithMark(Replaced(ShippedEnglish(), L"</Buttons>", L"")); },
     L"Group end not found: </buttons>\r\n"},
    {"cut off", [] { std::wstring t = ShippedEnglish(); return WithMark(t.substr(0, t.size() / 2)); },
     L"Group begin not found: <groupdlgrulestext>\r\n"},
    {"text instead of number",
     [] { return WithMark(Replaced(ShippedEnglish(), L"Processor cores: %d, ", L"Processor cores: %s, ")); },
     L"String on position 163 for <processorcores>"},
    {"one value too many",
     [] { return WithMark(Replaced(ShippedEnglish(), L"Matching tasks: %d", L"Matching tasks: %d of %d")); },
     L"String on position 215 for <matching>"},
    {"8-bit text where wide is passed",
     [] { return WithMark(Replaced(ShippedEnglish(), L"Brand: %s", L"Brand: %S")); },
     L"String on position 189 for <cpubrand>"},
    {"write conversion",
     [] { return WithMark(Replaced(ShippedEnglish(), L"Current version: %s", L"Current version: %s%n")); },
     L"String on position 228 for <cversion>"},
};

TEST_F(LanguageLoad, FaultyFilesAreReportedBesideTheFile) {
    for (const auto& c : kFaults) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh loader, an empty log and no report, so every check sees
        // only what this case produced.
        delete m_pTranslation;
        m_pTranslation = nullptr;
        m_log.Empty();
        DeleteFileW(ReportFile().c_str());
        WriteLang(c.make());
        EXPECT_FALSE(Load());
        std::wstring report = Report();
        ASSERT_FALSE(report.empty());
        // The report's first line names the file that was opened.
        EXPECT_EQ(report.find(L"Open file:" + LangFile() + L"\r\n"), 0u);
        EXPECT_NE(report.find(c.reportLine), std::wstring::npos) << CString(report.c_str()).GetString();
        // The log ends a failure with two lines: the fatal error naming the file, and a pointer to
        // the report beside it.
        std::wstring expectLog = L"Fatal error in language file: " + LangFile() + L"\r\nLook in " + ReportFile() +
                                 L" for more details\r\n";
        EXPECT_NE(std::wstring(m_log.GetString()).find(expectLog), std::wstring::npos) << m_log.GetString();
        // The file is closed again after a failed read.
        EXPECT_FALSE(m_pTranslation->m_bOpen);
    }
}

TEST_F(LanguageLoad, FormatMismatchLeavesThePositionEmpty) {
    WriteLangText(Replaced(ShippedEnglish(), L"Processor cores: %d, ", L"Processor cores: %s, "));
    EXPECT_FALSE(Load());
    // A text that fails its format check is not stored, so its position stays null.
    EXPECT_EQ(g_pszTranslation[TEXT_LOGGING_PROCESSOR_CORES], nullptr);
}

TEST_F(LanguageLoad, MissingFileNamesEveryPathTried) {
    // No language file is written, so the only candidate fails to open.
    EXPECT_FALSE(Load());
    std::wstring log = m_log.GetString();
    std::wstring tried = L"GetLanguageFile, unable to open: " + LangFile() + L"\r\n";
    EXPECT_NE(log.find(tried), std::wstring::npos) << log;
    // After the paths that were tried comes a final line with an empty file name, since no file
    // was found.
    EXPECT_NE(log.find(L"Unable to open: \r\n"), std::wstring::npos) << log;
    // Nothing was opened, so no report is written.
    EXPECT_FALSE(kvtest::FileExists(ReportFile()));
}

TEST(FormatConversions, ClassifiesWhatACallMustPass) {
    // Classes: d for integer and character conversions, f for floating point, s for wide strings
    // (%s, %ls, %ws) and S for 8-bit strings (%S, %hs). %% adds nothing.
    struct Row {
        const wchar_t* text;
        bool ok;
        const char* conversions;
    } rows[] = {
        {L"plain", true, ""},
        {L"100%% sure", true, ""},
        {L"%d %i %u %x %X %c %5d %-3d %hd %ld", true, "dddddddddd"},
        {L"%.1f %e %g %10.3f", true, "ffff"},
        {L"%s %ls %ws", true, "sss"},
        {L"%S %hs", true, "SS"},
        {L"%I32d", true, "d"},
        {L"%I64d", false, ""},
        {L"%lld", false, ""},
        {L"%Lf", false, ""},
        {L"%*d", false, ""},
        {L"%.*f", false, ""},
        {L"%n", false, ""},
        {L"%p", false, ""},
        {L"ends in %", false, ""},
        {L"%y", false, ""},
    };
    for (const auto& r : rows) {
        std::string got;
        bool ok = ParseFormatConversions(r.text, got);
        // For a rejected text, got is not compared, whatever it holds.
        EXPECT_EQ(ok, r.ok) << CStringA(r.text).GetString();
        if (ok) {
            EXPECT_EQ(got, r.conversions) << CStringA(r.text).GetString();
        }
    }
}

TEST(LanguageCandidates, AddLanguageAppendsTheLocaleAndItsPrimaryLanguage) {
    CMultiLanguage m;
    // The return value is the id that was added. 2067 is 0x0813 and 1043 is 0x0413: the entry
    // added after it keeps the low byte 0x13 and has sublanguage 1.
    EXPECT_EQ(m.AddLanguage(2067), 2067);
    ASSERT_EQ(m.m_iCount, 2);
    EXPECT_EQ(m.m_iLcid[0], 2067);
    EXPECT_EQ(m.m_iLcid[1], 1043);
    // 1033 twice (itself and its primary language); a repeat of the id adds nothing.
    EXPECT_EQ(m.AddLanguage(1033), 1033);
    EXPECT_EQ(m.AddLanguage(1033), 1033);
    EXPECT_EQ(m.m_iCount, 4);
    EXPECT_EQ(m.m_iLcid[2], 1033);
    EXPECT_EQ(m.m_iLcid[3], 1033);
}

TEST(LanguageCandidates, ListStopsAtTen) {
    CMultiLanguage m;
    const WORD ids[] = {1031, 1036, 1040, 1043};  // eight entries
    for (WORD id : ids) EXPECT_EQ(m.AddLanguage(id), id);
    EXPECT_EQ(m.AddLanguage(1053), 1053);  // ninth and tenth
    EXPECT_EQ(m.m_iCount, 10);
    // A return of 0 means the id was refused, and the list stays as it was.
    EXPECT_EQ(m.AddLanguage(1049), 0);  // full before
    EXPECT_EQ(m.m_iCount, 10);
}

TEST(LanguageCandidates, FindsTheFirstCandidateWhoseFileOpens) {
    kvtest::TempDir dir;
    CreateDirectoryW(dir.file(L"lang").c_str(), nullptr);
    CString nld = LanguageAbbreviation(1043);
    ASSERT_FALSE(nld.IsEmpty());
    std::wstring dutch = dir.file(L"lang\\Kelvane_" + std::wstring(nld.GetString()) + L".kvlang");
    // Only the Dutch file exists. One byte is enough, since the check only needs the file to open.
    ASSERT_TRUE(kvtest::WriteFileBytes(dutch, "x"));

    CMultiLanguage m;
    m.SetProgramFolder(dir.path().c_str());
    m.AddLanguage(2067);
    m.AddLanguage(1033);
    CString log;
    int lcid = 0;
    // The candidates run 2067, 1043, 1033, 1033. The first has no file and is logged; the second
    // opens, so the search stops there and the log holds one line.
    EXPECT_EQ(std::wstring(m.FindLangFile(0, lcid, log).GetString()), dutch);
    EXPECT_EQ(lcid, 1043);
    std::wstring belgian = L"GetLanguageFile, unable to open: " +
                           dir.file(L"lang\\Kelvane_" + std::wstring(LanguageAbbreviation(2067).GetString()) +
                                    L".kvlang") + L"\r\n";
    EXPECT_EQ(std::wstring(log.GetString()), belgian);

    // Forced: the list becomes that one id; nothing found leaves lcid at it.
    log.Empty();
    EXPECT_TRUE(m.FindLangFile(1033, lcid, log).IsEmpty());
    EXPECT_EQ(m.m_iCount, 1);
    EXPECT_EQ(lcid, 1033);
    // The log names the English file that was tried and not found.
    EXPECT_NE(std::wstring(log.GetString()).find(L"Kelvane_ENU.kvlang"), std::wstring::npos);
}

}  // namespace
