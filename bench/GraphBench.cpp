// The graph benchmarks: the read-back of the hour files at start-up, the memory the
// graphs then hold, and the time to draw the Graph page and a scalable window.
//
//   kv_bench_graph.exe generate <folder> [days]   hour files of `days` (default 7) for
//                                                 all 44 series, by the program's writer
//   kv_bench_graph.exe read <folder> <days kept> [seconds]
//                                                 start-up read-back through the Graph
//                                                 page and both graph windows, then the
//                                                 memory and the drawing times; with
//                                                 seconds, the windows stay up that long
#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/GraphClock.h"
#include "ui/TemperatureFile.h"

#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int64_t kStart = 1700000000;

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// A value of series s at second t: a slow wave for each series, with tenths.
float Value(int s, int64_t t) {
    if (s == 40 || s == 41) return float(10 + (t / 7 + s) % 90);
    if (s >= 42) return 60.f + float(s - 42) * 10;
    return 45.f + 20.f * float(std::sin(double(t + 97 * s) / 600.0));
}

int Generate(const wchar_t* folder, int days) {
    CreateDirectoryW(folder, nullptr);
    CTemperatureFile::SetFolderOverride(folder);
    theApp.WriteProfileInt(L"general", L"file_number", 0);
    const int64_t rows = int64_t(days) * 86400;
    const int64_t end = GraphClockNow();
    CThreadWriteTemperatureFile writer;
    SetGraphClock(end - rows);
    writer.NextFile();
    const double t0 = Now();
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t t = end - rows + r;
        SetGraphClock(t);
        auto* index = new SeriesIndexRow;
        auto* row = new TemperatureRow;
        for (int s = 0; s < 44; ++s) {
            index->push_back(s);
            row->push_back(float(int(Value(s, t) * 10)));
        }
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(index), 0);
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(row), 1);
    }
    writer.HandleMessage(UWM_THREAD_QUIT, 0, 0);
    printf("generated %d days of 44 series (%lld rows) in %.1f s\n", days, static_cast<long long>(rows), Now() - t0);
    return 0;
}

size_t WorkingSetMb() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc.WorkingSetSize / (1024 * 1024);
}

template <class View>
double PaintMs(View& view, int runs) {
    CRect client;
    view.GetClientRect(&client);
    CClientDC screen(&view);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(screen, client.Width(), client.Height());
    HGDIOBJ old = dc.SelectObject(&bitmap);
    const double t0 = Now();
    for (int i = 0; i < runs; ++i) view.PaintTo(&dc, client);
    GdiFlush();
    const double ms = (Now() - t0) * 1000 / runs;
    dc.SelectObject(old);
    return ms;
}

// Shows the page and both graph windows for a while, for a look or a screenshot, with a
// sample of each series every second, as the Temperature page sends them.
void Show(CPropertySheet& sheet, CDlgGraphic& page, int seconds) {
    for (int i = 0; i < 2; ++i) {
        CDlgGraphicScalable& w = *theApp.m_pDlgGraphicScalable[i];
        w.MoveWindow(i * 640, 330, 640, 480);
        w.ShowWindow(SW_SHOW);
    }
    sheet.MoveWindow(0, 0, 760, 330);
    const double end = Now() + seconds;
    double next = Now();
    while (Now() < end) {
        if (Now() >= next) {
            next += 1;
            const int64_t t = GraphClockNow();
            for (int s = 0; s < 44; ++s) {
                const LPARAM v = LPARAM(Value(s, t) * 10);
                page.SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), v);
                for (CDlgGraphicScalable* w : theApp.m_pDlgGraphicScalable) w->SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), v);
            }
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
}

