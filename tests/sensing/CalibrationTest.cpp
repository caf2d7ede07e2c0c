// The core-layout calibration over a scripted driver: the layout it stores, how series
// that disagree or in which no processor answered start it over, its progress window,
// its log lines and its load threads.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Calibration.h"
#include "sensing/CpuId.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "tests/sensing/ScriptedDriver.h"
#include "tests/common/TestSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::CFakeClock;
using kvtest::CoreReply;
using kvtest::CScriptedDriver;
using kvtest::CZeroCpu;

// Sample patterns whose shortest run of equal neighbours is 2, 3 and 1.
const std::vector<int> kRunsOf2 = {50, 50, 52, 52, 54, 54, 56, 56};
const std::vector<int> kRunsOf3 = {50, 50, 50, 52, 52, 52, 54, 54};
const std::vector<int> kRunsOf1 = {50, 51, 52, 53, 54, 55, 56, 57};

struct Logged {
    std::string source, text;
    LPARAM kind;
};

// Takes UWM_LOG_LINE as the Logging page does, copying the texts during the send.
class CLogRecorder : public CWnd, public ICalibrationSurroundings {
public:
    bool Create() { return CreateEx(0, nullptr, L"log", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg != UWM_LOG_LINE) return CWnd::WindowProc(msg, w, l);
        const LogLine* line = reinterpret_cast<const LogLine*>(w);
        m_lines.push_back({line->source, line->text, l});
        return 0;
    }
    HWND LogWindow() override { return m_hWnd; }
    bool MainWindowVisible() override { return m_bMainVisible; }
    // The readings are scripted: the load threads need not warm the machine.
    bool LoadThreadsCompute() override { return false; }

    bool Has(const std::string& source, const std::string& text, LPARAM kind) const {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const Logged& l) {
            return l.source == source && l.text == text && l.kind == kind;
        });
    }
    std::vector<Logged> m_lines;
    bool m_bMainVisible = false;
};

class Calibration : public testing::Test {
protected:
    void SetUp() override {
        theApp.SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        m_cpu.m_iVendor = 1;
        m_cpu.m_iFamily = 6;
        m_cpu.m_iModel = 0x17;
        ASSERT_TRUE(m_log.Create());
        m_savedCoresText = g_pszTranslation[TEXT_LOGGING_PROCESSOR_CORES];
        g_pszTranslation[TEXT_LOGGING_PROCESSOR_CORES] = m_coresText;
    }
    void TearDown() override {
        m_run.reset();
        g_pszTranslation[TEXT_LOGGING_PROCESSOR_CORES] = m_savedCoresText;
        theApp.m_strRecalibrateReason.Empty();
        theApp.m_strCalibrationError.Empty();
        theApp.m_bExitThreads = false;
        kvtest::RemoveTestProfile();
    }
    // A store whose stored layout is refused, on `found` answering processors.
    void MakeStore(int found, const std::vector<int>& degrees) {
        m_driver.Reply("21", CoreReply(found, degrees));
        m_driver.Reply("23", L"");
        TemperatureSurroundings s;
        s.m_pDriver = &m_client;
        s.m_pCpuId = &m_cpu;
        s.m_pProcessor = &m_processor;
        m_store = std::make_unique<CTemperature>(s);
        ASSERT_FALSE(m_store->m_bCalibrationValid);
    }
    void Start() { m_run = std::make_unique<CCalibrate>(m_store.get(), &m_log); }
    // One series of 60 samples with this pattern; the driver's processor count stays.
    void Series(int found, const std::vector<int>& degrees, int samples = 60) {
        m_driver.Reply("21", CoreReply(found, degrees));
        for (int i = 0; i < samples; ++i) m_run->Step();
    }
    int Profile(const wchar_t* key) { return theApp.GetProfileInt(L"calibration", key, -99); }

