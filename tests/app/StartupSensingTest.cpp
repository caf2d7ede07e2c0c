// Start-up of the driver and the sensing objects: the decisions as tables, then the
// whole sequence against a scripted driver, the stand-in GPU libraries, the real
// registry profile and real regulator and scanner threads.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/StartupLog.h"
#include "app/StartupSensing.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "sensing/AmdAdl.h"
#include "sensing/CpuId.h"
#include "sensing/Gpu.h"
#include "sensing/Nvidia.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadProcess.h"

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// ---- the decisions ----

TEST(StartupSensingPieces, DriverVersionTextAndRecognition) {
    // Each row pairs a driver reply with the version text and both flags it must yield. Traced
    // through the rows: "25" gives "2.5 W7" and sets both flags. "24" gives "2.4 XP" and sets only
    // recognised. The remaining rows are not recognised; "125" still gives "12.5 XP", and "2.5"
    // gives "2..5 XP".
    struct Case {
        const wchar_t* reply;
        const wchar_t* text;
        bool recognised, w7;
    } cases[] = {
        {L"24", L"2.4 XP", true, false},
        {L"25", L"2.5 W7", true, true},
        {L"2", L"2 XP", false, false},
        {L"", L" XP", false, false},
        {L"26", L"2.6 XP", false, false},
        {L"125", L"12.5 XP", false, false},
        {L"2.5", L"2..5 XP", false, false},
    };
    for (const Case& c : cases) {
        // Both flags start at the opposite of the expected result, so a DriverVersionText that
        // never wrote them would fail the check.
        bool recognised = !c.recognised, w7 = !c.w7;
        CString text = DriverVersionText(c.reply, recognised, w7);
        // The reply is streamed as narrow text, so a failure names its row.
        EXPECT_STREQ(text.GetString(), c.text) << CStringA(c.reply).GetString();
        EXPECT_EQ(recognised, c.recognised) << CStringA(c.reply).GetString();
        EXPECT_EQ(w7, c.w7) << CStringA(c.reply).GetString();
    }
}

// The GPU rows show the sum of both vendors, at least 1 and at most 10: 2+1 gives 3, 0+0 gives 1,
// 12+0 and 40+20 give 10. An NVIDIA count of 0xFFFFFFFF also gives 10, without wrapping.
TEST(StartupSensingPieces, RegulatorCountsAndLimits) {
    struct Gpu {
        uint32_t nvidia;
        int amd, threads;
    } gpus[] = {{2, 1, 3}, {0, 0, 1}, {12, 0, 10}, {6, 6, 10}, {0, 10, 10}, {0xFFFFFFFFu, 0, 10}, {40, 20, 10}};
    for (const Gpu& g : gpus) EXPECT_EQ(GpuRegulatorCount(g.nvidia, g.amd), g.threads) << g.nvidia << "+" << g.amd;

    // The CPU rows show half the cores, with 1 as the floor and 32 as the ceiling: 7 gives 3, 16
    // gives 8, 80 gives 32, and 0, -1, 2 and 3 all give 1.
    struct Cpu {
        int cores, threads;
    } cpus[] = {{1, 1}, {0, 1}, {-1, 1}, {2, 1}, {3, 1}, {7, 3}, {16, 8}, {64, 32}, {80, 32}};
    for (const Cpu& c : cpus) EXPECT_EQ(CpuRegulatorCount(c.cores), c.threads) << c.cores;

    // GPU limits are clamped into 1..100: 0 and -5 become 1, and 150 becomes 100.
    struct Limit {
        int value, used;
    } limits[] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {150, 100}};
    for (const Limit& l : limits) EXPECT_EQ(ClampGpuLimit(l.value), l.used) << l.value;

    // The TjMax override applies only from 70 through 120 inclusive, so 69, 121, 0 and -1 are
    // refused.
    struct Tj {
        int value;
        bool used;
    } tjs[] = {{-1, false}, {69, false}, {70, true}, {95, true}, {120, true}, {121, false}, {0, false}};
    for (const Tj& t : tjs) EXPECT_EQ(TjMaxOverrideApplies(t.value), t.used) << t.value;
}

