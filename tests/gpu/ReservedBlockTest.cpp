// The shared-memory readers against blocks published reserved (SEC_RESERVE) with only
// part committed: nothing past the last committed page is read, so a reserved block
// gives no value instead of a fault on Windows (or zeros under Wine).
#include <gtest/gtest.h>

#include "framework/Scoped.h"
#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "standins/MonitorBlocks.h"

#include <cstring>
#include <vector>

namespace {

const size_t kPage = 4096;

// A named block reserved at its size plus one page; its first `committed` bytes (rounded
// up to pages) are committed and filled from `content`. The page past the block stays
// reserved: under Wine 8.0 a commit that reaches the end of a view is not seen by the
// other views of the block.
class ReservedBlock {
public:
    ReservedBlock(const wchar_t* name, size_t size, size_t committed, const std::vector<BYTE>& content) {
        m_mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                           DWORD(size + kPage), name));
        if (!m_mapping) return;
        m_view.reset(MapViewOfFile(m_mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!m_view) return;
        BYTE* p = static_cast<BYTE*>(const_cast<void*>(m_view.get()));
        if (committed > 0) {
            if (!VirtualAlloc(p, committed, MEM_COMMIT, PAGE_READWRITE)) return;
            std::memcpy(p, content.data(), committed < content.size() ? committed : content.size());
        }
        m_ok = true;
    }
    bool ok() const { return m_ok; }

private:
    CScopedHandle m_mapping;
    CScopedView m_view;
    bool m_ok = false;
};

struct Committed {
    const char* name;
    size_t bytes;  // committed from the start
};

}  // namespace

TEST(ReservedBlock, ReadableSizeIsTheCommittedPagesOnly) {
    const size_t size = 64 * kPage;
    const std::vector<BYTE> content(size, 0x5A);
    const Committed cases[] = {{"nothing", 0}, {"one page", kPage}, {"all", size}};
    for (const Committed& c : cases) {
        SCOPED_TRACE(c.name);
        ReservedBlock block(L"KvReservedBlockTest", size, c.bytes, content);
        ASSERT_TRUE(block.ok());
        // Another view of the same block, as a reader maps it.
        CScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, L"KvReservedBlockTest"));
        ASSERT_TRUE(mapping);
        CScopedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(view);
        EXPECT_EQ(CommittedViewSize(view.get()), c.bytes);
    }
    EXPECT_EQ(CommittedViewSize(nullptr), 0u);
}

TEST(ReservedBlock, HwinfoReadsOnlyReadingsInsideCommittedPages) {
    std::vector<standin::HwinfoReadingSpec> readings;
    for (int j = 0; j < 40; ++j) readings.push_back({1, 0, "Core", "\xB0" "C", 50.0 + j});
    const size_t size = standin::HwinfoBlockSize(1, readings.size());
    std::vector<BYTE> content(size + kPage, 0);
    standin::WriteHwinfoBlock(content.data(), {{"CPU", "CPU"}}, readings, 1);
    const size_t section = standin::HwinfoHeader(content.data())->readingSection;
    const size_t element = sizeof(hwinfo::ReadingElement);
    // One page holds some readings whole; the next one starts inside it and ends past it.
    const size_t inFirstPage = (kPage - section) / element;
    ASSERT_LT(section + inFirstPage * element, kPage) << "a reading must straddle the page end";

    struct Case {
        const char* name;
        size_t committed;
        size_t listed;
    } cases[] = {{"nothing", 0, 0}, {"one page", kPage, inFirstPage}, {"all", size, readings.size()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReservedBlock block(hwinfo::kMappingName, size, c.committed, content);
        ASSERT_TRUE(block.ok());
        CHwinfoSharedMemory reader;
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(reader.m_readings.size(), c.listed);
        if (c.listed > 0) {
            EXPECT_EQ(reader.ReadTemperature(int(c.listed) - 1), 50 + int(c.listed) - 1);
        }
    }
}

TEST(ReservedBlock, GpuzFindsNoSensorPastTheCommittedPages) {
    std::vector<BYTE> content(gpuz::kBlockSize, 0);
    // Record 7 begins in page 32 and ends in page 33.
    standin::WriteGpuzRecord(content.data(), 7, L"GPU Temperature", 61);
    const size_t record7 = gpuz::kSensorTable + 7 * gpuz::kRecordSize;
    const size_t throughPage32 = (record7 / kPage + 1) * kPage;
    ASSERT_LT(throughPage32, record7 + gpuz::kRecordSize);

    struct Case {
        const char* name;
        size_t committed;
        bool found;
    } cases[] = {{"nothing", 0, false},
                 {"one page", kPage, false},
                 {"up to the middle of the record", throughPage32, false},
                 {"all", gpuz::kBlockSize, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReservedBlock block(gpuz::kMappingName, gpuz::kBlockSize, c.committed, content);
        ASSERT_TRUE(block.ok());
        CGpuzSharedMemory* reader = new CGpuzSharedMemory;
        EXPECT_TRUE(reader->Open());
        EXPECT_EQ(!reader->m_records.empty(), c.found);
        if (c.found) {
            EXPECT_EQ(reader->ReadTemperature(0), 61);
        }
        reader->Close();
    }
}
