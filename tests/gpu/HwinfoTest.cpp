// The HWiNFO reader against blocks this test publishes under HWiNFO's names.
#include <gtest/gtest.h>

#include "sensing/HwInfo.h"
#include "standins/MonitorBlocks.h"
#include "tests/common/TestSupport.h"

#include <string>

using standin::HwinfoReadingSpec;
using standin::HwinfoSensorSpec;

namespace {
// Unit strings for readings; ValuesBecomeWholeDegreesCelsius shows kF values converted and kC
// values kept.
const char kC[] = "\xB0" "C";
const char kF[] = "\xB0" "F";

// HWiNFO's block and mutex as a running HWiNFO leaves them.
class PublishedBlock {
public:
    // A size of 0 sizes the block from the two lists and fills it. Any other size leaves the block
    // as created, which lets a test build one shorter than its header. The mutex under
    // hwinfo::kMutexName is held for the object's life, as a running HWiNFO holds it.
    PublishedBlock(const std::vector<HwinfoSensorSpec>& sensors, const std::vector<HwinfoReadingSpec>& readings,
                   size_t size = 0)
        : m_block(hwinfo::kMappingName, size ? size : standin::HwinfoBlockSize(sensors.size(), readings.size())),
          m_mutex(CreateMutexW(nullptr, FALSE, hwinfo::kMutexName)) {
        if (m_block.ok() && !size) standin::WriteHwinfoBlock(m_block.data(), sensors, readings, 1);
    }
    ~PublishedBlock() { EndHwinfo(); }
    // Closes the mutex, as HWiNFO would on exit, while the block stays mapped. The handle is
    // nulled so the destructor doesn't close it again.
    void EndHwinfo() {
        if (m_mutex) CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
    BYTE* data() { return m_block.data(); }
    hwinfo::Header* header() { return standin::HwinfoHeader(m_block.data()); }

private:
    standin::SharedBlock m_block;
    HANDLE m_mutex;
};

// Each sensor has a detected name and a user name; readings report the user name.
std::vector<HwinfoSensorSpec> Sensors() {
    return {{"CPU [#0]: Intel Core i7", "My CPU"}, {"GPU [#0]: NVIDIA GeForce", "My GPU"}};
}

// A file of the program folder for one test; a file that was there before comes back.
class ProgramFile {
public:
    // The old bytes are kept only if the file existed; CreateDirectoryW simply fails when the
    // folder is already there.
    ProgramFile(const std::wstring& folder, const std::wstring& name, const std::string& text)
        : m_folder(kvtest::ProgramFolder() + L"\\" + folder), m_path(m_folder + L"\\" + name) {
        m_existed = kvtest::FileExists(m_path);
        if (m_existed) m_old = kvtest::ReadFileBytes(m_path);
        CreateDirectoryW(m_folder.c_str(), nullptr);
        kvtest::WriteFileBytes(m_path, text);
    }
    // RemoveDirectoryW removes only an empty folder, so a folder that holds other files stays.
    ~ProgramFile() {
        if (m_existed) {
            kvtest::WriteFileBytes(m_path, m_old);
            return;
        }
        DeleteFileW(m_path.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

private:
    std::wstring m_folder, m_path;
    bool m_existed = false;
    std::string m_old;
};
}  // namespace

// Vcore, whose first field isn't 1, and Orphan, whose sensor element doesn't exist, are not
// listed. m_iReading keeps the block position (0 and 2), while ReadTemperature takes the list
// position, so 1 gives 61 and 2 is past the end.
TEST(Hwinfo, ListsTemperatureReadingsWithTheirShownNames) {
    PublishedBlock hw(Sensors(), {{1, 0, "CPU Package", kC, 45.0},
                                  {2, 0, "Vcore", "V", 1.2},
                                  {1, 1, "GPU Temperature", kC, 61.0},
                                  {1, 7, "Orphan", kC, 30.0}});  // no such sensor element
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    ASSERT_EQ(2u, reader.m_readings.size());
    EXPECT_EQ(0, reader.m_readings[0]->m_iReading);
    EXPECT_STREQ(L"CPU Package", reader.m_readings[0]->m_strLabel.GetString());
    EXPECT_STREQ(L"My CPU", reader.m_readings[0]->m_strSensor.GetString());
    EXPECT_EQ(2, reader.m_readings[1]->m_iReading);
    EXPECT_STREQ(L"My GPU", reader.m_readings[1]->m_strSensor.GetString());
    EXPECT_EQ(61, reader.ReadTemperature(1));
    EXPECT_EQ(-1, reader.ReadTemperature(2));
}

// Celsius values are cut toward zero (45.9 to 45, -3.7 to -3), and a % reading is kept as it is.
// 122 F is exactly 50 C, while 100 F is 37.78 C and is expected as 38, so this path rounds rather
// than cuts.
TEST(Hwinfo, ValuesBecomeWholeDegreesCelsius) {
    struct Case {
        const char* unit;
        double value;
        int degrees;
    } cases[] = {{kF, 122.0, 50}, {kF, 100.0, 38}, {kC, 45.9, 45}, {kC, -3.7, -3}, {"%", 99.9, 99}};
    std::vector<HwinfoReadingSpec> readings;
    for (const Case& c : cases) readings.push_back({1, 0, "T", c.unit, c.value});
    PublishedBlock hw(Sensors(), readings);
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(cases[i].degrees, reader.ReadTemperature(i)) << cases[i].value;
}

// Each case writes its own hwinfo.xml and removes it before the next. Texts are compared with
// lowercased detected names: cpu drops one reading and CPU drops none. nvidia, found only in the
// GPU's detected name and not its user name, drops the GPU reading, and an empty text drops both.
TEST(Hwinfo, ExcludeListMatchesLowerCasedDetectedNames) {
    struct Case {
        const char* file;
        size_t listed;
    } cases[] = {
        {"<list><exclude><text>cpu</text></exclude></list>", 1},
        {"<list><exclude><text>CPU</text></exclude></list>", 2},
        {"<list><exclude><text>xyz</text></exclude><exclude><text>nvidia</text></exclude></list>", 1},
        {"<list><exclude></exclude></list>", 0},  // an empty text matches every name
        {"<other></other>", 2},
    };
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}, {1, 1, "GPU", kC, 60.0}});
    for (const Case& c : cases) {
        ProgramFile file(L"sensor", L"hwinfo.xml", c.file);
        CHwinfoSharedMemory reader;
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(c.listed, reader.m_readings.size()) << c.file;
    }
}

