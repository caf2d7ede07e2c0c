/*
 * Reads AMD graphics card temperatures and activity through ADL, a vendor library loaded at run
 * time. The constructor loads and initializes the library, then gives a position to each adapter
 * record whose temperature reads. Later calls take a position, map it through m_iAdapterRecord to
 * a record, and from there to ADL's adapter index. The two read entries are static and shared by
 * every instance. They are fetched lazily and cleared on construction and destruction, and each
 * step appends to m_strLog.
 */
#include "sensing/AmdAdl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Null until first looked up; ReadTemperature and ReadGpuUsage fetch them again whenever they are
// null.
adl::Overdrive5TemperatureGetFn CAmdAdl::s_pTemperatureGet = nullptr;
adl::Overdrive5CurrentActivityGetFn CAmdAdl::s_pActivityGet = nullptr;

namespace {
// An adapter name from a record, terminated within its field.
CString AdapterName(const adl::AdapterInfo& info) {
    // The field need not hold a zero, so the length stops at the field's size.
    size_t n = strnlen(info.adapterName, sizeof(info.adapterName));
    return CString(CStringA(info.adapterName, int(n)));
}
}  // namespace

// Allocator handed to ADL's create call; a size of zero or less gets null instead of a malloc.
void* __stdcall CAmdAdl::AdlAllocate(int size) {
    return size > 0 ? std::malloc(size_t(size)) : nullptr;
}

// Starts from cleared shared entries so none point into a library that an earlier instance
// unloaded.
CAmdAdl::CAmdAdl(int notActive, int numberGpu) {
    s_pTemperatureGet = nullptr;
    s_pActivityGet = nullptr;
    switch (LoadLibraryAndInit()) {
    case Load::Ready: ListAdapters(notActive); break;
    case Load::InitFailed: return;  // no count override either
    // Without the library there are no records, but the count override below still applies.
    case Load::NotFound: break;
    }
    // The override replaces whatever count the listing found and is capped at kMaxPositions, so 25
    // becomes 20; with nothing listed its positions have no record and m_bAdapterValid stays
    // false.
    if (numberGpu >= 0) m_iPositionCount = std::min(numberGpu, int(kMaxPositions));
}

CAmdAdl::~CAmdAdl() {
    delete[] m_pAdapterInfo;
    m_pAdapterInfo = nullptr;
    // ADL is destroyed while the library is still loaded, since the destroy entry lives inside it.
    if (auto destroy = Lookup<adl::MainControlDestroyFn>(adl::kMainControlDestroy)) destroy();
    if (m_hAdl) FreeLibrary(m_hAdl);
    m_hAdl = nullptr;
    // The entries pointed into the library just unloaded.
    s_pTemperatureGet = nullptr;
    s_pActivityGet = nullptr;
}

CAmdAdl::Load CAmdAdl::LoadLibraryAndInit() {
    m_strLog = L"AMD_ATI\r\nTry to load Library: atiadlxx.dll\r\n";
    m_hAdl = LoadVendorLibrary(L"atiadlxx.dll");
    if (!m_hAdl) {
        m_strLog += L"Try to load Library: atiadlxy.dll\r\n";
        m_hAdl = LoadVendorLibrary(L"atiadlxy.dll");
    }
    if (!m_hAdl) {
        m_strLog += L"Library not found\r\n";
        return Load::NotFound;
    }
    m_strLog += L"Dll loaded\r\n";
    auto create = Lookup<adl::MainControlCreateFn>(adl::kMainControlCreate);
    if (!create || create(&CAmdAdl::AdlAllocate, 1) != adl::kOk) {
        m_strLog += L"ADL Initialization error!\r\n";
        return Load::InitFailed;
    }
    return Load::Ready;
}

