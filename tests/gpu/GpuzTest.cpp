// The GPU-Z reader against blocks this test publishes under GPU-Z's name.
#include <gtest/gtest.h>

#include "sensing/GpuZ.h"
#include "standins/MonitorBlocks.h"

#include <string>

namespace {
// Close runs from the destructor, so the reader is closed at the end of each test even when an
// ASSERT returns early.
struct Reader {
    CGpuzSharedMemory* p = new CGpuzSharedMemory;
    ~Reader() { p->Close(); }
};
}  // namespace

// Only slot 2 is listed: the clock names don't match, and the later Hot Spot Temperature in slot 7
// isn't taken. m_iIndex keeps the table slot, while ReadTemperature takes a list position, so 1 is
// past the end and gives -1. The stored 64.5 comes back as 65.
TEST(Gpuz, OffersOnlyTheFirstTemperatureSensor) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    standin::WriteGpuzRecord(block.data(), 0, L"GPU Core Clock", 1500);
    standin::WriteGpuzRecord(block.data(), 1, L"GPU Memory Clock", 7000);
    standin::WriteGpuzRecord(block.data(), 2, L"GPU Temperature", 64.5);
    standin::WriteGpuzRecord(block.data(), 7, L"Hot Spot Temperature", 80);
    Reader r;
    ASSERT_TRUE(r.p->Open());
    ASSERT_EQ(1u, r.p->m_records.size());
    EXPECT_EQ(2, r.p->m_records[0]->m_iIndex);
    EXPECT_STREQ(L"GPU Temperature", r.p->m_records[0]->m_strName.GetString());
    EXPECT_EQ(65, r.p->ReadTemperature(0));
    EXPECT_EQ(-1, r.p->ReadTemperature(1));
    EXPECT_FALSE(r.p->m_bLost);
}

// Open still reports success when nothing matches; only the empty list shows that no sensor was
// found.
TEST(Gpuz, NoTemperatureNameOpensWithAnEmptyList) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    standin::WriteGpuzRecord(block.data(), 0, L"GPU temperature", 60);  // other case
    Reader r;
    EXPECT_TRUE(r.p->Open());
    EXPECT_TRUE(r.p->m_records.empty());
}

// The cases share one open reader and overwrite its value each time. 64.5 gives 65 and 64.49 gives
// 64, so the value is rounded, and 0.3 rounds to 0, which sets m_bLost.
TEST(Gpuz, ValuesRoundAndZeroMarksTheReaderLost) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    standin::WriteGpuzRecord(block.data(), 0, L"GPU Temperature", 0);
    Reader r;
    ASSERT_TRUE(r.p->Open());
    struct Case {
        double value;
        int degrees;
        bool lost;
    } cases[] = {{64.5, 65, false}, {64.49, 64, false}, {0.3, 0, true}};
    for (const Case& c : cases) {
        standin::SetGpuzValue(block.data(), 0, c.value);
        EXPECT_EQ(c.degrees, r.p->ReadTemperature(0)) << c.value;
        EXPECT_EQ(c.lost, r.p->m_bLost) << c.value;
    }
}

// A read while the block is flagged busy keeps the last value and doesn't count as a lost reader.
// The first read gives 0 because nothing was read yet, and -5 written under the busy flag is
// ignored, so 58 stands.
TEST(Gpuz, WhileBusyTheLastValueStands) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    standin::WriteGpuzRecord(block.data(), 0, L"GPU Temperature", 0);
    Reader r;
    ASSERT_TRUE(r.p->Open());
    standin::SetGpuzBusy(block.data(), 1);
    EXPECT_EQ(0, r.p->ReadTemperature(0));  // nothing read yet
    EXPECT_FALSE(r.p->m_bLost);
    standin::SetGpuzBusy(block.data(), 0);
    standin::SetGpuzValue(block.data(), 0, 58);
    EXPECT_EQ(58, r.p->ReadTemperature(0));
    standin::SetGpuzBusy(block.data(), 1);
    standin::SetGpuzValue(block.data(), 0, -5);
    EXPECT_EQ(58, r.p->ReadTemperature(0));
    EXPECT_FALSE(r.p->m_bLost);
}

TEST(Gpuz, ShortBlockIsScannedOnlyAsFarAsItReaches) {
    // 33 pages: the table's records 0-6 lie inside, record 8 would lie past the end.
    const size_t size = 33 * 4096;
    standin::SharedBlock block(gpuz::kMappingName, size);
    ASSERT_TRUE(block.ok());
    standin::WriteGpuzRecord(block.data(), 6, L"GPU Clock", 1500);
    Reader r;
    ASSERT_TRUE(r.p->Open());
    EXPECT_TRUE(r.p->m_records.empty());
}

// The name fills all kNameUnits wide characters with no terminating zero. The record still matches
// though letters follow GPU Temperature, and its stored name is exactly kNameUnits long.
TEST(Gpuz, UnterminatedNameStopsAtItsField) {
    standin::SharedBlock block(gpuz::kMappingName, gpuz::kBlockSize);
    BYTE* record = block.data() + gpuz::kSensorTable;
    std::wstring name = L"GPU Temperature" + std::wstring(gpuz::kNameUnits, L'x');
    std::memcpy(record, name.c_str(), gpuz::kNameUnits * sizeof(wchar_t));
    Reader r;
    ASSERT_TRUE(r.p->Open());
    ASSERT_EQ(1u, r.p->m_records.size());
    EXPECT_EQ(int(gpuz::kNameUnits), r.p->m_records[0]->m_strName.GetLength());
}

// Without a published block, neither Open nor FindTemperatureSensor succeeds.
TEST(Gpuz, NoBlockNoConnection) {
    Reader r;
    EXPECT_FALSE(r.p->Open());
    EXPECT_FALSE(r.p->FindTemperatureSensor());
}
