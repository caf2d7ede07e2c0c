// The read-back: what the program's own writer left is what the graph views receive,
// across restarts and a clock that moved back; damaged hour files leave their hours
// empty with a log line, and never stop the read-back.
#include <gtest/gtest.h>

#include "tests/graph/GraphTestSupport.h"
#include "ui/WndGraphicScalable.h"

#include <cstdio>

using namespace kvgraphtest;

namespace {

// One run of the program's writer: rows values first, first + 1, ... for series 0, 1
// and 40 (series 1 is series 0 + 100), from clock start on.
void WriteRun(int64_t start, int rows, int first) {
    // The clock is set before NextFile, so the new file's time line holds start. Each run takes
    // the next ring number from the profile, which is why four runs give hour_0 to hour_3.
    CThreadWriteTemperatureFile writer;
    SetGraphClock(start);
    writer.NextFile();
    for (int r = 0; r < rows; ++r) {
        // Each row sends an index row (lParam 0) and then a value row (lParam 1). The clock never
        // advances here; the reader places each line one second after the one before, counting
        // from the time line.
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new SeriesIndexRow{0, 1, 40}), 0);
        const float v = float(first + r);
        writer.HandleMessage(UWM_HISTORY_WRITE, WPARAM(new TemperatureRow{v, v + 100, 1000}), 1);
    }
    // The quit message closes the run, so the file ends the way a normal exit leaves it.
    writer.HandleMessage(UWM_THREAD_QUIT, 0, 0);
}

struct ReadBack {
    CWndGraphicScalable view1, view2;
    LogCapture log;
    CTemperatureFile history{false};

    // The log is attached before ReadFiles so that the reader's lines are captured. seriesCount
    // must match the three series the writer lists, otherwise the files are rejected.
    explicit ReadBack(int64_t now, int seriesCount = 3) {
        log.Attach(history);
        history.m_bDebug = true;
        SetGraphClock(now);
        history.ReadFiles(seriesCount);
        history.FillGraphWindows(&view1, &view2);
        history.EndLoading();
    }
    // The value that view 1 holds for the second at clock t (the read-back began at now).
    float At(int series, int64_t now, int64_t t) const {
        // The newest value stands for now. For example, with now = kClock + 10000 and t = kClock +
        // 1000, age is 9000, which reads index 86400 - 1 - 9000 = 77399. -99 marks a second
        // outside the view, which is distinct from the -1 the reader stores for a missing second.
        const GraphValues& v = *view1.m_pSeries[series];
        const int64_t age = now - t;
        return age >= 0 && age < int64_t(v.size()) ? v[v.size() - 1 - size_t(age)] : -99.f;
    }
};

}  // namespace

TEST(HistoryReader, WhatTheWriterWroteComesBackAcrossRestartsAndAClockThatMovedBack) {
    HistoryEnvironment env;
    const int64_t now = kClock + 10000;
    WriteRun(kClock + 1000, 100, 300);  // hour_0: seconds 1000..1099 hold 30.0 .. 39.9
    WriteRun(kClock + 1200, 50, 500);   // hour_1: a restart, 100 s later
    // hour_2 writes 70.0 to 71.9 over seconds 1050 to 1069 and wins them. Second 1070 falls back
    // to hour_0's 37.0.
    WriteRun(kClock + 1050, 20, 700);   // hour_2: the clock moved back over hour_0's seconds
    WriteRun(now + 60, 10, 900);        // hour_3: from the future, passed over

    ReadBack r(now);
    for (CWndGraphicScalable* view : {&r.view1, &r.view2}) {
        EXPECT_EQ(view->m_pSeries[0]->size(), 86400u);
        EXPECT_EQ(view->m_pSeries[40]->size(), 86400u);
        EXPECT_EQ(view->m_pSeries[2]->size(), 0u) << "a series no file lists stays empty";
    }
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1000), 30.0f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1049), 34.9f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1050), 70.0f) << "the higher file number wins its seconds";
    // Series 1 is series 0 plus 100 tenths: 719 + 100 = 819, which reads as 81.9.
    EXPECT_FLOAT_EQ(r.At(1, now, kClock + 1069), 81.9f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1070), 37.0f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1099), 39.9f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1100), -1.0f) << "the seconds between runs are missing values";
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1200), 50.0f);
    EXPECT_FLOAT_EQ(r.At(40, now, kClock + 1249), 100.0f);
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1250), -1.0f);
    EXPECT_FLOAT_EQ(r.At(0, now, now), -1.0f) << "the future file left nothing";
    EXPECT_EQ(*r.view1.m_pSeries[0], *r.view2.m_pSeries[0]);
}

