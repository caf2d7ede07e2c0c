// Builds HWiNFO and GPU-Z shared-memory blocks with the layouts the readers expect;
// used by the stand-in publisher program and by the tests that write a block
// themselves (also malformed ones).
#pragma once

#include "sensing/SharedMemoryLayouts.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace standin {

struct HwinfoSensorSpec {
    std::string nameOrig;  // the detected name (used by the exclude test)
    std::string nameUser;  // the user's name (shown)
};
struct HwinfoReadingSpec {
    uint32_t type;    // 1 = temperature
    uint32_t sensor;  // sensor element index
    std::string label;
    std::string unit;  // "\xB0" "C" or "\xB0" "F"
    double value;
};

inline size_t HwinfoBlockSize(size_t sensors, size_t readings) {
    return sizeof(hwinfo::Header) + sensors * sizeof(hwinfo::SensorElement) +
           readings * sizeof(hwinfo::ReadingElement);
}

// Writes a well-formed block: header, then the sensor section, then the reading section.
inline void WriteHwinfoBlock(BYTE* block, const std::vector<HwinfoSensorSpec>& sensors,
                             const std::vector<HwinfoReadingSpec>& readings, int64_t pollTime) {
    hwinfo::Header h = {};
    h.signature = 0x53695748;  // "HWiS"
    h.version = 2;
    h.pollTime = pollTime;
    h.sensorSection = sizeof(hwinfo::Header);
    h.sensorElementSize = sizeof(hwinfo::SensorElement);
    h.sensorCount = uint32_t(sensors.size());
    h.readingSection = uint32_t(h.sensorSection + sensors.size() * sizeof(hwinfo::SensorElement));
    h.readingElementSize = sizeof(hwinfo::ReadingElement);
    h.readingCount = uint32_t(readings.size());
    std::memcpy(block, &h, sizeof(h));
    for (size_t i = 0; i < sensors.size(); ++i) {
        hwinfo::SensorElement e = {};
        e.sensorId = uint32_t(0xF000 + i);
        std::strncpy(e.nameOrig, sensors[i].nameOrig.c_str(), sizeof(e.nameOrig) - 1);
        std::strncpy(e.nameUser, sensors[i].nameUser.c_str(), sizeof(e.nameUser) - 1);
        std::memcpy(block + h.sensorSection + i * sizeof(e), &e, sizeof(e));
    }
    for (size_t j = 0; j < readings.size(); ++j) {
        hwinfo::ReadingElement r = {};
        r.type = readings[j].type;
        r.sensorIndex = readings[j].sensor;
        r.readingId = uint32_t(j);
        std::strncpy(r.labelOrig, readings[j].label.c_str(), sizeof(r.labelOrig) - 1);
        std::strncpy(r.labelUser, readings[j].label.c_str(), sizeof(r.labelUser) - 1);
        std::strncpy(r.unit, readings[j].unit.c_str(), sizeof(r.unit) - 1);
        r.value = readings[j].value;
        std::memcpy(block + h.readingSection + j * sizeof(r), &r, sizeof(r));
    }
}

inline hwinfo::Header* HwinfoHeader(BYTE* block) { return reinterpret_cast<hwinfo::Header*>(block); }

inline void SetHwinfoValue(BYTE* block, uint32_t j, double value) {
    const hwinfo::Header* h = HwinfoHeader(block);
    std::memcpy(block + h->readingSection + size_t(j) * h->readingElementSize + hwinfo::kReadingValue, &value,
                sizeof(value));
}

inline void WriteGpuzRecord(BYTE* block, int n, const wchar_t* name, double value) {
    gpuz::SensorRecord r = {};
    wcsncpy(r.name, name, gpuz::kNameUnits - 1);
    r.value = value;
    std::memcpy(block + gpuz::kSensorTable + size_t(n) * gpuz::kRecordSize, &r, sizeof(r));
}

inline void SetGpuzValue(BYTE* block, int n, double value) {
    std::memcpy(block + gpuz::kSensorTable + size_t(n) * gpuz::kRecordSize + gpuz::kRecordValue, &value,
                sizeof(value));
}

inline void SetGpuzBusy(BYTE* block, int32_t busy) { std::memcpy(block + gpuz::kBusy, &busy, sizeof(busy)); }

// A named block of the page file, kept while the object lives.
class SharedBlock {
public:
    SharedBlock(const wchar_t* name, size_t size) {
        m_h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), name);
        if (m_h) m_p = static_cast<BYTE*>(MapViewOfFile(m_h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (m_p) std::memset(m_p, 0, size);
    }
    ~SharedBlock() {
        if (m_p) UnmapViewOfFile(m_p);
        if (m_h) CloseHandle(m_h);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    BYTE* data() const { return m_p; }
    bool ok() const { return m_p != nullptr; }

private:
    HANDLE m_h = nullptr;
    BYTE* m_p = nullptr;
};

}  // namespace standin