// The profile of the test program, removed again afterwards.
class ProfileTest : public ::testing::Test {
protected:
    // The registry key is set first, so the profile calls below and the removal act on the test
    // program's own profile.
    void SetUp() override {
        theApp.SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        // KV_NO_MESSAGEBOX=1 turns message boxes into start-up log lines, so no test waits on a
        // dialog.
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        // Message boxes are written to a start-up log of our own.
        std::memcpy(m_savedStartupLog, g_szStartupLogName, sizeof(m_savedStartupLog));
        std::wstring log = m_dir.file(L"startup.log");
        // At most 291 characters are copied into the global name.
        wcsncpy(g_szStartupLogName, log.c_str(), 291);
        // The recalibration reason lives on the shared application object, so it is cleared here
        // to keep an earlier test's text from reaching this one.
        theApp.m_strRecalibrateReason.Empty();
    }
    void TearDown() override {
        std::memcpy(g_szStartupLogName, m_savedStartupLog, sizeof(m_savedStartupLog));
        theApp.m_strRecalibrateReason.Empty();
        kvtest::RemoveTestProfile();
    }
    // The start-up log as text, without its mark.
    std::wstring StartupLog() const {
        // The file is read as UTF-16, and an odd trailing byte is dropped by the halving.
        std::string bytes = kvtest::ReadFileBytes(m_dir.file(L"startup.log"));
        std::wstring text(bytes.size() / 2, L'\0');
        // The guard keeps &text[0] from being taken on an empty string when the log does not exist
        // yet.
        if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * 2);
        return text;
    }
    // -99 stands for "no value stored", and the cases below use it the same way.
    int Profile(const wchar_t* section, const wchar_t* key) { return theApp.GetProfileInt(section, key, -99); }

    // The temporary folder holds this fixture's own startup.log.
    kvtest::TempDir m_dir;
    wchar_t m_savedStartupLog[292];
};

using ProcessorSignature = ProfileTest;

// Whatever is stored beforehand, the running signature 0x906EA is written afterwards. Only a
// stored value that differs and is non-zero counts as a new processor; none stored, 0 stored and
// 0x906EA stored all keep the calibration.
TEST_F(ProcessorSignature, StoredSignatureDecidesWhetherTheCalibrationStays) {
    struct Case {
        const char* name;
        int stored;  // -99: none stored
        bool newProcessor;
    } cases[] = {
        {"none stored", -99, false},
        {"zero stored", 0, false},
        {"same", 0x906EA, false},
        {"different", 0x306C3, true},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty profile and an empty reason, with a known calibration of
        // 8 cores and delta 2.
        kvtest::RemoveTestProfile();
        theApp.m_strRecalibrateReason.Empty();
        if (c.stored != -99) theApp.WriteProfileInt(L"general", L"processor_signature", c.stored);
        theApp.WriteProfileInt(L"calibration", L"cores", 8);
        theApp.WriteProfileInt(L"calibration", L"core_delta", 2);
        // The log length is taken before the call, so only this case's additions are compared
        // below.
        size_t logBefore = StartupLog().size();

        EXPECT_EQ(CheckProcessorSignature(theApp, 0x906EA), c.newProcessor) << c.name;

        EXPECT_EQ(Profile(L"general", L"processor_signature"), 0x906EA) << c.name;
        std::wstring shown = StartupLog().substr(logBefore);
        if (c.newProcessor) {
            EXPECT_STREQ(theApp.m_strRecalibrateReason.GetString(), "New processor detected, check your settings!");
            EXPECT_NE(shown.find(L"Message box: New processor detected, check your settings!"), std::wstring::npos)
                << c.name;
            // A new processor overwrites both calibration values with -1. A missing value would
            // read back as -99 instead.
            EXPECT_EQ(Profile(L"calibration", L"cores"), -1);
            EXPECT_EQ(Profile(L"calibration", L"core_delta"), -1);
        } else {
            EXPECT_TRUE(theApp.m_strRecalibrateReason.IsEmpty()) << c.name;
            EXPECT_TRUE(shown.empty()) << c.name;
            EXPECT_EQ(Profile(L"calibration", L"cores"), 8) << c.name;
            EXPECT_EQ(Profile(L"calibration", L"core_delta"), 2) << c.name;
        }
    }
}

// ---- the whole sequence ----

