// The Graph page under Xvfb with scripted series: the curves' pixels stand where the
// values and the scale say, and the page's controls follow its start-up.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Xml.h"
#include "tests/common/PageInSheet.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/ui/UiTestWindow.h"
#include "throttle/Regulators.h"
#include "ui/DlgColor.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"

#include <functional>
#include <memory>

using namespace kvgraphtest;

namespace {

// The page in a sheet of its own, as the main window holds it.
struct ShownPage {
    kvtest::PageInSheet<CDlgGraphic> held;
    CDlgGraphic& page = held.Make();
    ShownPage() {
        EXPECT_TRUE(held.Open(WS_POPUP | WS_CAPTION | WS_VISIBLE));
        page.KillTimer(CDlgGraphic::kTimerId);
    }
    ~ShownPage() { held.sheet()->DestroyWindow(); }
};

// The rows within the tolerance of y in column x whose colour is c.
bool ColourNear(HWND hwnd, int x, int y, COLORREF c) {
    for (int dy = -1; dy <= 1; ++dy)
        if (kvuitest::PixelOf(hwnd, x, y + dy) == c) return true;
    return false;
}

}  // namespace

TEST(GraphPage, ScriptedSeriesAreDrawnWhereTheirValuesStandOnTheScale) {
    HistoryEnvironment env(1, false);
    ShownPage shown;
    CDlgGraphic& page = shown.page;
    ASSERT_TRUE(page.m_wndGraphic.m_hWnd);
    EXPECT_EQ(page.m_comboSpan.GetCurSel(), 1) << "5 minutes at start";
    EXPECT_TRUE(page.m_buttonScalable1.IsWindowEnabled()) << "no history to read: the buttons are enabled at once";
    EXPECT_FALSE(theApp.m_bHistoryLoading);

    // 100 seconds: core 0 at 55.0, core 1 at 65.0, the CPU target at 60.0.
    for (int s = 0; s <= 100; ++s) {
        page.SendMessage(UWM_GRAPH_SAMPLE, 0, 550);
        page.SendMessage(UWM_GRAPH_SAMPLE, 1, 650);
        page.SendMessage(UWM_GRAPH_SAMPLE, 42, 600);
        page.SendMessage(UWM_GRAPH_SAMPLE, 44, 990);  // no such series
    }
    ASSERT_EQ(page.m_wndGraphic.m_pSeries[0]->size(), 100u);
    HWND view = page.m_wndGraphic.m_hWnd;
    kvuitest::Pump(view);
    kvuitest::HoldForLook(view);

    CRect client;
    ::GetClientRect(view, &client);
    const int w = client.Width(), h = client.Height();
    ASSERT_GT(w, 300);
    // The scale runs from 49 (bottom edge) to 72 (top edge); 300 values span the width and
    // the newest stands at the right edge, so 100 values fill its right third.
    auto y = [h](float v) { return h - int((v - 49) * (float(h) / 23)); };
    const COLORREF* colors = GraphColors();
    for (int x : {int(w * 0.70), int(w * 0.85), w - 3}) {
        EXPECT_TRUE(ColourNear(view, x, y(55), colors[0])) << "core 0 at x " << x;
        EXPECT_TRUE(ColourNear(view, x, y(65), colors[1])) << "core 1 at x " << x;
        EXPECT_TRUE(ColourNear(view, x, y(60), RGB(255, 0, 0))) << "CPU target at x " << x;
    }
    for (int x : {int(w * 0.1), int(w * 0.4), int(w * 0.6)}) {
        EXPECT_FALSE(ColourNear(view, x, y(55), colors[0])) << "no values yet at x " << x;
        EXPECT_FALSE(ColourNear(view, x, y(65), colors[1])) << "no values yet at x " << x;
    }
    // The major grid line of 50 degrees, bright green, across the whole width.
    EXPECT_TRUE(ColourNear(view, int(w * 0.3), int(float(h) / 23 * 22), RGB(0, 200, 0)));
    EXPECT_EQ(kvuitest::PixelOf(view, 4, h / 2 + 3), RGB(30, 30, 30)) << "the background";
}