TEST(HistoryReader, FilesOutsideTheCapacityOrOfAnotherSeriesCountLeaveNothing) {
    HistoryEnvironment env;
    const int64_t now = kClock + 25 * 3600;
    // now - kClock is 90000. A day of 86400 values reaches back to second 3601 only, so rows 0 to
    // 3600 fall outside it.
    WriteRun(kClock, 3700, 0);  // 1 day kept: the first 3601 lines lie outside it
    {
        ReadBack r(now);
        EXPECT_FLOAT_EQ(r.At(0, now, kClock + 3600), -99.f) << "older than the capacity";
        EXPECT_FLOAT_EQ(r.At(0, now, kClock + 3601), 360.1f);
        EXPECT_FLOAT_EQ(r.At(0, now, kClock + 3699), 369.9f);
    }
    {
        ReadBack r(now, 4);  // the current row has four series: the file is rejected
        EXPECT_EQ(r.view1.m_pSeries[0]->size(), 0u);
        EXPECT_TRUE(r.log.Contains("Rejected, read from file 3, now 4")) << r.log.All();
    }
}

TEST(HistoryReader, NoHourFilesAtAllHandsNothingOverButEndsTheLoading) {
    HistoryEnvironment env;
    ReadBack r(kClock);
    for (int s = 0; s < 44; ++s) EXPECT_TRUE(r.view1.m_pSeries[s]->empty());
    EXPECT_FALSE(r.history.m_bLoading);
}

// A damaged hour file beside good ones: its hours stay empty, a log line names it.
struct DamagedCase {
    // name becomes the test's name suffix through the lambda in the instantiation below.
    const char* name;
    std::string bytes;        // of hour_1.log
    const char* logged;       // part of the log line
    int valuesKept;           // lines of hour_1 that still reach the views
};

class HistoryReaderDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(HistoryReaderDamaged, LeavesItsHoursEmptyWithALogLine) {
    const DamagedCase& c = GetParam();
    HistoryEnvironment env;
    const int64_t now = kClock + 20000;
    WriteRun(kClock + 1000, 10, 100);  // hour_0
    WriteRun(kClock + 5000, 10, 300);  // hour_1, replaced below
    WriteRun(kClock + 9000, 10, 500);  // hour_2
    // Only hour_1 is overwritten; hour_0 and hour_2 stay as the writer left them.
    ASSERT_TRUE(kvtest::WriteFileBytes(env.HourFile(1), c.bytes));

    ReadBack r(now);
    EXPECT_TRUE(r.log.Contains(c.logged)) << r.log.All();
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1009), 10.9f) << "the file before it";
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 9000), 50.0f) << "the file after it";
    // Lines that survive keep GoodLines' 30.0 + i / 10. Every later second of the damaged hour
    // reads -1.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(r.At(0, now, kClock + 5000 + i), i < c.valuesKept ? 30.0f + i / 10.f : -1.0f) << i;
}

namespace {

// 1700005000 is kClock + 5000, the same second at which the overwritten run began.
const std::wstring kGoodHead = L"<time>1700005000</>\r\r\n<i>0,1,40</>\r\r\n";

std::wstring GoodLines(int n) {
    std::wstring text;
    for (int i = 0; i < n; ++i) text += L"<t>" + std::to_wstring(300 + i) + L"," + std::to_wstring(1300 + i) + L",1000</>\r\r\n";
    return text;
}

// The multiplier and seed are fixed, so the 5000 bytes are the same on every run.
std::string Garbage() {
    std::string bytes;
    unsigned x = 12345;
    for (int i = 0; i < 5000; ++i) bytes += char((x = x * 1103515245u + 12345u) >> 16);
    return bytes;
}

}  // namespace

