// The Temperature page as a real window under Xvfb, in a modeless sheet of its own,
// over a temperature store that reads a scripted driver and a clock of the test's own.
// Its neighbours are windows that record what the page sends and posts.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/CpuId.h"
#include "sensing/DlgTemperature.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "tests/sensing/ScriptedDriver.h"
#include "tests/common/PageInSheet.h"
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

struct Message {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// A message-only window that records every message of the program's own range.
class CRecorder : public CWnd {
public:
    bool Create() { return CreateEx(0, nullptr, L"recorder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        // Only messages from WM_USER up to 0x7FFF are recorded; everything else goes to the
        // default handling. Deliver pumps the same range.
        if (msg < WM_USER || msg >= 0x8000) return CWnd::WindowProc(msg, w, l);
        m_messages.push_back({msg, w, l});
        // The array is copied while the message is handled, so m_array keeps what the page sent
        // even after the page rewrites its own array.
        if (msg == UWM_FLOATER_TEMPERATURES) m_array = *reinterpret_cast<const TemperatureArray*>(w);
        return 0;
    }
    // The series and values of the graph samples received, in order.
    std::vector<std::pair<int, int>> Samples() const {
        std::vector<std::pair<int, int>> s;
        for (const Message& m : m_messages)
            if (m.msg == UWM_GRAPH_SAMPLE) s.push_back({int(m.w), int(m.l)});
        return s;
    }
    int Count(UINT msg) const {
        return int(std::count_if(m_messages.begin(), m_messages.end(), [&](const Message& m) { return m.msg == msg; }));
    }
    std::vector<Message> m_messages;
    TemperatureArray m_array = {};
};

class CFakeSurroundings : public ITemperaturePageSurroundings {
public:
    HWND LogWindow() override { return nullptr; }
    bool MainWindowVisible() override { return false; }
    bool LoadThreadsCompute() override { return false; }  // the readings are scripted
    // Counts every call, so a test can show that GPUs were not read at all. An index past the
    // list, or an entry of kNone, reports no reading.
    bool ReadGpu(int k, int& degrees) override {
        ++gpuReads;
        if (k >= int(gpu.size()) || gpu[k] == kNone) return false;
        degrees = gpu[k];
        return true;
    }
    bool GpuPresent() override { return !gpu.empty(); }
    bool GraphEnabled() override { return graphEnabled; }
    HWND GraphPage() override { return graphPage.m_hWnd; }
    HWND GraphWindow(int i) override { return i < graphWindowCount ? graphWindow[i].m_hWnd : nullptr; }
    HWND Floater() override { return floaterExists ? floater.m_hWnd : nullptr; }
    HWND PreferencePage() override { return preference.m_hWnd; }
    TemperatureTargets Targets() override { return targets; }
    // Notes the store's unit at the moment of conversion, which lets the Fahrenheit test check
    // that targets are converted before the store switches units.
    void ConvertTargetsUnit(bool toFahrenheit) override {
        conversions.push_back(toFahrenheit);
        storeFahrenheitAtConversion = theApp.m_pTemperature->m_bFahrenheit;
    }
    void RequestRestart() override {
        ++restartRequests;
        theApp.RequestRestart();  // the application's own request, without a main window here
    }