TEST(GraphPage, RowsCloseOnSeries0AndKeepTheLastValueOfASeriesThatStopped) {
    HistoryEnvironment env(1, false);
    CDlgGraphic page;
    page.OnGraphSample(0, 500);  // closes a row without values: nothing is added
    EXPECT_TRUE(page.m_wndGraphic.m_pSeries[0]->empty());
    page.OnGraphSample(33, 410);
    page.OnGraphSample(0, 510);
    page.OnGraphSample(0, 520);  // GPU 1 stopped: it keeps 41.0
    page.OnGraphSample(-1, 1);
    page.OnGraphSample(0, 530);
    EXPECT_EQ(*page.m_wndGraphic.m_pSeries[0], GraphValues({50.f, 51.f, 52.f}));
    EXPECT_EQ(*page.m_wndGraphic.m_pSeries[33], GraphValues({41.f, 41.f, 41.f}));
    for (int i = 0; i < 50000; ++i) page.m_wndGraphic.AddValue(5, 1.f);
    EXPECT_EQ(page.m_wndGraphic.m_pSeries[5]->size(), 43201u);
}

namespace {

// Hour files of an earlier run: series 0, 1 and 43, one row a second up to a minute ago.
void WriteEarlierRun(int rows) {
    CThreadWriteTemperatureFile writer;
    SetGraphClock(kClock - 60 - rows);
    writer.NextFile();
    for (int r = 0; r < rows; ++r) {
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new SeriesIndexRow{0, 1, 43}), 0);
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new TemperatureRow{float(400 + r % 100), 500.f, 650.f}), 1);
    }
    writer.HandleMessage(UWM_THREAD_QUIT, 0, 0);
    SetGraphClock(kClock);
}

bool WaitFor(const std::function<bool()>& done) {
    for (DWORD end = GetTickCount() + kvtest::kWaitMs; GetTickCount() < end;) {
        if (done()) return true;
        kvuitest::Pump(nullptr);
        Sleep(10);
    }
    return done();
}

}  // namespace

TEST(GraphPage, TheFirstRowStartsTheReadBackWhoseEndFillsBothGraphWindows) {
    HistoryEnvironment env(1);
    WriteEarlierRun(500);
    CDlgGraphicScalable window1(1), window2(2);
    ASSERT_TRUE(window1.Create(10110, nullptr));
    ASSERT_TRUE(window2.Create(10112, nullptr));
    theApp.m_pDlgGraphicScalable[0] = &window1;
    theApp.m_pDlgGraphicScalable[1] = &window2;
    {
        ShownPage shown;
        CDlgGraphic& page = shown.page;
        EXPECT_FALSE(page.m_buttonScalable1.IsWindowEnabled()) << "enabled only once the history is read";
        for (int s : {0, 1, 43, 0}) page.SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), 600);
        EXPECT_TRUE(page.m_bReaderStarted);
        ASSERT_TRUE(WaitFor([] { return !theApp.m_bHistoryLoading; }));
        EXPECT_TRUE(page.m_buttonScalable1.IsWindowEnabled());
        EXPECT_TRUE(page.m_buttonScalable2.IsWindowEnabled());
        for (CDlgGraphicScalable* w : {&window1, &window2}) {
            const GraphValues& v = *w->m_wndGraph.m_pSeries[0];
            ASSERT_EQ(v.size(), 86400u);
            // The newest second of the earlier run lay 61 s before the read-back began.
            EXPECT_FLOAT_EQ(v[v.size() - 62], 40.f + float(499 % 100) / 10);
            EXPECT_FLOAT_EQ(v[v.size() - 61], -1.f);
            const GraphValues& target = *w->m_wndGraph.m_pSeries[43];
            ASSERT_EQ(target.size(), 86400u) << "the last listed series comes back too";
            EXPECT_FLOAT_EQ(target[target.size() - 62], 65.f);
            EXPECT_EQ(w->m_iTicks, 119);
        }
        page.SendMessage(UWM_GRAPH_SAMPLE, 0, 610);  // the next row brings the buffered one along
    }
    theApp.m_pDlgGraphicScalable[0] = theApp.m_pDlgGraphicScalable[1] = nullptr;
    window1.DestroyWindow();
    window2.DestroyWindow();
}