// An out-of-range index returns -1 without touching either counter. A changed poll time resets
// m_iUnchangedReads to 0; the 79th unchanged read in a row leaves m_bLost clear, and the 80th sets
// it.
TEST(Hwinfo, UnchangedPollTimeMarksTheReaderLost) {
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}});
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(-1, reader.ReadTemperature(-1));
    EXPECT_EQ(0, reader.m_iUnchangedReads);
    EXPECT_EQ(0, reader.m_iMutexCheck);

    reader.ReadTemperature(0);  // takes the poll time
    for (int i = 0; i < 79; ++i) reader.ReadTemperature(0);
    EXPECT_FALSE(reader.m_bLost);
    hw.header()->pollTime = 2;
    reader.ReadTemperature(0);
    EXPECT_EQ(0, reader.m_iUnchangedReads);
    for (int i = 0; i < 79; ++i) reader.ReadTemperature(0);
    EXPECT_FALSE(reader.m_bLost);
    reader.ReadTemperature(0);
    EXPECT_TRUE(reader.m_bLost);
    EXPECT_EQ(45, reader.ReadTemperature(0));  // values still come; callers check m_bLost
}

// pollTime changes on every call, so the unchanged-time rule never fires and only the missing
// mutex can mark the reader lost, which happens on call 52 and not before.
TEST(Hwinfo, VanishedMutexIsNoticedOnTheFiftySecondCall) {
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}});
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    hw.EndHwinfo();
    for (int call = 1; call <= 52; ++call) {
        hw.header()->pollTime = 100 + call;  // still refreshing
        reader.ReadTemperature(0);
        EXPECT_EQ(call == 52, reader.m_bLost) << call;
    }
}