    static constexpr int kNone = -1000;
    std::vector<int> gpu;  // per card, kNone for no reading
    int gpuReads = 0;
    bool graphEnabled = true;
    int graphWindowCount = 2;
    bool floaterExists = true;
    TemperatureTargets targets;
    std::vector<bool> conversions;
    bool storeFahrenheitAtConversion = false;
    int restartRequests = 0;
    CRecorder graphPage, graphWindow[2], floater, preference;
};

class TemperaturePage : public testing::Test {
protected:
    // Each recorder must exist before Open, because the page reads their handles through m_near.
    // The CPU and GPU percentages set here come back as series 40 and 41, at 370 and 640.
    void SetUp() override {
        theApp.SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        m_cpu.m_iVendor = 1;
        m_cpu.m_iFamily = 6;
        m_cpu.m_iModel = 0x17;
        ASSERT_TRUE(m_near.graphPage.Create());
        ASSERT_TRUE(m_near.graphWindow[0].Create());
        ASSERT_TRUE(m_near.graphWindow[1].Create());
        ASSERT_TRUE(m_near.floater.Create());
        ASSERT_TRUE(m_near.preference.Create());
        theApp.m_pSystemDriver = &m_client;
        theApp.m_iCpuPercentage = 37;
        theApp.m_iGpuPercentageAverage = 64;
    }
    // Closes the page before clearing theApp.m_pTemperature and the driver, because the page
    // reaches the store through those globals.
    void TearDown() override {
        m_page.Close();
        theApp.m_pTemperature = nullptr;
        theApp.m_pSystemDriver = nullptr;
        theApp.m_bExitThreads = false;
        theApp.m_bRestart = false;
        theApp.m_iCpuPercentage = 0;
        theApp.m_iGpuPercentageAverage = 100;
        theApp.m_strCalibrationError.Empty();
        kvtest::RemoveTestProfile();
    }
    // A store on `cores` processors with a stored layout that it accepts, or none.
    void MakeStore(int cores, const std::vector<int>& degrees, bool layoutStored = true) {
        // A cores value of -1 makes the store refuse the stored layout, as the calibration test
        // asserts. Otherwise the layout is accepted with core_delta 1.
        theApp.WriteProfileInt(L"calibration", L"cores", layoutStored ? cores : -1);
        theApp.WriteProfileInt(L"calibration", L"core_delta", 1);
        m_driver.Reply("21", CoreReply(cores, degrees));
        m_driver.Reply("23", L"");
        TemperatureSurroundings s;
        s.m_pDriver = &m_client;
        s.m_pCpuId = &m_cpu;
        s.m_pProcessor = &m_processor;
        s.m_pClock = &m_clock;
        m_store = std::make_unique<CTemperature>(s);
        theApp.m_pTemperature = m_store.get();
    }
    // Opens the page; the test drives its ticks, so the page's own timer is stopped.
    void Open() {
        // KillTimer succeeds only for a timer that exists, so the assertion also shows that
        // opening the page started its 200 ms timer.
        m_page.Make().SetSurroundings(&m_near);
        ASSERT_TRUE(m_page.Open());
        ASSERT_TRUE(m_page->KillTimer(CDlgTemperature::kTimerId)) << "the 200 ms timer was not running";
    }
    void Tick() { m_page->OnTimer(CDlgTemperature::kTimerId); }
    // Delivers what the page posted to the recorders.
    void Deliver() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_USER, 0x7FFF, PM_REMOVE)) DispatchMessageW(&msg);
    }
    void ClearRecords() {
        for (CRecorder* r : {&m_near.graphPage, &m_near.graphWindow[0], &m_near.graphWindow[1], &m_near.floater,
                             &m_near.preference})
            r->m_messages.clear();
    }
    CString Field(int id) { return m_page->GetDlgItemText(id); }

    CZeroCpu m_zero;
    CcpuID m_cpu{m_zero};
    CProcessor m_processor{L"", 0, 0, 0};
    CScriptedDriver m_driver;
    CSystemDriver m_client{&m_driver};
    // The tests add 1 to t to move into the next second, which is when averages form and values
    // are published.
    CFakeClock m_clock{2000000};
    std::unique_ptr<CTemperature> m_store;
    CFakeSurroundings m_near;
    kvtest::PageInSheet<CDlgTemperature> m_page;
};

