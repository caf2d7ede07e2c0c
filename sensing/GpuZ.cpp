/*
 * Reads GPU-Z's shared-memory block read-only. Open opens the named mapping, maps a view and keeps
 * the first sensor record whose name contains "Temperature", as the only entry of m_records.
 * ReadTemperature rounds that record's value to whole degrees, and checks each record against the
 * committed view size before reading it. Close releases everything and deletes the object itself.
 */
#include "sensing/GpuZ.h"

#include "sensing/SharedMemoryLayouts.h"

#include <cmath>
#include <cstring>
#include <cwchar>

namespace {
// Adds 0.5 and truncates: 41.5 gives 42, 41.4 gives 41. Non-finite values give 0, which
// ReadTemperature takes as lost. The clamps keep the int conversion defined.
int RoundDegrees(double v) {
    if (!std::isfinite(v)) return 0;
    v += 0.5;
    if (v > 1e6) return 1000000;
    if (v < -1e6) return -1000000;
    return int(v);
}
}  // namespace

CGpuzSharedMemory::~CGpuzSharedMemory() { Release(); }

bool CGpuzSharedMemory::OpenMapping() {
    // Read access is all the reader needs; another program owns the block.
    if (!m_hMapping) m_hMapping.reset(OpenFileMappingW(FILE_MAP_READ, FALSE, gpuz::kMappingName));
    return m_hMapping.valid();
}

bool CGpuzSharedMemory::Open() { return OpenMapping() && FindTemperatureSensor(); }

bool CGpuzSharedMemory::RecordFits(int n) const {
    // E.g. record 0 needs kSensorTable + kRecordSize bytes of view.
    size_t end = gpuz::kSensorTable + size_t(n + 1) * gpuz::kRecordSize;
    return View() && n >= 0 && n < gpuz::kRecords && end <= m_nViewSize;
}

bool CGpuzSharedMemory::FindTemperatureSensor() {
    m_view.reset();
    m_nViewSize = 0;
    m_records.clear();
    m_view.reset(MapViewOfFile(m_hMapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!m_view) return false;
    m_nViewSize = CommittedViewSize(m_view.get());
    // Stops at the first record the view cannot hold, or at the first match. A view with no match
    // still returns true with an empty list, and then every choice reads -1.
    for (int n = 0; n < gpuz::kRecords && RecordFits(n); ++n) {
        // One unit longer than the copy and zero-filled, so the text ends even when a name fills
        // all kNameUnits.
        wchar_t name[gpuz::kNameUnits + 1] = {};
        std::memcpy(name, View() + gpuz::kSensorTable + size_t(n) * gpuz::kRecordSize + gpuz::kRecordName,
                    gpuz::kNameUnits * sizeof(wchar_t));
        CString text(name);
        if (text.Find(L"Temperature") >= 0) {
            auto record = std::make_unique<GpuzRecord>();
            record->m_iIndex = n;
            record->m_strName = text;
            m_records.push_back(std::move(record));
            break;
        }
    }
    return true;
}

int CGpuzSharedMemory::ReadTemperature(int choice) {
    if (choice < 0 || size_t(choice) >= m_records.size()) return -1;
    int n = m_records[size_t(choice)]->m_iIndex;
    if (!RecordFits(n)) return -1;
    int32_t busy;
    std::memcpy(&busy, View() + gpuz::kBusy, sizeof(busy));
    // While GPU-Z marks the block busy, the previous value comes back unread and m_bLost is left
    // as it is.
    if (busy > 0) return m_iLastValue;
    double value;
    std::memcpy(&value, View() + gpuz::kSensorTable + size_t(n) * gpuz::kRecordSize + gpuz::kRecordValue,
                sizeof(value));
    int v = RoundDegrees(value);
    m_iLastValue = v;
    if (v <= 0) m_bLost = true;
    return v;
}

void CGpuzSharedMemory::Release() {
    m_view.reset();
    m_nViewSize = 0;
    m_hMapping.reset();
    m_records.clear();
}

void CGpuzSharedMemory::Close() {
    Release();
    delete this;
}
