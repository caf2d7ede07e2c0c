/*
 * Finds NVIDIA GPUs through NVAPI and reads their temperatures. The constructor resolves the
 * library's query export, initialises it, walks logical GPUs to gather physical handles, records
 * names, sensor offsets and bus numbers, then applies the caller's count overrides. Every later
 * entry point is fetched by id through Query, which stays null until Initialize has stored the
 * query function. ReadTemperature uses the handle table and sensor offsets filled at construction,
 * and does nothing unless a GPU was found. m_strLog gathers a text report along the way.
 */
#include "sensing/Nvidia.h"

#include <algorithm>
#include <cstring>

namespace {
const wchar_t* const kLibraryNames[] = {L"nvapi.dll", L"nvapi64.dll"};

// NVIDIA's access layer: the library and its one export, loaded once and kept for the run.
nvapi::QueryInterfaceFn LoadQueryInterface() {
    // The first library that loads decides the result: if it lacks the export, null is returned
    // without trying the next name.
    for (const wchar_t* name : kLibraryNames) {
        HMODULE module = LoadVendorLibrary(name);
        if (!module) continue;
        return reinterpret_cast<nvapi::QueryInterfaceFn>(
            GetProcAddress(module, nvapi::kQueryInterfaceExport));
    }
    return nullptr;
}
}  // namespace

Cnvidia::Cnvidia(int numberGpuLog, int numberGpuPhys) {
    // -1 marks a GPU whose bus number was never read; DescribePhysical replaces it only when both
    // the bus and slot calls succeed.
    std::fill(std::begin(m_iBusSlot), std::end(m_iBusSlot), -1);
    m_strLog = L"NVidia\r\n";
    if (Initialize()) {
        auto enumLogical = Query<nvapi::EnumLogicalGPUsFn>(nvapi::kIdEnumLogicalGPUs);
        uint32_t count = 0;
        if (enumLogical && enumLogical(m_hLogicalGpu, &count) == nvapi::kOk) {
            if (count == 0) return;  // NVAPI without a GPU: no overrides either
            m_iLogicalGpuCount = int(std::min<uint32_t>(count, kMaxLogical));
            m_bNvapiPresent = true;
            EnumeratePhysical();
            DescribePhysical();
            m_strLog.AppendFormat(L"\r\nTotal PhysicalGpuCount: %d\r\n", int(m_iPhysicalGpuCount));
        }
    }
    // Overrides run even when NVAPI is missing, but m_bNvapiPresent stays false then, so
    // ReadTemperature still returns 0.
    ApplyOverrides(numberGpuLog, numberGpuPhys);
}

Cnvidia::~Cnvidia() = default;

bool Cnvidia::Initialize() {
    nvapi::QueryInterfaceFn query = LoadQueryInterface();
    if (!query) return false;
    auto init = reinterpret_cast<nvapi::InitializeFn>(query(nvapi::kIdInitialize));
    if (!init || init() != nvapi::kOk) return false;
    // Stored only after NVAPI's initialise call succeeds; Query returns null until then, which is
    // why the usage entry point is fetched after this line.
    m_pQueryInterface = query;
    m_pGpuUsages = Query<nvapi::GpuGetUsagesFn>(nvapi::kIdGpuGetUsages);
    return true;
}

void Cnvidia::EnumeratePhysical() {
    auto getPhysical = Query<nvapi::GetPhysicalGPUsFromLogicalGPUFn>(nvapi::kIdGetPhysicalGPUsFromLogicalGPU);
    if (!getPhysical) return;
    for (int i = 0; i < m_iLogicalGpuCount; ++i) {
        // NVAPI writes at most kMaxPhysicalGpus handles per logical GPU; the reported count is
        // clamped to that before copying.
        nvapi::PhysicalGpuHandle handles[nvapi::kMaxPhysicalGpus] = {};
        uint32_t count = 0;
        if (getPhysical(m_hLogicalGpu[i], handles, &count) != nvapi::kOk) continue;
        count = std::min<uint32_t>(count, nvapi::kMaxPhysicalGpus);
        // Handles from all logical GPUs are appended to one table capped at kMaxPhysical. With 38
        // already kept and 4 reported, room is 2, so 2 are copied and the other 2 are dropped,
        // while the log still shows 4.
        uint32_t room = kMaxPhysical - m_iPhysicalGpuCount;
        uint32_t kept = std::min(count, room);
        std::copy(handles, handles + kept, m_hPhysicalGpu + m_iPhysicalGpuCount);
        m_iPhysicalGpuCount += kept;
        m_strLog.AppendFormat(L"LogicalGpu: %d, PhysicalGpuCount: %d\r\n", i, int(count));
    }
}