// A driver that answers by command: the version, the status and the core list.
class ScriptedDriver : public IDriverTransport {
public:
    // Each command is recorded as its letter plus its sub code, and the reply is chosen from them.
    // '1' answers with the version, 'R0' with the status, and '21' or 'A2' with the core list. Any
    // other command gets an empty reply.
    bool Control(const SensorCommand& command, WCHAR* reply, DWORD replyBytes, DWORD* returned) override {
        std::wstring text;
        const wchar_t letter = command.Letter(), sub = command.SubCode();
        m_sent.push_back(std::wstring(1, letter) + (sub ? std::wstring(1, sub) : L""));
        if (letter == L'1') {
            text = m_version;
        } else if (letter == L'R' && sub == L'0') {
            text = m_status;
        } else if ((letter == L'2' && sub == L'1') || (letter == L'A' && sub == L'2')) {
            // Six processors answer with numbers of their own; the rest repeat the last.
            const int n = command.Count();
            for (int i = 0; i < n; ++i) text += L"0,";
            text += L"|";
            for (int i = 0; i < n; ++i) text += std::to_wstring(i < m_processors ? i : m_processors - 1) + L";";
        }
        // At most replyBytes - 2 bytes are copied.
        std::memcpy(reply, text.c_str(), std::min<size_t>(text.size() * 2, replyBytes - 2));
        *returned = heatprobe::kReplyBytes;
        return true;
    }
    bool Sent(const wchar_t* command) const {
        for (const auto& s : m_sent)
            if (s == command) return true;
        return false;
    }
    // Version "25" is the one recognised as 2.5 W7, and status "20" is a status under which the
    // driver regulates.
    std::wstring m_version = L"25";
    std::wstring m_status = L"20";
    int m_processors = 6;
    std::vector<std::wstring> m_sent;
};

// Fails a number of tries through the real service manager (a service that is not
// installed), then opens the scripted driver.
class ScriptedOpener : public IDriverOpener {
public:
    // failures sets how many tries fail before the scripted client is handed out.
    ScriptedOpener(ScriptedDriver& driver, int failures) : m_driver(driver), m_failures(failures) {}
    CSystemDriver* Create() override {
        ++m_tries;
        // A try counts as successful once m_tries exceeds m_failures. With failures 2, tries 1 and
        // 2 build a client with no transport and try 3 wraps m_driver, so m_tries ends at 3.
        return m_tries > m_failures ? new CSystemDriver(&m_driver) : new CSystemDriver;
    }
    bool Manage(CSystemDriver* driver) override {
        if (m_tries > m_failures) return true;
        // A failing try goes through the real service manager with a service name that is not
        // installed. That produces the "OpenService failed!  Error = 1060" lines expected later.
        return ManageDriverWith(driver, L"kv_no_such_service", L"\\\\.\\KV_NO_SUCH_DEVICE\\x.log");
    }
    ScriptedDriver& m_driver;
    int m_failures;
    int m_tries = 0;
};

// Matches a stamp of the form "dd Month yyyy - hh:mm:ss " that ends exactly where the text
// searched for ends.
const std::wregex kStampAtEnd(L"[0-9]{2} [A-Za-z]+ [0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2} $");

struct Piece {
    std::wstring text;
    // true when the piece must directly follow a time stamp.
    bool stamped;
};

// kDriverTexts and kDriverTextValues are paired by index, so their orders must stay matched.
const TranslationPosition kDriverTexts[] = {TEXT_LOGGING_DRIVER_OK, TEXT_LOGGING_DRIVER_VERSION,
                                            TEXT_LOGGING_DRIVER_L01, TEXT_LOGGING_REGULATOR,
                                            TEXT_LOGGING_DRIVER_REGULATOR_NOT};
const wchar_t* const kDriverTextValues[] = {L"Driver loaded\r\n", L"Driver has version %s, version %s is needed\r\n",
                                            L"Driver not loaded\r\n", L"Driver regulates\r\n",
                                            L"Driver does not regulate\r\n"};