// A number missing between the hour files (a run that closed no row, a file past its
// 30 days) is no fault: the read-back's debug lines on the Logging page name the files it
// read and nothing else.
TEST(GraphPage, TheReadBackPassesOverAGapInTheFileNumbersWithoutALine) {
    HistoryEnvironment env(1);
    WriteEarlierRun(50);  // hour_0
    theApp.WriteProfileInt(L"general", L"file_number", 2);
    WriteEarlierRun(50);  // hour_2
    kvtest::TempDir data;
    CXml settings;
    settings.m_strLogFolder = data.path().c_str();
    settings.m_bLogTemperatureDebug = true;
    theApp.m_pSettings = &settings;
    CDlgLogging logging;
    CPropertySheet loggingSheet(L"Logging");
    loggingSheet.AddPage(&logging);
    ASSERT_TRUE(loggingSheet.Create(nullptr, WS_POPUP | WS_CAPTION, 0));
    logging.m_bDebug = true;
    theApp.m_pDlgLogging = &logging;
    kvtest::AtExit restore([&] {
        theApp.m_pDlgLogging = nullptr;
        theApp.m_pSettings = nullptr;
        loggingSheet.DestroyWindow();
        theApp.m_bExitThreads = false;
        SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
    });
    {
        ShownPage shown;
        for (int s : {0, 1, 43, 0}) shown.page.SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), 600);
        ASSERT_TRUE(WaitFor([] { return !theApp.m_bHistoryLoading; }));
    }
    const std::wstring shown = logging.GetViewText().GetString();
    for (int n : {0, 2})
        EXPECT_NE(shown.find(L"Graph log, File," + env.HourFile(n) + L"\r\n"), std::wstring::npos)
            << CStringA(shown.c_str()).GetString();
    EXPECT_NE(shown.find(L"Graph log, Read,Finished\r\n"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"hour_1"), std::wstring::npos) << CStringA(shown.c_str()).GetString();
}

TEST(GraphPage, AnExitDuringTheReadBackStopsTheReaderAndKeepsTheWritersLastRow) {
    HistoryEnvironment env(7);
    WriteEarlierRun(500);
    const int fileNumber = theApp.GetProfileInt(L"general", L"file_number", 0);
    {
        CDlgGraphic page;
        for (int s : {0, 1, 43, 0}) page.OnGraphSample(WPARAM(s), 600);
        EXPECT_TRUE(page.m_bReaderStarted);
    }  // waits for the reader, which stops early, and for the writer
    const std::string file = kvtest::ReadFileBytes(env.HourFile(fileNumber));
    const std::string closing = Utf16File(L"<t>600,600,600</>\r\r\n</>\r\r\n<closing></>").substr(2);
    ASSERT_GE(file.size(), closing.size());
    EXPECT_EQ(file.substr(file.size() - closing.size()), closing);
}

// A read-back that is still running when the page's exit wait ends (here it is held in
// its first log line, the empty hour file) keeps the history object, but the writer
// still gets its quit and its hour file the closing line.
TEST(GraphPage, AReaderThatOutlivesItsExitWaitStillLetsTheWriterCloseItsFile) {
    HistoryEnvironment env(1);
    kvtest::WriteFileBytes(env.HourFile(5), "");
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD savedWait = CDlgGraphic::s_dwReaderExitWaitMs;
    CDlgGraphic::s_dwReaderExitWaitMs = 0;
    CTemperatureFile* history = nullptr;
    HANDLE reader = nullptr;
    // The reader is held in its first line until the test lets it go: far longer than the
    // page's end takes (its writer's wait of seconds), yet not for ever, so a page that
    // waits for the reader after all fails instead of hanging. A failed ASSERT lets it go
    // at once and puts the exit wait back.
    kvtest::AtExit letGo([&] {
        CDlgGraphic::s_dwReaderExitWaitMs = savedWait;
        if (release) SetEvent(release);
    });
    {
        CDlgGraphic page;
        history = page.m_pTemperatureFile;
        ASSERT_NE(history, nullptr);
        // By value: the sink may outlive this scope when an ASSERT ends the test.
        auto held = std::make_shared<bool>(false);  // the reader's own
        history->m_logSink = [held, entered, release](const char*, const char*, int) {
            if (*held) return;
            *held = true;
            SetEvent(entered);
            WaitForSingleObject(release, 2 * kvtest::kWaitMs);
        };
        for (int s : {0, 1, 43, 0}) page.OnGraphSample(WPARAM(s), 600);
        ASSERT_TRUE(page.m_bReaderStarted);
        ASSERT_EQ(WaitForSingleObject(entered, kvtest::kWaitMs), WAIT_OBJECT_0);
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), page.m_pReader->m_hThread, GetCurrentProcess(), &reader, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS));
    }
    ASSERT_EQ(WaitForSingleObject(reader, 0), DWORD(WAIT_TIMEOUT)) << "the page's end waited for the reader";
    CDlgGraphic::s_dwReaderExitWaitMs = savedWait;
    const std::string file = kvtest::ReadFileBytes(env.HourFile(0));
    const std::string closing = Utf16File(L"<t>600,600,600</>\r\r\n</>\r\r\n<closing></>").substr(2);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(reader, kvtest::kWaitMs), WAIT_OBJECT_0);
    ASSERT_GE(file.size(), closing.size());
    EXPECT_EQ(file.substr(file.size() - closing.size()), closing) << "the writer never closed its hour file";
    delete history;  // the reader has ended
    CloseHandle(reader);
    CloseHandle(entered);
    CloseHandle(release);
    release = nullptr;
}

