// The hour files as the writer leaves them on disk, byte for byte: a scripted minute of
// samples through the Graph page, the ring of file numbers, the change of file after
// 21601 rows, and the exit that waits for the writer's closing line.
#include <gtest/gtest.h>

#include "tests/graph/GraphTestSupport.h"
#include "ui/DlgGraphic.h"

using namespace kvgraphtest;

namespace {

std::wstring Lines(const std::wstring& line, int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// One second as the Temperature page posts it: series 0 first, then the others.
void Second(CDlgGraphic& page, int core0, int core1, int cpuPercent) {
    page.OnGraphSample(0, core0);
    page.OnGraphSample(1, core1);
    page.OnGraphSample(40, cpuPercent);
}

int StoredFileNumber() { return theApp.GetProfileInt(L"general", L"file_number", -1); }

}  // namespace

TEST(HistoryWriter, AScriptedMinuteThroughTheGraphPageWrapsTheRingAndEndsWithTheClosingLine) {
    HistoryEnvironment env;
    theApp.WriteProfileInt(L"general", L"file_number", 50);
    {
        CDlgGraphic page;
        EXPECT_EQ(StoredFileNumber(), 0) << "the run took file 50, the next run takes 0";
        for (int s = 0; s < 60; ++s) Second(page, 452, s < 30 ? 460 : 475, 1000);
    }  // the exit waits for the writer
    // The first series-0 sample closes a row without values, so 59 rows are written, each
    // closed by the series-0 sample of the second after it.
    const std::wstring expected = L"<time>1700000000</>\r\r\n<i>0,1,40</>\r\r\n" +
                                  Lines(L"<t>452,460,1000</>\r\r\n", 30) + Lines(L"<t>452,475,1000</>\r\r\n", 29) +
                                  L"</>\r\r\n<closing></>";
    EXPECT_EQ(kvtest::ReadFileBytes(env.HourFile(50)), Utf16File(expected));

    {
        SetGraphClock(kClock + 100);
        CDlgGraphic page;  // a restart takes the next number of the ring
        for (int s = 0; s < 3; ++s) Second(page, 300, 310, 500);
    }
    EXPECT_EQ(StoredFileNumber(), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(env.HourFile(0)),
              Utf16File(L"<time>1700000100</>\r\r\n<i>0,1,40</>\r\r\n" + Lines(L"<t>300,310,500</>\r\r\n", 2) +
                        L"</>\r\r\n<closing></>"));
}

TEST(HistoryWriter, DiskHistoryOffWritesNothingAndLeavesTheFileNumber) {
    HistoryEnvironment env(1, false);
    {
        CDlgGraphic page;
        EXPECT_EQ(page.m_pTemperatureFile, nullptr);
        for (int s = 0; s < 5; ++s) Second(page, 452, 460, 1000);
        EXPECT_EQ(page.m_wndGraphic.m_pSeries[0]->size(), 4u) << "the page's own view still fills";
    }
    EXPECT_EQ(StoredFileNumber(), -1);
    EXPECT_FALSE(kvtest::FileExists(env.HourFile(0)));
}

TEST(HistoryWriter, TheRow21602OpensTheNextFileWithItsOwnTimeAndIndex) {
    HistoryEnvironment env;
    theApp.WriteProfileInt(L"general", L"file_number", 7);
    CThreadWriteTemperatureFile writer;
    writer.NextFile();
    for (int r = 0; r < 21602; ++r) {
        SetGraphClock(kClock + r);
        // The GPU appears with the last row: its index row is the first one the new file takes.
        const bool gpu = r == 21601;
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new SeriesIndexRow(gpu ? SeriesIndexRow{0, 32, 43}
                                                                              : SeriesIndexRow{0, 42, 43})), 0);
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new TemperatureRow{float(r % 900), 600.f, 700.f}), 1);
    }
    EXPECT_FALSE(writer.HandleMessage(UWM_THREAD_QUIT, 0, 0));

    const std::string first = kvtest::ReadFileBytes(env.HourFile(7));
    const std::string head = Utf16File(L"<time>1700000000</>\r\r\n<i>0,42,43</>\r\r\n<t>0,600,700</>\r\r\n");
    ASSERT_GE(first.size(), head.size());
    EXPECT_EQ(first.substr(0, head.size()), head);
    const std::string tail = Utf16File(L"<t>0,600,700</>\r\r\n<next></>").substr(2);  // row 21600: 21600 % 900 = 0
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << "21601 value lines, then the file change";
    size_t lines = 0;
    for (size_t at = 0; (at = first.find(std::string("<\0t\0>\0", 6), at)) != std::string::npos; at += 6) ++lines;
    EXPECT_EQ(lines, 21601u);

    EXPECT_EQ(kvtest::ReadFileBytes(env.HourFile(8)),
              Utf16File(L"<time>1700021601</>\r\r\n<i>0,32,43</>\r\r\n<t>1,600,700</>\r\r\n</>\r\r\n<closing></>"));
    EXPECT_EQ(StoredFileNumber(), 9);
}

TEST(HistoryWriter, ValuesAreRoundedToWholeTenthsAndAFolderThatCannotBeMadeWritesNothing) {
    HistoryEnvironment env;
    CThreadWriteTemperatureFile writer;
    writer.NextFile();
    writer.WriteIndexRow({0, 1, 40});
    writer.WriteValueRow({451.6f, -10.f, 999.5f});  // 999.5 rounds to the even 1000, as "%.0f" does
    writer.CloseRun();
    EXPECT_EQ(kvtest::ReadFileBytes(env.HourFile(0)),
              Utf16File(L"<time>1700000000</>\r\r\n<i>0,1,40</>\r\r\n<t>452,-10,1000</>\r\r\n</>\r\r\n<closing></>"));

    CThreadWriteTemperatureFile lost;
    lost.m_strFolder = env.Folder().c_str() + CString(L"\\no\\such\\folder");
    lost.NextFile();
    lost.WriteIndexRow({0, 1, 40});
    lost.WriteValueRow({1.f, 2.f, 3.f});
    EXPECT_EQ(lost.m_iRowCount, 1) << "rows are counted though nothing is written";
    lost.CloseRun();
}

TEST(HistoryWriter, EachFileChangeTakesTheStoredNumberAndStoresTheNextOfTheRing) {
    struct Case {
        int stored, used, next;
    } cases[] = {{0, 0, 1}, {49, 49, 50}, {50, 50, 0}, {77, 77, 0}, {-3, -3, -2}};
    for (const Case& c : cases) {
        HistoryEnvironment env;
        theApp.WriteProfileInt(L"general", L"file_number", c.stored);
        CThreadWriteTemperatureFile writer;
        writer.NextFile();
        EXPECT_EQ(writer.m_strPath, CTemperatureFile::FileName(env.Folder().c_str(), c.used)) << c.stored;
        EXPECT_EQ(StoredFileNumber(), c.next) << c.stored;
    }
}