class SensingStartup : public ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        // The five original translation pointers are saved and replaced with heap copies of the
        // plain texts. TearDown deletes these copies and puts the originals back.
        for (int i = 0; i < 5; ++i) {
            m_savedTexts[i] = g_pszTranslation[kDriverTexts[i]];
            size_t n = wcslen(kDriverTextValues[i]) + 1;
            g_pszTranslation[kDriverTexts[i]] = new wchar_t[n];
            wcscpy(g_pszTranslation[kDriverTexts[i]], kDriverTextValues[i]);
        }
        g_strDriverLog.Empty();
        g_strDriverMessage.Empty();
        // Each start gets a fresh settings object whose log folder is the temporary folder, with
        // debug logging switched on.
        theApp.m_pSettings = new CXml;
        theApp.m_pSettings->m_strLogFolder = m_dir.path().c_str();
        theApp.m_pSettings->m_bLogDebug = true;
        // The processor this test runs on, with a calibration of six processors.
        CcpuID cpu;
        theApp.WriteProfileInt(L"general", L"processor_signature", int(cpu.m_iSignature));
        theApp.WriteProfileInt(L"calibration", L"cores", 6);
        theApp.WriteProfileInt(L"calibration", L"core_delta", 1);
        // With no wait between retries, failing tries pass at once.
        m_options.m_dwRetryWaitMs = 0;
    }
    void TearDown() override {
        // The threads are stopped before any object they may use is deleted.
        StopThreads();
        delete theApp.m_pTemperature;
        delete theApp.m_pProcessor;
        delete theApp.m_pCpuId;
        delete theApp.m_pAmdAdl;
        delete theApp.m_pNvidia;
        delete theApp.m_pGpu;
        delete theApp.m_pSystemDriver;
        delete theApp.m_pDlgLogging;
        delete theApp.m_pSettings;
        theApp.m_pTemperature = nullptr;
        theApp.m_pProcessor = nullptr;
        theApp.m_pCpuId = nullptr;
        theApp.m_pAmdAdl = nullptr;
        theApp.m_pNvidia = nullptr;
        theApp.m_pGpu = nullptr;
        theApp.m_pSystemDriver = nullptr;
        theApp.m_pDlgLogging = nullptr;
        theApp.m_pSettings = nullptr;
        // theApp is shared by every case, so its flags, counts and limits go back to their
        // starting values here.
        theApp.m_bExitThreads = false;
        theApp.m_bDriverRegulates = false;
        theApp.m_bDriverW7 = false;
        theApp.m_bGpuPositions = false;
        theApp.m_iGpuThreads = 0;
        theApp.m_iCpuThreads = 0;
        theApp.m_iGpuLimitMin = 1;
        theApp.m_iGpuLimitMax = 100;
        g_strDriverLog.Empty();
        g_strDriverMessage.Empty();
        for (int i = 0; i < 5; ++i) {
            delete[] g_pszTranslation[kDriverTexts[i]];
            g_pszTranslation[kDriverTexts[i]] = m_savedTexts[i];
        }
        SetEnvironmentVariableA("KV_STANDIN_NVAPI", nullptr);
        SetEnvironmentVariableA("KV_STANDIN_ADL", nullptr);
        // The data folder became the current directory; leave it so it can be removed.
        SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
        ProfileTest::TearDown();
    }

    // Two NVIDIA cards and one AMD card from the stand-in libraries beside the program.
    void WithStandInCards() {
        std::wstring bin = kvtest::ProgramFolder();
        // The ASSERT returns from this helper only, so the calling test goes on and fails on its
        // own checks.
        ASSERT_TRUE(kvtest::FileExists(bin + L"\\nvapi64.dll") && kvtest::FileExists(bin + L"\\atiadlxx.dll"))
            << "the stand-in GPU libraries are not built beside the test program";
        SetEnvironmentVariableA("KV_STANDIN_NVAPI", "gpu=name:GeForce GTX 1080,temp:61;gpu=name:GeForce GTX 970,temp:55");
        SetEnvironmentVariableA("KV_STANDIN_ADL", "adapter=index:3,name:Radeon RX 580,temp:65000");
    }

    bool Start(int failures) {
        // The opener exists only during the call. The options pointer is cleared afterwards, and
        // the try count is copied out before the opener is destroyed.
        ScriptedOpener opener(m_driver, failures);
        m_options.m_pOpener = &opener;
        bool accepted = StartDriverAndSensing(theApp, m_settingsLog, m_options, &m_version);
        m_options.m_pOpener = nullptr;
        m_tries = opener.m_tries;
        return accepted;
    }

    std::wstring View() const { return theApp.m_pDlgLogging->GetViewText().GetString(); }

    // Each piece follows the one before it, with or without a time stamp in front.
    void ExpectLog(const std::vector<Piece>& pieces) {
        // Each search starts where the previous piece ended, so pieces found out of order fail.
        std::wstring view = View();
        size_t at = 0;
        for (const Piece& p : pieces) {
            size_t found = view.find(p.text, at);
            ASSERT_NE(found, std::wstring::npos) << "missing or out of order: " << CStringA(p.text.c_str()).GetString()
                                                 << "\nin:\n" << CStringA(view.c_str()).GetString();
            // The stamp is looked for in at most the 40 characters before the piece. A piece found
            // at 25 uses characters 0 to 24.
            std::wstring before = view.substr(found > 40 ? found - 40 : 0, found > 40 ? 40 : found);
            EXPECT_EQ(std::regex_search(before, kStampAtEnd), p.stamped)
                << CStringA(p.text.c_str()).GetString() << " after: " << CStringA(before.c_str()).GetString();
            at = found + p.text.size();
        }
    }
    bool Logged(const wchar_t* text) const { return View().find(text) != std::wstring::npos; }

    // Regulators end on the exit flag; the scanner on its quit message.
    void StopThreads() {
        // Regulators stop on the exit flag, so it is set first and the running flags are then
        // polled until all are clear.
        theApp.m_bExitThreads = true;
        auto anyRunning = [] {
            for (auto& r : theApp.m_bCpuThreadRunning)
                if (r) return true;
            for (auto& r : theApp.m_bGpuThreadRunning)
                if (r) return true;
            return false;
        };
        EXPECT_TRUE(kvtest::WaitFor([&] { return !anyRunning(); })) << "a regulator did not end";
        // The slots are only emptied here, not deleted.
        for (auto& t : theApp.m_pThreadRegulatorCpu) t = nullptr;
        for (auto& t : theApp.m_pThreadRegulatorGpu) t = nullptr;
        if (CThreadProcess* scanner = theApp.m_pThreadProcess) {
            HANDLE h = nullptr;
            // The wait uses a SYNCHRONIZE handle of its own, taken before the quit message is
            // posted, so it does not depend on the scanner's handle staying open once the thread
            // ends.
            DuplicateHandle(GetCurrentProcess(), scanner->m_hThread, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0);
            PostThreadMessageW(scanner->m_nThreadID, UWM_THREAD_QUIT, 0, 0);
            EXPECT_EQ(WaitForSingleObject(h, kvtest::kWaitMs), WAIT_OBJECT_0) << "the scanner did not end";
            CloseHandle(h);
            theApp.m_pThreadProcess = nullptr;
        }
    }

    // Counts the regulator slots that hold a thread, for either the GPU or the CPU array.
    int StartedRegulators(bool gpu) const {
        int n = 0;
        if (gpu) {
            for (auto* t : theApp.m_pThreadRegulatorGpu) n += t != nullptr;
        } else {
            for (auto* t : theApp.m_pThreadRegulatorCpu) n += t != nullptr;
        }
        return n;
    }

    ScriptedDriver m_driver;
    SensingStartupOptions m_options;
    // This settings text is expected first in the logging view, without a stamp.
    CString m_settingsLog = L"Settings read\r\n";
    CString m_version;
    int m_tries = 0;
    wchar_t* m_savedTexts[5] = {};
};