using Samples = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(TemperaturePage, ShowsReadingsAndPublishesOncePerSecond) {
    MakeStore(4, {50, 51, 52, 53});
    m_near.gpu = {60, 70};
    m_near.targets.m_iCpuTarget = 65;
    m_near.targets.m_iGpuTarget = 80;
    Open();
    EXPECT_TRUE(m_page->m_bCalibrationMode);

    // The accepted layout: the first tick only leaves the calibration mode.
    const int listsBefore = m_driver.Sent("21");
    // The layout was accepted, so this tick sends no core list ("21") and fills no field; it only
    // leaves calibration mode.
    Tick();
    EXPECT_FALSE(m_page->m_bCalibrationMode);
    EXPECT_EQ(m_driver.Sent("21"), listsBefore);
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST), L"");

    // Within the first second: latest values, no averages, nothing published.
    Tick();
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST), L"50 \u00B0C");
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST + 3), L"53 \u00B0C");
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST + 4), L"");
    EXPECT_EQ(Field(IDC_TEMPERATURE_GPU_FIRST + 2), L"70 \u00B0C");
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_AVERAGE_FIRST), L"");
    Deliver();
    EXPECT_TRUE(m_near.graphPage.m_messages.empty());
    EXPECT_TRUE(m_near.preference.m_messages.empty());

    // The next second forms the averages and publishes them.
    m_clock.t += 1;
    Tick();
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_AVERAGE_FIRST + 1), L"51.0 \u00B0C");
    EXPECT_EQ(Field(IDC_TEMPERATURE_GPU_AVERAGE_FIRST), L"60.0 \u00B0C");
    Deliver();
    // The graph page gets cores 0-3, the two GPUs as series 32 and 33, then CPU load (40), GPU
    // load (41), CPU target 65 as 650 (42) and GPU target 80 as 800 (43).
    EXPECT_EQ(m_near.graphPage.Samples(),
              (Samples{{0, 500}, {1, 510}, {2, 520}, {3, 530}, {32, 600}, {33, 700},
                       {40, 370}, {41, 640}, {42, 650}, {43, 800}}));
    // The graph windows get the same values, but with series 42 before 41.
    const Samples windowSamples{{0, 500}, {1, 510}, {2, 520}, {3, 530}, {32, 600}, {33, 700},
                                {40, 370}, {42, 650}, {41, 640}, {43, 800}};
    EXPECT_EQ(m_near.graphWindow[0].Samples(), windowSamples);
    EXPECT_EQ(m_near.graphWindow[1].Samples(), windowSamples);

    // The floater array holds core degrees from slot 0 and GPU degrees from slot 32. Slots with no
    // sensor hold -1, such as core 4 and GPU 2.
    ASSERT_EQ(m_near.floater.Count(UWM_FLOATER_TEMPERATURES), 1);
    const TemperatureArray& sent = m_near.floater.m_array;
    EXPECT_FLOAT_EQ(sent[0], 50.0f);
    EXPECT_FLOAT_EQ(sent[3], 53.0f);
    EXPECT_FLOAT_EQ(sent[4], -1.0f);
    EXPECT_FLOAT_EQ(sent[33], 70.0f);
    EXPECT_FLOAT_EQ(sent[34], -1.0f);
    EXPECT_EQ(sent.m_bFahrenheit, 0);
    ASSERT_EQ(m_near.preference.m_messages.size(), 1u);
    EXPECT_EQ(m_near.preference.m_messages[0].msg, UINT(UWM_STATUS_TEMPERATURES));
    // The preference page gets a pointer to the page's own array, so it reads whatever the page
    // holds at that moment.
    EXPECT_EQ(m_near.preference.m_messages[0].w, reinterpret_cast<WPARAM>(&m_page->m_TemperatureArray));
    EXPECT_EQ(m_store->m_iGpuTemperature[1], 70);
    EXPECT_EQ(m_store->m_iHottestGpu, 70);

    // A later tick in the same second publishes nothing; the counter counts in twos.
    ClearRecords();
    Tick();
    Deliver();
    EXPECT_TRUE(m_near.graphPage.m_messages.empty());
    EXPECT_TRUE(m_near.floater.m_messages.empty());
    // Three full ticks have run, since the first tick only left calibration mode, so a counter
    // stepping by 2 shows 6. The sample request "23" was sent once by the store's set-up and once
    // per full tick, 4 in all.
    EXPECT_EQ(Field(IDC_TEMPERATURE_TICK_COUNTER), L"6");
    EXPECT_EQ(m_driver.Sent("23"), 4);  // the store's set-up, then one per full tick
}

