/*
 * Reads HWiNFO's shared-memory block read-only. Open maps the view once and loads the exclude list
 * from sensor\hwinfo.xml. It then keeps a pointer to each sensor element the header places inside
 * the view, and lists every temperature reading whose sensor's original name is not excluded.
 * ReadTemperature takes a position in that list and finds the element again from the header on
 * each call. It returns whole degrees Celsius and marks the reader lost when the poll time stays
 * unchanged or the mutex cannot be opened. Every offset passes Fits against the committed view
 * size before it is read.
 */
#include "sensing/HwInfo.h"

#include "core/Xml.h"
#include "sensing/SharedMemoryLayouts.h"

#include <cmath>
#include <cstring>

namespace {
constexpr int kLostAfterUnchangedReads = 80;
constexpr int kMutexTestEvery = 50;  // the test runs when the count is above this

// An 8-bit text of at most n bytes, terminated or not, converted with the thread's
// ANSI code page.
CString BoundedText(const BYTE* p, size_t n) {
    // strnlen stops at n, so an unterminated field gives exactly n characters.
    const char* s = reinterpret_cast<const char*>(p);
    return CString(CodePageToWide(s, int(strnlen(s, n)), CP_THREAD_ACP));
}

template <typename T>
T Load(const BYTE* p) {
    // Copying through memcpy needs no alignment of p.
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Truncation toward zero that a value outside int (or not a number) cannot break.
int TruncateDegrees(double v) {
    // Non-finite values give -1, the same answer as a missing reading.
    if (!std::isfinite(v)) return -1;
    if (v > 1e6) return 1000000;
    if (v < -1e6) return -1000000;
    return int(v);
}
}  // namespace

CHwinfoSharedMemory::~CHwinfoSharedMemory() { Close(); }

bool CHwinfoSharedMemory::Fits(uint64_t offset, uint64_t length) const {
    // offset is tested first, so offset + length is never formed and cannot overflow; e.g. an
    // offset beyond the view fails before the subtraction.
    return View() && offset <= m_nViewSize && length <= m_nViewSize - offset;
}

uint32_t CHwinfoSharedMemory::HeaderWord(size_t offset) const { return Load<uint32_t>(View() + offset); }

bool CHwinfoSharedMemory::OpenMapping() {
    if (!m_hMapping) m_hMapping.reset(OpenFileMappingW(FILE_MAP_READ, FALSE, hwinfo::kMappingName));
    return m_hMapping.valid();
}

bool CHwinfoSharedMemory::Open() {
    if (!OpenMapping()) return false;
    // The view is mapped once and kept across later calls; the three lists are rebuilt on every
    // call.
    if (!m_view) {
        m_view.reset(MapViewOfFile(m_hMapping.get(), FILE_MAP_READ, 0, 0, 0));
        if (!m_view) return false;
        m_nViewSize = CommittedViewSize(m_view.get());
    }
    m_sensors.clear();
    m_excludes.clear();
    m_readings.clear();
    LoadExcludeList();
    if (Fits(0, hwinfo::kHeaderSize)) {
        uint64_t section = HeaderWord(hwinfo::kSensorSection);
        uint64_t size = HeaderWord(hwinfo::kSensorElementSize);
        uint32_t count = HeaderWord(hwinfo::kSensorCount);
        if (size >= hwinfo::kSensorElementMin) {
            // k * size is computed in 64 bits. The loop stops at the first element outside the
            // view, so each kept pointer's position equals its sensor number.
            for (uint32_t k = 0; k < count && Fits(section + k * size, size); ++k)
                m_sensors.push_back(View() + section + k * size);
        }
    }
    ListTemperatureReadings();
    return true;
}

void CHwinfoSharedMemory::LoadExcludeList() {
    CXml xml(L"sensor\\hwinfo.xml", false);
    if (!xml.FindGroup(L"list")) return;
    while (xml.ReadGroup(L"exclude", false)) {
        CString text;
        xml.GetValue(L"text", text);
        m_excludes.push_back(text);
    }
}

const BYTE* CHwinfoSharedMemory::ReadingElement(uint32_t j) const {
    if (!Fits(0, hwinfo::kHeaderSize)) return nullptr;
    uint64_t section = HeaderWord(hwinfo::kReadingSection);
    uint64_t size = HeaderWord(hwinfo::kReadingElementSize);
    if (size < hwinfo::kReadingElementMin || !Fits(section + uint64_t(j) * size, size)) return nullptr;
    return View() + section + uint64_t(j) * size;
}

void CHwinfoSharedMemory::ListTemperatureReadings() {
    if (!Fits(0, hwinfo::kHeaderSize)) return;
    uint32_t count = HeaderWord(hwinfo::kReadingCount);
    for (uint32_t j = 0; j < count; ++j) {
        const BYTE* element = ReadingElement(j);
        if (!element) break;  // the rest of the section lies outside the block
        if (Load<uint32_t>(element + hwinfo::kReadingType) != hwinfo::kTypeTemperature) continue;
        uint32_t s = Load<uint32_t>(element + hwinfo::kReadingSensor);
        // Readings whose sensor number lies past the collected sensors are skipped, as are all
        // readings when the element size was too small.
        if (s >= m_sensors.size()) continue;
        const BYTE* sensor = m_sensors[s];
        if (IsExcluded(BoundedText(sensor + hwinfo::kSensorNameOrig, hwinfo::kStringBytes))) continue;
        auto reading = std::make_unique<HwinfoReading>();
        // Holds the element number j, whereas ReadTemperature's index is the position in
        // m_readings.
        reading->m_iReading = int(j);
        reading->m_strLabel = BoundedText(element + hwinfo::kReadingLabelUser, hwinfo::kStringBytes);
        reading->m_strSensor = BoundedText(sensor + hwinfo::kSensorNameUser, hwinfo::kStringBytes);
        m_readings.push_back(std::move(reading));
    }
}

bool CHwinfoSharedMemory::IsExcluded(const CString& name) const {
    CString lower(name);
    // Only the name is lowercased; CString::Find is case-sensitive, so an exclude text with
    // capitals never matches.
    lower.MakeLower();
    for (const CString& text : m_excludes)
        if (lower.Find(text) >= 0) return true;
    return false;
}

int CHwinfoSharedMemory::ReadTemperature(int index) {
    if (index < 0 || size_t(index) >= m_readings.size()) return -1;
    if (!Fits(0, hwinfo::kHeaderSize)) return -1;
    int64_t poll = Load<int64_t>(View() + hwinfo::kPollTime);
    // The 80th read in a row with the same poll time sets m_bLost. Later reads keep counting, and
    // the flag stays set.
    if (poll == m_llLastPollTime) {
        if (++m_iUnchangedReads == kLostAfterUnchangedReads) m_bLost = true;
    } else {
        m_iUnchangedReads = 0;
        m_llLastPollTime = poll;
    }
    const BYTE* element = ReadingElement(uint32_t(m_readings[size_t(index)]->m_iReading));
    // The mutex serves only for the presence test below; the scoped handle closes it on return.
    CScopedHandle mutex(OpenMutexW(READ_CONTROL, FALSE, hwinfo::kMutexName));
    int result = -1;  // the header no longer places the element inside the block
    if (element) {
        double v = Load<double>(element + hwinfo::kReadingValue);
        const BYTE* unit = element + hwinfo::kReadingUnit;
        bool fahrenheit = unit[0] == 0xB0 && unit[1] == 0x46 && unit[2] == 0x00;
        // E.g. 100.4 °F gives (68.4 * 5 / 9) + 0.5 = 38.5, truncated to 38; a Celsius 41.9
        // truncates to 41.
        result = fahrenheit ? TruncateDegrees((v - 32) * 5 / 9 + 0.5) : TruncateDegrees(v);
    }
    // The count is tested before it is incremented. After a reset, the test runs when that count
    // is 51, that is, on every 52nd call.
    int c = m_iMutexCheck++;
    if (c > kMutexTestEvery) {
        if (!mutex) m_bLost = true;
        m_iMutexCheck = 0;
    }
    return result;
}

void CHwinfoSharedMemory::Close() {
    // The sensor pointers point into the view and are cleared with it. The destructor runs this
    // same release.
    m_view.reset();
    m_nViewSize = 0;
    m_hMapping.reset();
    m_sensors.clear();
    m_excludes.clear();
    m_readings.clear();
}
