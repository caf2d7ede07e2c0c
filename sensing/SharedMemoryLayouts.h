// The shared-memory blocks that HWiNFO and GPU-Z publish, as far as this program reads
// them: object names, offsets and sizes. The readers work from the offsets (another
// program writes the block, so every access is checked against the mapped size); the
// packed records below are for the stand-in publisher that the tests use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hwinfo {

constexpr wchar_t kMappingName[] = L"Global\\HWiNFO_SENS_SM2";
constexpr wchar_t kMutexName[] = L"Global\\HWiNFO_SM2_MUTEX";

// Header.
constexpr size_t kPollTime = 12;            // 8 bytes, compared for equality only
constexpr size_t kSensorSection = 20;       // 4 bytes, offset from the block's start
constexpr size_t kSensorElementSize = 24;   // 4 bytes
constexpr size_t kSensorCount = 28;         // 4 bytes
constexpr size_t kReadingSection = 32;      // 4 bytes
constexpr size_t kReadingElementSize = 36;  // 4 bytes
constexpr size_t kReadingCount = 40;        // 4 bytes
constexpr size_t kHeaderSize = 44;

// Sensor element.
constexpr size_t kSensorNameOrig = 8;    // 128 bytes, 8-bit, the detected name
constexpr size_t kSensorNameUser = 136;  // 128 bytes, 8-bit, the user's name
constexpr size_t kStringBytes = 128;
constexpr size_t kSensorElementMin = kSensorNameUser + kStringBytes;  // 264

// Reading element.
constexpr size_t kReadingType = 0;       // 4 bytes, 1 = temperature
constexpr size_t kReadingSensor = 4;     // 4 bytes, sensor element index
constexpr size_t kReadingLabelUser = 140;  // 128 bytes
constexpr size_t kReadingUnit = 268;     // 16 bytes
constexpr size_t kUnitBytes = 16;
constexpr size_t kReadingValue = 284;    // 8 bytes, double
constexpr size_t kReadingElementMin = kReadingValue + 8;  // 292

constexpr uint32_t kTypeTemperature = 1;

#pragma pack(push, 1)
struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t revision;
    int64_t pollTime;
    uint32_t sensorSection;
    uint32_t sensorElementSize;
    uint32_t sensorCount;
    uint32_t readingSection;
    uint32_t readingElementSize;
    uint32_t readingCount;
};
struct SensorElement {
    uint32_t sensorId;
    uint32_t sensorInstance;
    char nameOrig[kStringBytes];
    char nameUser[kStringBytes];
};
struct ReadingElement {
    uint32_t type;
    uint32_t sensorIndex;
    uint32_t readingId;
    char labelOrig[kStringBytes];
    char labelUser[kStringBytes];
    char unit[kUnitBytes];
    double value;
};
#pragma pack(pop)
static_assert(sizeof(Header) == kHeaderSize, "header layout");
static_assert(offsetof(Header, pollTime) == kPollTime, "poll time offset");
static_assert(offsetof(Header, readingCount) == kReadingCount, "reading count offset");
static_assert(sizeof(SensorElement) == kSensorElementMin, "sensor element layout");
static_assert(offsetof(SensorElement, nameUser) == kSensorNameUser, "user sensor name offset");
static_assert(offsetof(ReadingElement, labelUser) == kReadingLabelUser, "label offset");
static_assert(offsetof(ReadingElement, unit) == kReadingUnit, "unit offset");
static_assert(offsetof(ReadingElement, value) == kReadingValue, "value offset");
static_assert(sizeof(ReadingElement) == kReadingElementMin, "reading element layout");

}  // namespace hwinfo

namespace gpuz {

constexpr wchar_t kMappingName[] = L"GPUZShMem";

constexpr size_t kBusy = 4;              // signed 32-bit, above 0 while GPU-Z rewrites
constexpr size_t kSensorTable = 131084;  // 128 records of 540 bytes
constexpr int kRecords = 128;
constexpr size_t kRecordSize = 540;
constexpr size_t kRecordName = 0;        // 256 UTF-16 units
constexpr size_t kNameUnits = 256;
constexpr size_t kRecordValue = 532;     // double
constexpr size_t kBlockSize = kSensorTable + kRecords * kRecordSize;  // 200204

#pragma pack(push, 1)
struct SensorRecord {
    wchar_t name[kNameUnits];
    wchar_t unit[8];
    uint32_t digits;
    double value;
};
#pragma pack(pop)
static_assert(sizeof(SensorRecord) == kRecordSize, "sensor record layout");
static_assert(offsetof(SensorRecord, value) == kRecordValue, "value offset");

}  // namespace gpuz