TEST_F(TemperaturePage, GraphingOffAndNoGpuLeaveOnlyTheGraphPageSeries) {
    MakeStore(2, {45, 46});
    m_near.graphEnabled = false;
    m_near.floaterExists = false;
    m_near.targets.m_iCpuTarget = 70;
    Open();
    Tick();
    Tick();
    m_clock.t += 1;
    Tick();
    Deliver();
    // With graphing off and no GPU, only CPU load and CPU target reach the graph page; 70 °C as
    // the target gives 700. No GPU load or GPU target series is sent.
    EXPECT_EQ(m_near.graphPage.Samples(), (Samples{{40, 370}, {42, 700}}));
    EXPECT_TRUE(m_near.graphWindow[0].m_messages.empty());
    EXPECT_TRUE(m_near.graphWindow[1].m_messages.empty());
    EXPECT_TRUE(m_near.floater.m_messages.empty());
    EXPECT_EQ(m_near.preference.Count(UWM_STATUS_TEMPERATURES), 1);
    EXPECT_FLOAT_EQ(m_page->m_TemperatureArray[1], 46.0f);

    // Graphing on with only one graph window: that window gets its series all the same.
    m_near.graphEnabled = true;
    m_near.graphWindowCount = 1;
    ClearRecords();
    m_clock.t += 1;
    Tick();
    Deliver();
    const Samples all{{0, 450}, {1, 460}, {40, 370}, {42, 700}};
    EXPECT_EQ(m_near.graphPage.Samples(), all);
    EXPECT_EQ(m_near.graphWindow[0].Samples(), all);
    EXPECT_TRUE(m_near.graphWindow[1].m_messages.empty());
}

TEST_F(TemperaturePage, FahrenheitChangesOnlyTheTexts) {
    theApp.WriteProfileInt(L"settings", L"fahrenheit", 1);
    MakeStore(1, {40});
    m_near.gpu = {33};
    // Targets are held in Fahrenheit here: 140 °F sends 600 for series 42, and 20 °F is -6.67 °C,
    // which sends -60 for series 43 (rounded toward zero).
    m_near.targets.m_iCpuTarget = 140;  // held in Fahrenheit
    m_near.targets.m_iGpuTarget = 20;
    Open();
    EXPECT_EQ(m_page->m_checkFahrenheit.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(m_store->m_bFahrenheit);
    EXPECT_TRUE(::IsWindowVisible(m_page->GetDlgItem(IDC_TEMPERATURE_WARNING_FAHRENHEIT)));

    Tick();
    Tick();
    // 33 °C is 91.4 °F, shown rounded as 91.
    EXPECT_EQ(Field(IDC_TEMPERATURE_GPU_FIRST), L"91 \u00B0F");
    m_clock.t += 1;
    m_driver.Reply("21", CoreReply(1, {42}));
    Tick();
    // 40, then 42 when the second is over: an average of 41.0.
    EXPECT_FLOAT_EQ(m_store->m_fAverage[0], 41.0f);
    // The average is kept in Celsius, 41.0, and only the text converts it to 105.8. The latest
    // reading of 42 °C is 107.6 °F, shown rounded as 108.
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_AVERAGE_FIRST), L"105.8 \u00B0F");
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST), L"108 \u00B0F");
    Deliver();
    // Graph values and the floater array stay in Celsius; only the floater's m_bFahrenheit flag
    // tells it which unit to display.
    EXPECT_EQ(m_near.graphPage.Samples(), (Samples{{0, 410}, {32, 330}, {40, 370}, {41, 640}, {42, 600}, {43, -60}}));
    EXPECT_EQ(m_near.floater.m_array.m_bFahrenheit, 1);
    EXPECT_FLOAT_EQ(m_near.floater.m_array[0], 41.0f);

    // Switching back: the Programs page converts while the store still says Fahrenheit.
    m_page->m_checkFahrenheit.SetCheck(BST_UNCHECKED);
    // A BN_CLICKED command with the control's handle runs the page's checkbox handler, as a real
    // click would.
    m_page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEMPERATURE_FAHRENHEIT, BN_CLICKED),
                        LPARAM(m_page->GetDlgItem(IDC_TEMPERATURE_FAHRENHEIT)));
    EXPECT_EQ(m_near.conversions, std::vector<bool>{false});
    EXPECT_TRUE(m_near.storeFahrenheitAtConversion);
    EXPECT_FALSE(m_store->m_bFahrenheit);
    EXPECT_FALSE(::IsWindowVisible(m_page->GetDlgItem(IDC_TEMPERATURE_WARNING_FAHRENHEIT)));
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"fahrenheit", -1), 0);
}