// The end of the session ends the process without the exit step: the main window's
// WM_ENDSESSION has the writer close its hour file before the system ends the program.
TEST(GraphPage, TheEndOfTheSessionClosesTheHourFile) {
    HistoryEnvironment env(1);
    {
        CDlgGraphic page;
        CDlgMain main(L"Kelvane");
        main.AddPage(&page);
        ASSERT_TRUE(main.Create(nullptr, WS_POPUP | WS_CAPTION, 0));
        main.KillTimer(CDlgMain::kTimerId);
        theApp.m_pDlgGraphic = &page;
        for (int s : {0, 1, 43, 0}) page.SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), 600);
        main.SendMessage(WM_QUERYENDSESSION);
        main.SendMessage(WM_ENDSESSION, TRUE);
        const std::string file = kvtest::ReadFileBytes(env.HourFile(0));
        const std::string closing = Utf16File(L"<t>600,600,600</>\r\r\n</>\r\r\n<closing></>").substr(2);
        ASSERT_GE(file.size(), closing.size());
        EXPECT_EQ(file.substr(file.size() - closing.size()), closing);
        AllowSuspending();  // this test program is no session's end
        theApp.m_pDlgGraphic = nullptr;
        main.DestroyWindow();
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    theApp.m_bExitThreads = false;
}

TEST(GraphPage, AGraphWindowButtonSwitchesEnableOnBeforeItShowsTheWindow) {
    HistoryEnvironment env(1, false);
    theApp.WriteProfileInt(L"settings", L"enablegraph", 0);
    CDlgGraphicScalable window1(1);
    ASSERT_TRUE(window1.Create(10110, nullptr));
    window1.ShowWindow(SW_HIDE);
    theApp.m_pDlgGraphicScalable[0] = &window1;
    {
        ShownPage shown;
        CDlgGraphic& page = shown.page;
        EXPECT_FALSE(page.m_bEnableGraph) << "the stored Enable box";
        page.SendMessage(WM_COMMAND, MAKEWPARAM(35, BN_CLICKED), LPARAM(page.m_buttonScalable1.m_hWnd));
        EXPECT_TRUE(page.m_bEnableGraph);
        EXPECT_EQ(page.m_buttonEnable.GetCheck(), BST_CHECKED);
        EXPECT_EQ(theApp.GetProfileInt(L"settings", L"enablegraph", 0), 1);
        EXPECT_TRUE(window1.IsWindowVisible());
        page.m_buttonEnable.SetCheck(BST_UNCHECKED);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(1802, BN_CLICKED), LPARAM(page.m_buttonEnable.m_hWnd));
        EXPECT_FALSE(page.m_bEnableGraph);
        EXPECT_EQ(theApp.GetProfileInt(L"settings", L"enablegraph", 1), 0);
    }
    theApp.m_pDlgGraphicScalable[0] = nullptr;
    window1.DestroyWindow();
}