void CAmdAdl::ListAdapters(int notActive) {
    int n = 0;
    if (auto number = Lookup<adl::AdapterNumberOfAdaptersGetFn>(adl::kAdapterNumberOfAdaptersGet)) {
        m_strLog += L"NULL != ADL_Adapter_NumberOfAdapters_Get\r\n";
        if (number(&n) != adl::kOk) n = 0;
    }
    // A failed or missing count call leaves n at 0; a count above kMaxAdapters is cut to 256.
    n = std::clamp(n, 0, int(kMaxAdapters));
    m_strLog.AppendFormat(L"Number of adapters: %d\r\n", n);
    if (n > 0) {
        // Zero-filled records stay zero if the info entry is missing, so each then reads as
        // adapter index 0 with an empty name.
        m_pAdapterInfo = new adl::AdapterInfo[size_t(n)]();
        m_iAdapterCount = n;
        if (auto info = Lookup<adl::AdapterAdapterInfoGetFn>(adl::kAdapterAdapterInfoGet)) {
            m_strLog += L"NULL != ADL_Adapter_AdapterInfo_Get\r\n";
            // ADL takes the buffer's size in bytes, not the record count.
            info(m_pAdapterInfo, int(n * sizeof(adl::AdapterInfo)));
        }
    }
    auto active = Lookup<adl::AdapterActiveGetFn>(adl::kAdapterActiveGet);
    for (int j = 0; j < n; ++j) {
        const adl::AdapterInfo& record = m_pAdapterInfo[j];
        int a = record.adapterIndex;
        CString name = AdapterName(record);
        // Without the active entry every record goes straight to the temperature probe.
        if (active) {
            int isActive = 0;
            if (active(a, &isActive) != adl::kOk) {
                m_strLog.AppendFormat(L"Adapter index: %d, ", a);
                m_strLog += name + L", invalid\r\n";
                continue;
            }
            if (!isActive) {
                m_strLog.AppendFormat(L"Adapter index: %d, ", a);
                m_strLog += name + L", not active\r\n";
                // Inactive adapters are kept only when notActive is non-zero.
                if (!notActive) continue;
            }
            m_strLog.AppendFormat(L"Adapter index: %d, ", a);
            m_strLog += name + L", OK\r\n";
        }
        if (!s_pTemperatureGet)
            s_pTemperatureGet = Lookup<adl::Overdrive5TemperatureGetFn>(adl::kOverdrive5TemperatureGet);
        if (!s_pTemperatureGet) continue;
        adl::Temperature t = {int32_t(sizeof(adl::Temperature)), 0};
        // Only adapters whose temperature can be read now receive a position.
        if (s_pTemperatureGet(a, 0, &t) != adl::kOk) {
            m_strLog.AppendFormat(L"Invalid (no temperature): AdapterActive: %d, Index: %d\r\n", j, a);
            continue;
        }
        m_strLog.AppendFormat(L"AdapterActive: %d, Index: %d\r\n", j, a);
        // Past kMaxPositions further adapters are logged but get no position.
        if (m_iPositionCount >= kMaxPositions) continue;
        int p = m_iPositionCount;
        // The position keeps the record index j, not ADL's adapter index; AdapterIndexOf converts
        // it later.
        m_iAdapterRecord[p] = j;
        m_bAdapterValid = true;
        m_iPositionCount = p + 1;
        ReadGpuUsage(p, m_strLog);
    }
}

int CAmdAdl::AdapterIndexOf(int position) const {
    int r = m_iAdapterRecord[position];
    // -1 when there are no records or the position maps to none, e.g. a position added by the
    // count override.
    return (m_pAdapterInfo && r >= 0 && r < m_iAdapterCount) ? m_pAdapterInfo[r].adapterIndex : -1;
}

bool CAmdAdl::ReadTemperature(int position, int& temperature, CString& text) {
    temperature = 0;
    // Forced positions (the count override) have no adapter behind them.
    if (!m_bAdapterValid || position < 0 || position >= m_iPositionCount) return false;
    if (!s_pTemperatureGet)
        s_pTemperatureGet = Lookup<adl::Overdrive5TemperatureGetFn>(adl::kOverdrive5TemperatureGet);
    if (!s_pTemperatureGet) return false;
    int r = m_iAdapterRecord[position];
    int a = AdapterIndexOf(position);
    adl::Temperature t = {int32_t(sizeof(adl::Temperature)), 0};
    adl::Status status = s_pTemperatureGet(a, 0, &t);
    CString line;
    line.Format(L"AdapterInfo: Pos: %d, Valid adapter: %d, Index: %d, ", position, r, a);
    if (status != adl::kOk) {
        line.AppendFormat(L"No temperature sensor found: %d", int(status));
        text = line;
        return false;
    }
    // Set as soon as the call succeeds, even when the value then turns out to be 0.
    m_bTemperatureRead = true;
    // Dividing by 1000 gives whole degrees, so 65500 becomes 65; any reading from -999 to 999
    // yields 0, which is reported as invalid.
    temperature = t.temperature / 1000;
    if (temperature == 0) {
        text = line + L"Invalide temperature: 0";
        return false;
    }
    text = line + AdapterName(m_pAdapterInfo[r]);
    return true;
}

int CAmdAdl::ReadGpuUsage(int position, CString& text) {
    text.AppendFormat(L"ReadGpuUsage: %d\r\n", position);
    if (!m_bAdapterValid || position < 0 || position >= m_iPositionCount) return 0;
    if (!s_pActivityGet)
        s_pActivityGet = Lookup<adl::Overdrive5CurrentActivityGetFn>(adl::kOverdrive5CurrentActivityGet);
    if (!s_pActivityGet) return 0;
    text += L"ADL_Overdrive5_CurrentActivety_Get != NULL ";
    int32_t activity[adl::kActivityWords] = {};
    // The first word tells ADL the size of the whole array in bytes.
    activity[0] = int32_t(sizeof(activity));
    if (s_pActivityGet(AdapterIndexOf(position), activity) != adl::kOk) {
        text += L"ADL_Overdrive5_CurrentActivety_Get != ADL_OK\r\n";
        return 0;
    }
    int percent = activity[adl::kActivityWordPercent];
    text.AppendFormat(L"Activity: %d\r\n", percent);
    return percent;
}

CString CAmdAdl::GetAdapterName(int position) const {
    if (position < 0 || position >= m_iPositionCount) return L"Invalid adapter number";
    if (!m_pAdapterInfo) return L"NULL";
    int r = m_iAdapterRecord[position];
    if (r < 0 || r >= m_iAdapterCount) return L"NULL";
    CString name = AdapterName(m_pAdapterInfo[r]);
    if (m_pAdapterInfo[r].present == 1) name += L" Present";
    // E.g. position 0 mapped to record 3 gives the name followed by (Pos: 0, Valid adapter: 3).
    name.AppendFormat(L" (Pos: %d, Valid adapter: %d)", position, r);
    return name;
}