// A short line stops the file after the 6 lines before it, and the 3 good lines after it are lost
// as well. Zero bytes after 2 lines read as a cut after 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryReaderDamaged,
    testing::Values(
        DamagedCase{"Empty", "", "hour_1.log is empty", 0},
        DamagedCase{"OnlyTheByteOrderMark", "\xFF\xFE", "hour_1.log is empty", 0},
        DamagedCase{"Garbled", Garbage(), "hour_1.log has no time line", 0},
        DamagedCase{"CutInALine", Utf16File(kGoodHead + GoodLines(4) + L"<t>304,13"), "hour_1.log is cut after 4",
                    4},
        DamagedCase{"CutInTheIndex", Utf16File(L"<time>1700005000</>\r\r\n<i>0,1"), "no index line", 0},
        DamagedCase{"UnknownSeries", Utf16File(L"<time>1700005000</>\r\r\n<i>0,1,99</>\r\r\n" + GoodLines(10)),
                    "series that does not exist", 0},
        DamagedCase{"ShortLine", Utf16File(kGoodHead + GoodLines(6) + L"<t>306</>\r\r\n" + GoodLines(3)),
                    "stops at a line of 1 values", 6},
        DamagedCase{"ZeroCharacters", Utf16File(kGoodHead + GoodLines(2)) + std::string(64, '\0'),
                    "hour_1.log is cut after 2", 2}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(HistoryReader, AnOversizedFileIsNotReadAndTheOthersAre) {
    HistoryEnvironment env;
    const int64_t now = kClock + 20000;
    WriteRun(kClock + 1000, 10, 100);
    // Moving the end of the file past kMaxFileBytes produces the oversized file without writing
    // any content.
    HANDLE f = CreateFileW(env.HourFile(1).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = CTemperatureFile::kMaxFileBytes + 2;
    SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
    SetEndOfFile(f);
    CloseHandle(f);
    ReadBack r(now);
    EXPECT_TRUE(r.log.Contains("hour_1.log is larger than any")) << r.log.All();
    EXPECT_FLOAT_EQ(r.At(0, now, kClock + 1000), 10.0f);
}

TEST(HistoryReader, TagsAndNumberListsReadLikeTheRunTime) {
    struct Case {
        const wchar_t* text;
        int count;
        std::vector<int> numbers;
    } cases[] = {
        {L"", 0, {}},
        {L"452", 1, {452}},
        {L" -12, +7,x9,", 4, {-12, 7, 0, 0}},
        {L"99999999999,-99999999999", 2, {2147483647, -2147483647 - 1}},
    };
    // " -12, +7,x9," yields 4 numbers: "x9" and the empty field after the last comma each count as
    // 0. Values out of int range are clamped to the int limits.
    for (const Case& c : cases) {
        int numbers[45] = {};
        const int n = CTemperatureFile::ParseNumberList(c.text, wcslen(c.text), numbers, 45);
        EXPECT_EQ(n, c.count) << CStringA(CString(c.text)).GetString();
        for (int i = 0; i < n && i < int(c.numbers.size()); ++i) EXPECT_EQ(numbers[i], c.numbers[i]);
    }
    std::wstring many;
    for (int i = 0; i < 50; ++i) many += L"1,";
    int numbers[45];
    // 50 entries with room for 45: the count stops at 45.
    EXPECT_EQ(CTemperatureFile::ParseNumberList(many.data(), many.size(), numbers, 45), 45);

    const std::wstring text = L"<time>17</><i>0,1</>";
    size_t cursor = 0, length = 0;
    const wchar_t* value = nullptr;
    // The cursor moves to the "</>" that closes the value, 3 characters before the end. A tag that
    // lies before the cursor is not found, and the cursor does not move.
    EXPECT_TRUE(CTemperatureFile::GetTagValue(text.data(), text.size(), L"<i>", cursor, value, length));
    EXPECT_EQ(std::wstring(value, length), L"0,1");
    EXPECT_EQ(cursor, text.size() - 3);
    EXPECT_FALSE(CTemperatureFile::GetTagValue(text.data(), text.size(), L"<time>", cursor, value, length))
        << "only at or after the cursor";
    EXPECT_EQ(cursor, text.size() - 3);
}