int Read(const wchar_t* folder, int days, int showSeconds) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    CTemperatureFile::SetFolderOverride(folder);
    theApp.m_iGraphicDayBuffer = days;
    theApp.m_bGraphicDayBufferDisk = 1;
    theApp.m_bHistoryLoading = true;
    const size_t before = WorkingSetMb();
    for (int i = 0; i < 2; ++i) {
        theApp.m_pDlgGraphicScalable[i] = new CDlgGraphicScalable(i + 1);
        theApp.m_pDlgGraphicScalable[i]->Create(i == 0 ? 10110 : 10112, nullptr);
    }
    auto* page = new CDlgGraphic;
    CPropertySheet sheet(L"Graph");
    sheet.AddPage(page);
    sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0);
    sheet.MoveWindow(0, 0, 1000, 600);

    // The windows' first paints belong to start-up, not to the read-back.
    for (int i = 0; i < 50; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    const size_t windows = WorkingSetMb();
    // The first full second closes a row of 44 series, which starts the read-back.
    const double t0 = Now();
    for (int round = 0; round < 2; ++round)
        for (int s = 0; s < 44; ++s) page->SendMessage(UWM_GRAPH_SAMPLE, WPARAM(s), LPARAM(Value(s, kStart) * 10));
    page->SendMessage(UWM_GRAPH_SAMPLE, 0, 450);
    double last = Now(), longest = 0, longestAt = 0;
    while (theApp.m_bHistoryLoading && Now() - t0 < 600) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const double now = Now();
        if (now - last > longest) {
            longest = now - last;
            longestAt = last - t0;
        }
        last = now;
    }
    const double readSeconds = Now() - t0;
    printf("read-back with %d day(s) kept: %.2f s, longest stall of the user-interface thread %.0f ms (at %.2f s)%s\n",
           days, readSeconds, longest * 1000, longestAt, theApp.m_bHistoryLoading ? " (NOT FINISHED)" : "");
    const GraphValues& loaded = *theApp.m_pDlgGraphicScalable[0]->m_wndGraph.m_pSeries[0];
    printf("  graph window 1 holds %zu values of series 0\n", loaded.size());
    printf("  working set: %zu MB (%zu MB before the graph objects, %zu MB with the windows before the read-back)\n",
           WorkingSetMb(), before, windows);

    // Drawing: the Graph page's view full (12 hours of 44 series), shown over 12 hours,
    // and a scalable window over 24 hours with every series visible.
    CWndGraphic& view = page->m_wndGraphic;
    for (int r = 0; r < 43201; ++r)
        for (int s = 0; s < 44; ++s) view.AddValue(s, Value(s, kStart + r));
    page->m_comboSpan.SetCurSel(5);
    page->OnTimeSpanChanged();
    printf("  drawing the Graph page (12 hours, 44 series): %.1f ms\n", PaintMs(view, 10));
    CDlgGraphicScalable& window = *theApp.m_pDlgGraphicScalable[0];
    window.MoveWindow(0, 0, 1000, 700);
    bool all[44];
    for (bool& b : all) b = true;
    window.m_wndGraph.SetSeriesVisible(all);
    window.m_comboTime.SetCurSel(8);
    window.OnTimeSpanChanged();
    printf("  drawing a scalable window (24 hours of %d day(s), 44 series): %.1f ms\n", days,
           PaintMs(window.m_wndGraph, 10));
    fflush(stdout);
    if (showSeconds > 0) {
        // The page's own view starts empty, as after a restart; the windows keep the history.
        for (GraphValues* v : view.m_pSeries) v->clear();
        page->m_comboSpan.SetCurSel(1);
        page->OnTimeSpanChanged();
        window.m_comboTime.SetCurSel(2);
        window.OnTimeSpanChanged();
        Show(sheet, *page, showSeconds);
    }
    sheet.DestroyWindow();
    delete page;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
    if (argc >= 3 && std::wstring(argv[1]) == L"generate") return Generate(argv[2], argc >= 4 ? _wtoi(argv[3]) : 7);
    if (argc >= 4 && std::wstring(argv[1]) == L"read") return Read(argv[2], _wtoi(argv[3]), argc >= 5 ? _wtoi(argv[4]) : 0);
    fprintf(stderr, "usage: kv_bench_graph.exe generate <folder> [days] | read <folder> <days kept> [seconds]\n");
    return 2;
}