TEST(TemperatureTargets, SeriesTargetsInCelsius) {
    struct {
        const char* what;
        int cpu, gpu;
        bool normal, fahrenheit;
        int altCpu, altGpu, altGpuCount;
        int wantCpu, wantGpu;
    } cases[] = {
        {"celsius as held", 60, 80, true, false, 0, 0, 0, 60, 80},
        {"fahrenheit converted", 140, 176, true, true, 0, 0, 0, 60, 80},
        {"below freezing rounds toward zero", 20, 32, true, true, 0, 0, 0, -6, 0},
        {"alternative cpu target of 0 is none", 60, 80, false, false, 0, 0, 0, 60, 80},
        {"alternatives replace, unconverted", 140, 176, false, true, 55, 70, 1, 55, 70},
        {"alternatives ignored while normal", 60, 80, true, false, 55, 70, 1, 60, 80},
        {"no alternative gpu target", 60, 80, false, false, 50, 70, 0, 50, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemperatureTargets t;
        t.m_iCpuTarget = c.cpu;
        t.m_iGpuTarget = c.gpu;
        t.m_bUseNormalTargets = c.normal;
        t.m_iNotIdleCore = c.altCpu;
        t.m_iNotIdleGpu = c.altGpu;
        t.m_iNotIdleGpuCount = c.altGpuCount;
        int cpu = 0, gpu = 0;
        t.InForce(c.fahrenheit, cpu, gpu);
        EXPECT_EQ(cpu, c.wantCpu);
        EXPECT_EQ(gpu, c.wantGpu);
    }
}

TEST(TemperatureTexts, LatestAndAverageFormats) {
    EXPECT_EQ(CDlgTemperature::FormatLatest(33, false), L"33 \u00B0C");
    EXPECT_EQ(CDlgTemperature::FormatLatest(33, true), L"91 \u00B0F");
    EXPECT_EQ(CDlgTemperature::FormatLatest(0, true), L"32 \u00B0F");
    EXPECT_EQ(CDlgTemperature::FormatAverage(45.67f, false), L"45.7 \u00B0C");
    EXPECT_EQ(CDlgTemperature::FormatAverage(41.0f, true), L"105.8 \u00B0F");
}

TEST_F(TemperaturePage, FailedCoreReadShowsAndPublishesNothing) {
    MakeStore(2, {50, 52});
    m_near.gpu = {60};
    Open();
    Tick();
    Tick();
    // From here on the core read fails, so the tick that closes the second must skip the GPU
    // reads, the averages and every message.
    m_driver.Refuse("21");
    const int reads = m_near.gpuReads;
    const int samples = m_driver.Sent("23");
    m_clock.t += 1;
    Tick();
    Deliver();
    EXPECT_EQ(m_near.gpuReads, reads);
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_AVERAGE_FIRST), L"");
    EXPECT_TRUE(m_near.graphPage.m_messages.empty());
    EXPECT_TRUE(m_near.preference.m_messages.empty());
    // The counter and the request for the next sample still happen.
    EXPECT_EQ(Field(IDC_TEMPERATURE_TICK_COUNTER), L"4");
    EXPECT_EQ(m_driver.Sent("23"), samples + 1);

    m_page->ClearGpuFields();
    EXPECT_EQ(Field(IDC_TEMPERATURE_GPU_FIRST), L"");
}

TEST_F(TemperaturePage, OverrideNoticeBlinksRedThenBlue) {
    MakeStore(1, {50});
    Open();
    CLabel& label = m_page->m_labelWarningCore;
    Tick();
    EXPECT_FALSE(label.IsWindowVisible());
    m_store->m_bTjMaxOverride = true;
    // The text color at the time the notice appears; it stays the same for the first two ticks of
    // the blink cycle.
    const COLORREF start = label.m_colText;
    Tick();  // counter 0
    Tick();  // 1
    EXPECT_TRUE(label.IsWindowVisible());
    EXPECT_EQ(label.m_colText, start);
    Tick();  // 2: blue
    // COLORREF stores red in the low byte, so 0xFF0000 is blue and 0x0000FF is red.
    EXPECT_EQ(label.m_colText, COLORREF(0xFF0000));
    for (int c = 3; c <= 20; ++c) Tick();
    EXPECT_EQ(label.m_colText, COLORREF(0xFF0000));
    Tick();  // 21: red, the counter starts again
    EXPECT_EQ(label.m_colText, COLORREF(0x0000FF));
    // The cycle restarts at 21, so the colors repeat: two ticks red, then blue.
    EXPECT_EQ(m_page->m_iBlinkCounter, 0);
    Tick();
    Tick();
    EXPECT_EQ(label.m_colText, COLORREF(0x0000FF));
    Tick();
    EXPECT_EQ(label.m_colText, COLORREF(0xFF0000));
    m_store->m_bTjMaxOverride = false;
    Tick();
    EXPECT_FALSE(label.IsWindowVisible());
}

