// The remote graph packet: its bytes for a scripted history, its 28 blocks in order,
// the start time it settles on, and its bounds.
#include <gtest/gtest.h>

#include "tests/graph/GraphTestSupport.h"
#include "ui/DlgGraphic.h"
#include "remote/RemoteGraphPacket.h"

#include <vector>

using namespace kvgraphtest;

namespace {

const int kBlockOrder[28] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};

// The Graph page's view after rows closed at clock kClock - rows + 1 ... kClock: each
// series s of present holds s + row / 10 degrees, series 32 only for the last gpuRows.
struct ScriptedView {
    CWndGraphic view;
    ScriptedView(int rows, int gpuRows) {
        for (int r = 0; r < rows; ++r) {
            SetGraphClock(kClock - rows + 1 + r);
            for (int s : {0, 1, 15, 40, 43}) view.AddValue(s, float(s) + float(r) / 10);
            if (r >= rows - gpuRows) view.AddValue(32, 32.f + float(r) / 10);
        }
    }
    std::string Reply(const char* request) {
        std::vector<char> buffer(0x4C00, 'x');
        view.OnRemoteGraphRequest(WPARAM(request), LPARAM(buffer.data()));
        return std::string(buffer.data());  // up to the terminating zero
    }
};

std::string Head(int64_t start) {
    return "Kelvane_From_To3" + std::to_string(start) + std::string("\x01\x11\x09\x65\x65");
}

std::string Pair(float x) {
    unsigned char a, b;
    RemoteGraphPair(x, a, b);
    return std::string{char(a), char(b)};
}

// The blocks after the head, each as the values it carries.
std::vector<std::vector<int>> Blocks(const std::string& packet, size_t headSize) {
    std::vector<std::vector<int>> blocks(1);
    for (size_t i = headSize; i < packet.size();) {
        if (packet[i] == 0x01) {
            blocks.emplace_back();
            ++i;
            continue;
        }
        const int first = uint8_t(packet[i]), second = uint8_t(packet[i + 1]);
        blocks.back().push_back((second - 2) * 64 + (first - 2) / 4);
        i += 2;
    }
    blocks.pop_back();  // nothing follows the last 0x01
    return blocks;
}

}  // namespace

TEST(RemoteGraphPacket, PairsFollowTheWireFormulaAndNeverHoldAZeroByte) {
    struct Case {
        float x;
        unsigned char first, second;
    } cases[] = {
        {45.3f, 0x16, 0x09}, {0.f, 0x02, 0x02}, {100.f, 0xA2, 0x11}, {1625.5f, 0xFE, 0xFF},
        {-1.f, 0x02, 0x02},   // a missing value goes out as 0, never as a zero byte
        {2000.f, 0xFE, 0xFF}, // above the wire's range: its largest value
    };
    for (const Case& c : cases) {
        unsigned char a = 0, b = 0;
        RemoteGraphPair(c.x, a, b);
        EXPECT_EQ(a, c.first) << c.x;
        EXPECT_EQ(b, c.second) << c.x;
    }
}

TEST(RemoteGraphPacket, ARequestThreeSecondsBackCarriesTheThreeNewestValuesOfEachSeries) {
    HistoryEnvironment env;
    ScriptedView v(10, 4);
    const std::string packet = v.Reply(std::to_string(kClock - 3).c_str());
    std::string expected = Head(kClock - 3);
    for (int s : kBlockOrder) {
        if (s == 0 || s == 1 || s == 15 || s == 40 || s == 43 || s == 32)
            for (int r = 7; r < 10; ++r) expected += Pair(float(s) + float(r) / 10);
        expected += '\x01';
    }
    EXPECT_EQ(packet, expected);
}

TEST(RemoteGraphPacket, TheStartTimeSettlesOnTheOldestValueTheRequestOrTheFuture) {
    HistoryEnvironment env;
    ScriptedView v(10, 4);
    // "0" and a text without digits: from the second oldest value of series 0 on.
    for (const char* request : {"0", "abc", " -7"}) {
        const std::string packet = v.Reply(request);
        const size_t head = Head(kClock - 9).size();
        ASSERT_EQ(packet.substr(0, head), Head(kClock - 9)) << request;
        const auto blocks = Blocks(packet, head);
        ASSERT_EQ(blocks.size(), 28u);
        EXPECT_EQ(blocks[0].size(), 9u);
        EXPECT_EQ(blocks[0].front(), 1) << "0.1 degrees: the second oldest value";
        EXPECT_EQ(blocks[16].size(), 4u) << "the GPU that began later sends all it has";
        EXPECT_EQ(blocks[16].front(), 326);
        EXPECT_EQ(blocks[27].back(), 439) << "the GPU target ends the packet";
    }
    // A time after the newest value: every block empty.
    EXPECT_EQ(v.Reply(std::to_string(kClock + 100).c_str()), Head(kClock + 100) + std::string(28, '\x01'));
    EXPECT_EQ(v.Reply(std::to_string(kClock).c_str()), Head(kClock) + std::string(28, '\x01'));

    CWndGraphic empty;
    std::vector<char> buffer(0x4C00, 'x');
    empty.OnRemoteGraphRequest(WPARAM("-5"), LPARAM(buffer.data()));
    EXPECT_EQ(std::string(buffer.data()), Head(0) + std::string(28, '\x01'));
    empty.OnRemoteGraphRequest(WPARAM("77"), LPARAM(buffer.data()));
    EXPECT_EQ(std::string(buffer.data()), Head(77) + std::string(28, '\x01'));
}

TEST(RemoteGraphPacket, FullSeriesAreCutAt280ValuesAndThePacketStaysInsideItsBound) {
    HistoryEnvironment env;
    CWndGraphic view;
    for (int r = 0; r < 300; ++r) {
        SetGraphClock(kClock - 299 + r);
        for (int s = 0; s < 44; ++s) view.AddValue(s, 1625.5f);  // the largest value on the wire
    }
    std::vector<char> buffer(0x4C00, 'x');
    view.OnRemoteGraphRequest(WPARAM("0"), LPARAM(buffer.data()));
    const std::string packet(buffer.data());
    const size_t head = Head(kClock - 299).size();
    const auto blocks = Blocks(packet, head);
    ASSERT_EQ(blocks.size(), 28u);
    for (const auto& b : blocks) EXPECT_EQ(b.size(), 280u);
    EXPECT_LE(packet.size() + 1, 15741u);
    EXPECT_EQ(packet.size(), head + 28 * 561);

    // A buffer smaller than the packet: cut, but still ended by its zero.
    char small[40];
    EXPECT_EQ(WriteRemoteGraphPacket("0", view, view.m_tLastSample, small, sizeof(small)), sizeof(small));
    EXPECT_EQ(small[39], 0);
}

TEST(RemoteGraphPacket, TheGraphPagePassesTheRequestToItsView) {
    HistoryEnvironment env(1, false);
    CDlgGraphic page;
    SetGraphClock(kClock - 1);
    page.OnGraphSample(0, 452);
    page.OnGraphSample(0, 453);  // closes the row 45.2
    SetGraphClock(kClock);
    page.OnGraphSample(0, 454);  // closes the row 45.3
    std::vector<char> buffer(0x4C00, 'x');
    EXPECT_EQ(page.OnRemoteGraphRequest(WPARAM("0"), LPARAM(buffer.data())), 0);
    EXPECT_EQ(std::string(buffer.data()), Head(kClock - 1) + Pair(45.3f) + std::string(28, '\x01'));
}