// Statuses "20" and "9010" leave regulation to the driver, and the debug copy of the line ends in
// " (OK)". "3e7" and "1" do not, and the copy carries the raw status.
TEST_F(SensingStartup, DriverStatusDecidesWhoRegulates) {
    struct Case {
        const wchar_t* status;
        bool regulates;
        const wchar_t* line;
        const wchar_t* debug;
    } cases[] = {
        {L"20", true, L"Driver regulates\r\n", L"Driver regulates\r\n (OK)"},
        {L"9010", true, L"Driver regulates\r\n", L"Driver regulates\r\n (OK)"},
        {L"3e7", false, L"Driver does not regulate\r\n", L"Driver does not regulate\r\n (3e7)"},
        {L"1", false, L"Driver does not regulate\r\n", L"Driver does not regulate\r\n (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.status).GetString());
        WithStandInCards();
        m_driver.m_status = c.status;
        // With no failing tries the first try opens the scripted driver.
        EXPECT_TRUE(Start(0));
        EXPECT_EQ(m_tries, 1);
        EXPECT_EQ(theApp.m_bDriverRegulates, c.regulates);
        EXPECT_TRUE(theApp.m_bDriverW7);
        EXPECT_STREQ(m_version.GetString(), L"2.5 W7");
        // The settings text and the version line follow earlier text directly, while "Driver
        // loaded" and the regulation line each carry a stamp.
        ExpectLog({{L"Settings read\r\n", false},
                   {L"\r\n\r\n", false},
                   {L"Driver loaded\r\n", true},
                   {L"2.5 W7\r\n", false},
                   {c.line, true},
                   {c.debug, false}});
        EXPECT_FALSE(Logged(L"retry"));

        // The counts hold in both modes; threads run only when the driver does not regulate.
        EXPECT_EQ(theApp.m_iGpuThreads, 3);
        EXPECT_EQ(theApp.m_pTemperature->m_iCores, 6);
        EXPECT_EQ(theApp.m_iCpuThreads, 3);
        EXPECT_EQ(StartedRegulators(true), c.regulates ? 0 : 3);
        EXPECT_EQ(StartedRegulators(false), c.regulates ? 0 : 3);
        // Each started GPU regulator carries the index of its own slot.
        for (int i = 0; i < 10; ++i) {
            if (theApp.m_pThreadRegulatorGpu[i]) {
                EXPECT_EQ(theApp.m_pThreadRegulatorGpu[i]->m_iRegulatorIndex, i);
            }
        }
        EXPECT_NE(theApp.m_pThreadProcess, nullptr);
        // A clean application object for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(SensingStartup, DriverOpensOnTheThirdTryAfterTwoLoggedRetries) {
    WithStandInCards();
    // Version "24" is recognised but is not W7, which gives "2.4 XP".
    m_driver.m_version = L"24";
    // The limits 0 and 150 are clamped to 1 and 100. Only the first device position is set, and -1
    // marks the others unused.
    theApp.m_pSettings->m_iGpuPercentageMin = 0;
    theApp.m_pSettings->m_iGpuPercentageMax = 150;
    int positions[8] = {1, 0, -1, -1, -1, -1, -1, -1};
    std::memcpy(theApp.m_pSettings->m_iDevicePosition, positions, sizeof(positions));
    // 95 lies within 70..120, so the override sets TjMax.
    theApp.WriteProfileInt(L"settings", L"tjunctionoverride", 95);

    // Two failing tries log two retry lines, the second marked "(2)", and then two service
    // failures before the third try opens.
    EXPECT_TRUE(Start(2));

    EXPECT_EQ(m_tries, 3);
    ASSERT_NE(theApp.m_pSystemDriver, nullptr);
    EXPECT_TRUE(theApp.m_pSystemDriver->m_bUsable);
    EXPECT_FALSE(theApp.m_bDriverW7);
    EXPECT_STREQ(m_version.GetString(), L"2.4 XP");
    const std::wstring failed =
        L"OpenService failed!  Error = 1060 (start driver)\r\nUnable to start driver. (is the driver installed?) \r\n";
    ExpectLog({{L"Settings read\r\n", false},
               {L"Driver not loaded (yet?), retry in 10 seconds\r\n", true},
               {L"Driver not loaded (yet?), retry in 10 seconds. (2)\r\n", true},
               {failed + failed, true},
               {L"Driver loaded\r\n", true},
               {L"2.4 XP\r\n", false}});

    EXPECT_EQ(theApp.m_iGpuLimitMin, 1);
    EXPECT_EQ(theApp.m_iGpuLimitMax, 100);
    EXPECT_TRUE(theApp.m_bGpuPositions);
    EXPECT_EQ(theApp.m_pGpu->m_iGpuPosition[0], 1);
    EXPECT_EQ(theApp.m_pNvidia->m_iPhysicalGpuCount, 2u);
    EXPECT_EQ(theApp.m_pAmdAdl->m_iPositionCount, 1);
    EXPECT_EQ(theApp.m_pTemperature->m_iTjMax, 95);
    EXPECT_TRUE(theApp.m_pTemperature->m_bTjMaxOverride);
    EXPECT_TRUE(theApp.m_strRecalibrateReason.IsEmpty());
}

TEST_F(SensingStartup, WithoutDriverOrCardsTheProgramRunsOnWithItsOwnRegulators) {
    // All three tries fail, and StartDriverAndSensing reports false. The empty command list shows
    // the scripted driver was never reached.
    EXPECT_FALSE(Start(3));

    EXPECT_EQ(m_tries, 3);
    // The client of the last try stays, unusable.
    ASSERT_NE(theApp.m_pSystemDriver, nullptr);
    EXPECT_FALSE(theApp.m_pSystemDriver->m_bUsable);
    ExpectLog({{L"Driver not loaded (yet?), retry in 10 seconds\r\n", true},
               {L"Driver not loaded (yet?), retry in 10 seconds. (2)\r\n", true},
               {L"OpenService failed!  Error = 1060 (start driver)\r\n", true},
               {L"Unable to start driver. (is the driver installed?) \r\n", false},
               {L"Driver not loaded\r\n", true}});
    EXPECT_FALSE(Logged(L"Driver loaded"));
    EXPECT_TRUE(m_driver.m_sent.empty());
    EXPECT_FALSE(theApp.m_bDriverRegulates);

    // With no cards and no cores, both counts fall to their floor of 1, and both regulators run
    // because the driver does not regulate.
    EXPECT_EQ(theApp.m_iGpuThreads, 1);
    EXPECT_EQ(theApp.m_pTemperature->m_iCores, 0);
    EXPECT_EQ(theApp.m_iCpuThreads, 1);
    EXPECT_EQ(StartedRegulators(true), 1);
    EXPECT_EQ(StartedRegulators(false), 1);
}

TEST_F(SensingStartup, UnknownDriverVersionTurnsTheClientOff) {
    // Reply "3" is not recognised, so the text is "3 XP" and the start is refused.
    m_driver.m_version = L"3";

    EXPECT_FALSE(Start(0));

    EXPECT_FALSE(theApp.m_pSystemDriver->m_bUsable);
    EXPECT_STREQ(m_version.GetString(), L"3 XP");
    ExpectLog({{L"Driver loaded\r\n", true},
               {L"3 XP\r\n", false},
               {L"Driver has version 3 XP, version 2.5 is needed\r\n", false},
               {L"Driver does not regulate\r\n", true},
               {L"Driver does not regulate\r\n (status)", false}});
    EXPECT_NE(StartupLog().find(L"Message box: Driver has version 3 XP, version 2.5 is needed"), std::wstring::npos);
    // After the version nothing reaches the driver: no status, no core list.
    EXPECT_EQ(m_driver.m_sent, std::vector<std::wstring>{L"1"});
    EXPECT_FALSE(theApp.m_bDriverRegulates);
    // Every CPU regulator slot that was counted is started.
    EXPECT_EQ(StartedRegulators(false), theApp.m_iCpuThreads);
}

TEST_F(SensingStartup, NewProcessorLeavesTheStoreWithoutCalibration) {
    // Stored signature 1 differs from the running processor, so the calibration is removed.
    theApp.WriteProfileInt(L"general", L"processor_signature", 1);

    Start(0);

    EXPECT_STREQ(theApp.m_strRecalibrateReason.GetString(), "New processor detected, check your settings!");
    EXPECT_FALSE(theApp.m_pTemperature->m_bCalibrationValid);
    // 16 cores give 8 CPU regulators by the halving rule, and with no cards there is 1 GPU
    // regulator.
    EXPECT_EQ(theApp.m_pTemperature->m_iCores, 16);
    EXPECT_EQ(theApp.m_iCpuThreads, 8);
    EXPECT_EQ(theApp.m_iGpuThreads, 1);
}

TEST_F(SensingStartup, SecondInstanceAsksTheDriverNothingAndItsThreadsEndAtOnce) {
    // The exit flag is already set when the start begins.
    theApp.m_bExitThreads = true;

    EXPECT_FALSE(Start(3));

    // The retry lines are still logged, but neither "Driver not loaded" nor the service failure
    // appears.
    EXPECT_TRUE(Logged(L"retry in 10 seconds. (2)\r\n"));
    EXPECT_FALSE(Logged(L"Driver not loaded\r\n"));
    EXPECT_FALSE(Logged(L"OpenService"));
    EXPECT_NE(theApp.m_pTemperature, nullptr);
    EXPECT_NE(theApp.m_pGpu, nullptr);
    EXPECT_EQ(StartedRegulators(true), 1);
    // Both regulators started but stop on their own, because the exit flag was set before they
    // ran.
    EXPECT_TRUE(kvtest::WaitFor([] { return !theApp.m_bGpuThreadRunning[0] && !theApp.m_bCpuThreadRunning[0]; }))
        << "GPU regulator running: " << theApp.m_bGpuThreadRunning[0] << ", CPU: " << theApp.m_bCpuThreadRunning[0];
}

}  // namespace