TEST_F(TemperaturePage, TranslatedCaptionsHideAndDestroy) {
    const int positions[] = {TEXT_DIALOG_TEMPERATURE_TITLE, TEXT_DIALOG_TEMPERATURE_CORE, TEXT_DIALOG_TEMPERATURE_GPU};
    wchar_t title[] = L"Temperatur", core[] = L"Kern", gpu[] = L"Grafik";
    wchar_t* texts[] = {title, core, gpu};
    wchar_t* saved[3];
    // The translation pointers are swapped only around Open, because the page reads its captions
    // when it is created. The originals are restored right after.
    for (int i = 0; i < 3; ++i) {
        saved[i] = g_pszTranslation[positions[i]];
        g_pszTranslation[positions[i]] = texts[i];
    }
    MakeStore(1, {50});
    theApp.m_pSystemDriver = nullptr;  // no driver client: no calibration mode
    Open();
    for (int i = 0; i < 3; ++i) g_pszTranslation[positions[i]] = saved[i];
    EXPECT_FALSE(m_page->m_bCalibrationMode);
    // Each label is the translated word followed by its index: cores go up to 31 and GPUs up to 7.
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_LABEL_FIRST + 31), L"Kern 31");
    EXPECT_EQ(Field(IDC_TEMPERATURE_GPU_LABEL_FIRST + 7), L"Grafik 7");
    wchar_t caption[32] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = 32;
    // The page's title is read back from the sheet's tab control, which shows that the translated
    // title reached the tab.
    HWND tab = reinterpret_cast<HWND>(m_page.sheet()->SendMessage(PSM_GETTABCONTROL));
    ASSERT_TRUE(::SendMessageW(tab, TCM_GETITEMW, 0, LPARAM(&item)));
    EXPECT_STREQ(caption, L"Temperatur");

    // Command 7 hides the main window and remembers that it was closed.
    theApp.m_pMainWnd = m_page.sheet();
    m_page->SendMessage(WM_COMMAND, MAKEWPARAM(ID_PAGE_HIDE, 0));
    theApp.m_pMainWnd = nullptr;
    EXPECT_FALSE(m_page.sheet()->IsWindowVisible());
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"showdlg", -1), 0);

    EXPECT_FALSE(theApp.m_bExitThreads);
    // Destroying the page along with its sheet sets m_bExitThreads, which TearDown resets for
    // later tests.
    m_page.sheet()->DestroyWindow();
    EXPECT_TRUE(theApp.m_bExitThreads);
}

TEST_F(TemperaturePage, FinishedCalibrationRestartsTheProgram) {
    // A stored cores value of -1 is refused, so the page opens in calibration mode and its ticks
    // drive the calibration.
    MakeStore(8, {50, 50, 52, 52, 54, 54, 56, 56}, false);
    ASSERT_FALSE(m_store->m_bCalibrationValid);
    Open();
    ASSERT_TRUE(m_page->m_bCalibrationMode);
    int ticks = 0;
    // The limit of 1000 ticks ends the loop if calibration never finishes, so a failure cannot
    // hang the test.
    while (!(m_page->m_pCalibrate && m_page->m_pCalibrate->m_bDone) && ticks < 1000) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 420);  // seven series of 60 samples
    EXPECT_FALSE(theApp.m_bRestart);
    EXPECT_EQ(m_near.restartRequests, 0);
    EXPECT_EQ(Field(IDC_TEMPERATURE_CORE_FIRST + 7), L"56 \u00B0C");  // readings went on

    // The restart comes only on the tick after calibration is done. That tick deletes the
    // calibration, leaves calibration mode and requests one restart. The pattern with runs of 2
    // stores 8 cores and a core_delta of 2.
    Tick();
    EXPECT_EQ(m_page->m_pCalibrate, nullptr);
    EXPECT_FALSE(m_page->m_bCalibrationMode);
    EXPECT_TRUE(theApp.m_bRestart);
    EXPECT_EQ(m_near.restartRequests, 1);
    EXPECT_EQ(theApp.GetProfileInt(L"calibration", L"cores", -99), 8);
    EXPECT_EQ(theApp.GetProfileInt(L"calibration", L"core_delta", -99), 2);
}