    CZeroCpu m_zero;
    CcpuID m_cpu{m_zero};
    CProcessor m_processor{L"", 0, 0, 0};
    CScriptedDriver m_driver;
    CSystemDriver m_client{&m_driver};
    std::unique_ptr<CTemperature> m_store;
    CLogRecorder m_log;
    std::unique_ptr<CCalibrate> m_run;
    wchar_t m_coresText[40] = L"%d processors, %d cores";
    wchar_t* m_savedCoresText = nullptr;
};

}  // namespace

TEST_F(Calibration, SevenAgreeingSeriesStoreTheLayout) {
    struct {
        int found;
        std::vector<int> degrees;
        int cores, step;
        const char* shown;
    } cases[] = {
        {8, kRunsOf2, 8, 2, "8 processors, 4 cores"},
        {6, {50, 50, 50, 50, 52, 52}, 6, 3, "6 processors, 1 cores"},  // 6 is no multiple of 4
        {16, {50}, 16, 16, "16 processors, 1 cores"},  // no change at all: the whole count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        m_log.m_lines.clear();
        MakeStore(c.found, c.degrees);
        Start();
        for (int s = 0; s < 6; ++s) Series(c.found, c.degrees);
        Series(c.found, c.degrees, 59);
        EXPECT_FALSE(m_run->m_bDone);
        EXPECT_EQ(Profile(L"cores"), -99);
        m_run->Step();
        ASSERT_TRUE(m_run->m_bDone);
        EXPECT_EQ(m_run->m_pProgress, nullptr);
        EXPECT_EQ(m_store->m_iCores, c.cores);
        EXPECT_EQ(m_store->m_iCoreStep, c.step);
        EXPECT_EQ(Profile(L"cores"), c.cores);
        EXPECT_EQ(Profile(L"core_delta"), c.step);
        char line[64];
        snprintf(line, sizeof line, "Cores using: %d, Core step %d", c.cores, c.step);
        EXPECT_TRUE(m_log.Has("Calibration", line, LOG_LINE_FILE_ONLY));
        EXPECT_TRUE(m_log.Has("", c.shown, LOG_LINE_NORMAL));
        m_run.reset();
        kvtest::RemoveTestProfile();
    }
}

TEST_F(Calibration, DisagreeingSeriesStartOverAndTheSeventhIsNotCompared) {
    MakeStore(8, kRunsOf2);
    theApp.m_strCalibrationError.Empty();
    Start();
    EXPECT_EQ(m_log.m_lines[1].text, "");  // no cause at all
    Series(8, kRunsOf2);
    Series(8, kRunsOf2);
    Series(8, kRunsOf1);
    EXPECT_EQ(m_run->m_iSeriesCount, 3);
    // The 1 is found only when the fourth series completes.
    Series(8, kRunsOf2);
    EXPECT_EQ(m_run->m_iSeriesCount, 0);
    EXPECT_TRUE(m_log.Has("Calibration", "\r\nReset.", LOG_LINE_FILE_ONLY));

    for (int s = 0; s < 6; ++s) Series(8, kRunsOf2);
    EXPECT_EQ(m_run->m_iSeriesCount, 6);
    Series(8, kRunsOf3);
    ASSERT_TRUE(m_run->m_bDone);
    EXPECT_EQ(m_run->m_iSeriesResult[6], 3);
    EXPECT_EQ(Profile(L"core_delta"), 2);
}

TEST_F(Calibration, SeriesWithoutAnswersStartOverInsteadOfDividingByZero) {
    MakeStore(8, kRunsOf2);
    Start();
    Series(8, kRunsOf2);
    EXPECT_EQ(m_run->m_iSeriesCount, 1);

    // The driver stops answering for a whole series: no processor is found, the series
    // yields 0 and must not become a layout.
    m_driver.Refuse("21");
    for (int i = 0; i < 60; ++i) m_run->Step();
    EXPECT_EQ(m_store->m_iCores, 0);
    EXPECT_EQ(m_run->m_iSeriesResult[1], 0);
    EXPECT_EQ(m_run->m_iSeriesCount, 0);
    EXPECT_FALSE(m_run->m_bDone);
    EXPECT_EQ(Profile(L"cores"), -99);

    // Answers again: seven agreeing series finish as usual.
    for (int s = 0; s < 7; ++s) Series(8, kRunsOf2);
    ASSERT_TRUE(m_run->m_bDone);
    EXPECT_EQ(Profile(L"cores"), 8);
    EXPECT_EQ(Profile(L"core_delta"), 2);
}