// A failed Open leaves the reader reusable: the same object connects once the block exists.
TEST(Hwinfo, NoBlockMeansNoConnectionUntilItAppears) {
    CHwinfoSharedMemory reader;
    EXPECT_FALSE(reader.Open());
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}});
    EXPECT_TRUE(reader.Open());
    EXPECT_EQ(1u, reader.m_readings.size());
}

// Counts that run past the block still list the two readings that fit. An offset or element size
// that doesn't fit, or an element too small, lists none, yet every case still opens.
TEST(Hwinfo, LyingHeadersGiveNoValue) {
    const uint32_t kHuge = 0xFFFFFFF0u;
    struct Case {
        const char* what;
        void (*lie)(hwinfo::Header*);
        size_t listed;
    } cases[] = {
        {"reading section past the end", [](hwinfo::Header* h) { h->readingSection = kHuge; }, 0},
        {"reading count past the end", [](hwinfo::Header* h) { h->readingCount = kHuge; }, 2},
        {"reading element too small", [](hwinfo::Header* h) { h->readingElementSize = 8; }, 0},
        {"reading element huge", [](hwinfo::Header* h) { h->readingElementSize = kHuge; }, 0},
        {"sensor section past the end", [](hwinfo::Header* h) { h->sensorSection = kHuge; }, 0},
        {"sensor count past the end", [](hwinfo::Header* h) { h->sensorCount = kHuge; }, 2},
        {"sensor element too small", [](hwinfo::Header* h) { h->sensorElementSize = 0; }, 0},
    };
    for (const Case& c : cases) {
        PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}, {1, 1, "GPU", kC, 60.0}});
        c.lie(hw.header());
        CHwinfoSharedMemory reader;
        ASSERT_TRUE(reader.Open()) << c.what;
        EXPECT_EQ(c.listed, reader.m_readings.size()) << c.what;
    }

    // A block that moves its reading section away after the list was made.
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}});
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(45, reader.ReadTemperature(0));
    // Bounds are checked again on each read, so moving the section or growing the element size
    // after Open gives -1 instead of a value.
    hw.header()->readingSection = kHuge;
    EXPECT_EQ(-1, reader.ReadTemperature(0));
    hw.header()->readingSection = sizeof(hwinfo::Header);
    hw.header()->readingElementSize = kHuge;
    EXPECT_EQ(-1, reader.ReadTemperature(0));
}

// A nonzero size skips writing, so the block is 16 bytes, shorter than hwinfo::Header; Open
// succeeds with nothing listed.
TEST(Hwinfo, BlockShorterThanItsHeaderOpensEmpty) {
    PublishedBlock hw({}, {}, 16);
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(reader.m_readings.empty());
    EXPECT_EQ(-1, reader.ReadTemperature(0));
}

// Both user-text fields are filled with kStringBytes letters and no zero; each comes back exactly
// kStringBytes characters long.
TEST(Hwinfo, UnterminatedTextsStopAtTheirField) {
    PublishedBlock hw(Sensors(), {{1, 0, "Core", kC, 45.0}});
    BYTE* block = hw.data();
    const hwinfo::Header* h = hw.header();
    std::memset(block + h->sensorSection + hwinfo::kSensorNameUser, 'S', hwinfo::kStringBytes);
    std::memset(block + h->readingSection + hwinfo::kReadingLabelUser, 'L', hwinfo::kStringBytes);
    CHwinfoSharedMemory reader;
    ASSERT_TRUE(reader.Open());
    ASSERT_EQ(1u, reader.m_readings.size());
    EXPECT_EQ(std::wstring(hwinfo::kStringBytes, L'L'), reader.m_readings[0]->m_strLabel.GetString());
    EXPECT_EQ(std::wstring(hwinfo::kStringBytes, L'S'), reader.m_readings[0]->m_strSensor.GetString());
}