void Cnvidia::DescribePhysical() {
    auto getName = Query<nvapi::GpuGetFullNameFn>(nvapi::kIdGpuGetFullName);
    auto getPci = Query<nvapi::GpuGetPCIIdentifiersFn>(nvapi::kIdGpuGetPCIIdentifiers);
    auto getBus = Query<nvapi::GpuGetBusIdFn>(nvapi::kIdGpuGetBusId);
    auto getSlot = Query<nvapi::GpuGetBusSlotIdFn>(nvapi::kIdGpuGetBusSlotId);
    int toggle = 0;  // the second GPU of a double card reads the second sensor
    for (uint32_t j = 0; j < m_iPhysicalGpuCount; ++j) {
        nvapi::PhysicalGpuHandle gpu = m_hPhysicalGpu[j];
        char name[nvapi::kShortStringMax] = {};
        bool named = getName && getName(gpu, name) == nvapi::kOk;
        // Forces termination in case NVAPI filled the whole buffer.
        name[sizeof(name) - 1] = 0;
        if (!named) name[0] = 0;
        m_iSensorOffset[j] = 0;
        if (named) {
            if (!m_strNames.IsEmpty()) m_strNames += L", ";
            m_strNames += CString(name);
        }
        // Consecutive GTX 295 entries alternate sensor offsets: the first gets 0 and sets toggle
        // to 1, the next gets 1 and sets it back to 0. Any other GPU resets the toggle, so the
        // next 295 starts again at 0.
        if (named && std::strstr(name, "GTX 295")) {
            m_iSensorOffset[j] = toggle;
            m_strLog.AppendFormat(L"\r\nDouble card: GTX 295: Offset: %d", toggle);
            toggle = toggle == 1 ? 0 : 1;
        } else {
            toggle = 0;
        }
        uint32_t deviceId = 0, subSystemId = 0, revisionId = 0, extDeviceId = 0;
        if (getPci && getPci(gpu, &deviceId, &subSystemId, &revisionId, &extDeviceId) == nvapi::kOk)
            m_strLog.AppendFormat(L"\r\n%S,Pos: %d, ID: %d | %d | %d", name, int(j), int(deviceId),
                                  int(subSystemId), int(extDeviceId));
        uint32_t bus = 0;
        bool haveBus = getBus && getBus(gpu, &bus) == nvapi::kOk;
        if (haveBus) m_strLog.AppendFormat(L" | busId: %d", int(bus));
        uint32_t slot = 0;
        // The table keeps the bus number: that is what the BOINC client's device positions carry.
        if (haveBus && getSlot && getSlot(gpu, &slot) == nvapi::kOk) {
            m_iBusSlot[j] = int(bus);
            m_strLog.AppendFormat(L" | busSlot: %d", int(bus));
        }
    }
}

void Cnvidia::ApplyOverrides(int numberGpuLog, int numberGpuPhys) {
    if (numberGpuLog >= 0) {
        m_iLogicalGpuCount = std::min(numberGpuLog, int(kMaxLogical));
        m_strLog.AppendFormat(L"\r\nOverride: LogicalGpu: %d", m_iLogicalGpuCount);
    }
    if (numberGpuPhys >= 0) {
        m_iPhysicalGpuCount = uint32_t(std::min(numberGpuPhys, int(kMaxPhysical)));
        m_strLog.AppendFormat(L"\r\nOverride: PhysicalGpuCount: %d\r\n\r\n", int(m_iPhysicalGpuCount));
    }
}

int Cnvidia::ReadTemperature(uint32_t row, int& temperature, int* maximum, CString* text) {
    if (!m_bNvapiPresent) return 0;
    temperature = 0;
    // Also rejects rows beyond the handle table when an override set the physical count higher
    // than kMaxPhysical would allow.
    if (row >= m_iPhysicalGpuCount || row >= uint32_t(kMaxPhysical)) return 0;
    auto getThermal = Query<nvapi::GpuGetThermalSettingsFn>(nvapi::kIdGpuGetThermalSettings);
    if (!getThermal) return 0;
    nvapi::ThermalSettings record = {};
    record.version = nvapi::kThermalSettingsVersion;
    record.count = 0;
    // The record is versioned and preset before the call, as NVAPI expects; controller -1 and
    // target 1 are the starting values for both sensor slots.
    record.sensor[0].controller = record.sensor[1].controller = -1;
    record.sensor[0].target = record.sensor[1].target = 1;  // the GPU
    if (getThermal(m_hPhysicalGpu[row], nvapi::kThermalAllSensors, &record) != nvapi::kOk) return 0;
    // Clamped so an offset outside the record's sensor array still selects a valid slot.
    int o = std::clamp(m_iSensorOffset[row], 0, nvapi::kThermalSensors - 1);
    if (text) text->AppendFormat(L"NrGpu: %d,  SensorNr: %d, TCount %d - ", int(row), o, int(record.count));
    int max = int(record.sensor[o].defaultMaxTemp);
    if (maximum) *maximum = max;
    temperature = int(record.sensor[o].currentTemp);
    if (text) text->AppendFormat(L"TMax: %d,  Temp: %d ", max, temperature);
    // Returns NVAPI's sensor count, which can be 0 even when the call itself succeeded.
    return int(record.count);
}