TEST_F(Calibration, ProgressCauseLogAndLoadThreads) {
    theApp.m_strCalibrationError = "Cores found:8 != cores:-1";
    theApp.m_strRecalibrateReason = "New processor detected, check your settings!";
    MakeStore(8, kRunsOf2);
    m_log.m_bMainVisible = true;
    Start();
    ASSERT_GE(m_log.m_lines.size(), 2u);
    EXPECT_EQ(m_log.m_lines[0].text, "Start");
    EXPECT_EQ(m_log.m_lines[0].kind, LOG_LINE_FILE_ONLY);
    EXPECT_EQ(m_log.m_lines[1].source, "Calibration cause");
    EXPECT_EQ(m_log.m_lines[1].text, "New processor detected, check your settings!");
    EXPECT_TRUE(theApp.m_strRecalibrateReason.IsEmpty());
    EXPECT_TRUE(theApp.m_strCalibrationError.IsEmpty());
    ASSERT_EQ(m_run->m_LoadThreads.size(), 32u);
    // Opened while they run: a load thread ends only when told to quit.
    std::vector<HANDLE> threads;
    std::vector<DWORD> threadIds;
    kvtest::AtExit closeThreads([&] {
        for (HANDLE h : threads) CloseHandle(h);
    });
    for (CThreadCallibrate* t : m_run->m_LoadThreads) {
        EXPECT_FALSE(t->m_bCompute) << "a load thread of this test burns processor time";
        threadIds.push_back(t->m_nThreadID);
        threads.push_back(OpenThread(SYNCHRONIZE, FALSE, t->m_nThreadID));
        ASSERT_NE(threads.back(), nullptr) << "load thread " << t->m_nThreadID << " ended before its quit";
    }

    ASSERT_NE(m_run->m_pProgress, nullptr);
    CDlgProgress& progress = *m_run->m_pProgress;
    EXPECT_FALSE(progress.IsWindowVisible());
    Series(8, kRunsOf2);
    Series(8, kRunsOf2);
    Series(8, kRunsOf2, 15);
    MSG msg;
    while (PeekMessageW(&msg, progress.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(progress.IsWindowVisible());
    int low = -1, high = -1;
    progress.m_progress.GetRange(low, high);
    EXPECT_EQ(high, 420);
    EXPECT_EQ(progress.m_progress.GetPos(), 135);
    Series(8, kRunsOf2, 45);
    while (PeekMessageW(&msg, progress.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(progress.m_progress.GetPos(), 180);
    // Each sample's degrees go to the log file.
    EXPECT_TRUE(m_log.Has("Calibration", "Temperature: 50 50 52 52 54 54 56 56 ", LOG_LINE_FILE_ONLY));

    m_run.reset();
    EXPECT_EQ(m_log.m_lines.back().text, "End");
    // Told to quit, every load thread ends (within a second or two on a quiet machine).
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, kvtest::kWaitMs);
    for (size_t i = 0; i < threads.size(); ++i)
        EXPECT_EQ(WaitForSingleObject(threads[i], 0), WAIT_OBJECT_0) << "load thread " << threadIds[i] << " still runs";
}

TEST_F(Calibration, HiddenMainWindowKeepsTheProgressHiddenAndExitSkipsTheEndLine) {
    MakeStore(8, kRunsOf2);
    Start();
    EXPECT_EQ(m_log.m_lines[1].text, "Cores found:8 != cores:-1");  // the refused layout's reason
    Series(8, kRunsOf2, 10);
    EXPECT_FALSE(m_run->m_pProgress->IsWindowVisible());
    theApp.m_bExitThreads = true;
    m_run.reset();
    EXPECT_NE(m_log.m_lines.back().text, "End");
}
