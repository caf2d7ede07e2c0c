// Stand-in for NVIDIA's nvapi64.dll, for tests: cards, names, temperatures, usage and
// failing calls come from the environment variable KV_STANDIN_NVAPI (StandinConfig.h):
//   absent | init_fail | enum_fail | no_usage | logical_count=N | report_physical=N
//   gpu=name:<text>,temp:<C>,temp1:<C>,max:<C>,usage:<%>,bus:<n>,slot:<n>,logical:<n>,
//       count:<sensors>,fail:name+pci+bus+slot+thermal+usage
// Without the variable the library refuses to load, as if it were not there.
#include "sensing/GpuVendorApi.h"
#include "standins/StandinConfig.h"

#include <algorithm>
#include <cstring>

namespace {
const char kVariable[] = "KV_STANDIN_NVAPI";

// Reads the variable afresh on each call, so changes take effect without reloading.
standin::Config Cfg() { return standin::ReadConfig(kVariable); }

// Gpu items in their written order; an item's position here is its physical handle minus 0x1000.
std::vector<const standin::Item*> Gpus(const standin::Config& c) { return c.All("gpu"); }

// Physical handles are 0x1000 + the gpu item's position; logical ones 0x100 + number.
const standin::Item* GpuOf(const standin::Config& c, nvapi::PhysicalGpuHandle h) {
    auto gpus = Gpus(c);
    intptr_t i = reinterpret_cast<intptr_t>(h) - 0x1000;
    // Handles below 0x1000 or past the last gpu item give null, so every call made with them
    // returns an error.
    return (i >= 0 && size_t(i) < gpus.size()) ? gpus[size_t(i)] : nullptr;
}

// The only failure mode is the init_fail word.
nvapi::Status __cdecl Initialize() { return Cfg().Has("init_fail") ? nvapi::kError : nvapi::kOk; }

nvapi::Status __cdecl EnumLogicalGPUs(nvapi::LogicalGpuHandle handles[nvapi::kMaxLogicalGpus], uint32_t* count) {
    standin::Config c = Cfg();
    if (c.Has("enum_fail")) return nvapi::kError;
    long n = 0;
    // Without logical_count, the logical count is one more than the highest logical field among
    // gpu items. For example, logical:0 and logical:2 give 3.
    for (const standin::Item* g : Gpus(c)) n = std::max(n, g->Int("logical", 0) + 1);
    n = c.Int("logical_count", n);
    // Writes at most kMaxLogicalGpus handles, while count keeps the full n.
    for (long i = 0; i < std::min<long>(n, nvapi::kMaxLogicalGpus); ++i)
        handles[i] = reinterpret_cast<nvapi::LogicalGpuHandle>(intptr_t(0x100 + i));
    *count = uint32_t(n);
    return nvapi::kOk;
}

nvapi::Status __cdecl GetPhysicalGPUsFromLogicalGPU(nvapi::LogicalGpuHandle logical,
                                                   nvapi::PhysicalGpuHandle handles[nvapi::kMaxPhysicalGpus],
                                                   uint32_t* count) {
    standin::Config c = Cfg();
    // Recovers the logical number from the handle made by EnumLogicalGPUs.
    long l = long(reinterpret_cast<intptr_t>(logical) - 0x100);
    auto gpus = Gpus(c);
    uint32_t n = 0;
    long report = c.Int("report_physical", -1);
    // For logical 0 with report_physical set and at least one gpu, reports that many handles,
    // cycling through the items. With three items and report_physical=5, the handles point at
    // items 0,1,2,0,1. The count keeps the full number even past kMaxPhysicalGpus.
    if (l == 0 && report >= 0 && !gpus.empty()) {
        for (long k = 0; k < std::min<long>(report, nvapi::kMaxPhysicalGpus); ++k)
            handles[k] = reinterpret_cast<nvapi::PhysicalGpuHandle>(intptr_t(0x1000 + k % long(gpus.size())));
        *count = uint32_t(report);
        return nvapi::kOk;
    }
    // Otherwise collects, up to kMaxPhysicalGpus, the items whose logical field (default 0) equals
    // l. The call fails when none does.
    for (size_t i = 0; i < gpus.size() && n < uint32_t(nvapi::kMaxPhysicalGpus); ++i)
        if (gpus[i]->Int("logical", 0) == l) handles[n++] = reinterpret_cast<nvapi::PhysicalGpuHandle>(intptr_t(0x1000 + i));
    *count = n;
    return n ? nvapi::kOk : nvapi::kError;
}

nvapi::Status __cdecl GetFullName(nvapi::PhysicalGpuHandle h, char name[nvapi::kShortStringMax]) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    // An unknown handle or fail:name returns an error before the buffer is touched.
    if (!g || g->Fails("name")) return nvapi::kError;
    // The default name applies when the item has no name field.
    std::string n = g->Field("name", "Stand-in GPU");
    // A name that fills the whole buffer comes back unterminated, as the worst case.
    std::memset(name, 'X', nvapi::kShortStringMax);
    // The terminator is copied only when the name is shorter than the buffer.
    std::memcpy(name, n.c_str(), std::min<size_t>(n.size() + 1, nvapi::kShortStringMax));
    return nvapi::kOk;
}

nvapi::Status __cdecl GetPCIIdentifiers(nvapi::PhysicalGpuHandle h, uint32_t* device, uint32_t* subSystem,
                                       uint32_t* revision, uint32_t* extDevice) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    if (!g || g->Fails("pci")) return nvapi::kError;
    *device = uint32_t(g->Int("device", 0x5E010DE));
    *subSystem = uint32_t(g->Int("subsystem", 0x1234));
    *revision = 0xA1;
    *extDevice = uint32_t(g->Int("extdevice", 0x5E0));
    return nvapi::kOk;
}

nvapi::Status __cdecl GetBusId(nvapi::PhysicalGpuHandle h, uint32_t* bus) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    if (!g || g->Fails("bus")) return nvapi::kError;
    *bus = uint32_t(g->Int("bus", 1));
    return nvapi::kOk;
}

nvapi::Status __cdecl GetBusSlotId(nvapi::PhysicalGpuHandle h, uint32_t* slot) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    if (!g || g->Fails("slot")) return nvapi::kError;
    *slot = uint32_t(g->Int("slot", 0));
    return nvapi::kOk;
}

nvapi::Status __cdecl GetThermalSettings(nvapi::PhysicalGpuHandle h, uint32_t sensorIndex,
                                        nvapi::ThermalSettings* s) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    // Besides the fail list, the call fails unless the caller set version to
    // kThermalSettingsVersion and asked for all sensors at once.
    if (!g || g->Fails("thermal") || !s || s->version != nvapi::kThermalSettingsVersion ||
        sensorIndex != nvapi::kThermalAllSensors)
        return nvapi::kError;
    // count (default 1) tells the caller how many sensors to use, yet every one of the
    // kThermalSensors entries is filled.
    s->count = uint32_t(g->Int("count", 1));
    long temp = g->Int("temp", 50);
    for (int k = 0; k < nvapi::kThermalSensors; ++k) {
        s->sensor[k].defaultMinTemp = 0;
        s->sensor[k].defaultMaxTemp = uint32_t(g->Int("max", 105));
        // Sensor 1 takes temp1 when it is given and temp otherwise; all other sensors take temp.
        // For example, temp:70,temp1:85 gives 70, 85, 70 and so on.
        s->sensor[k].currentTemp = uint32_t(k == 1 ? g->Int("temp1", temp) : temp);
    }
    return nvapi::kOk;
}

nvapi::Status __cdecl GetUsages(nvapi::PhysicalGpuHandle h, uint32_t* usage) {
    standin::Config c = Cfg();
    const standin::Item* g = GpuOf(c, h);
    // The first word must hold kUsageVersion on entry; only the percent word is written.
    if (!g || g->Fails("usage") || !usage || usage[0] != nvapi::kUsageVersion) return nvapi::kError;
    usage[nvapi::kUsageWordPercent] = uint32_t(g->Int("usage", 0));
    return nvapi::kOk;
}
}  // namespace

// Maps an interface id to the matching function, or to null for ids not listed. absent makes every
// lookup null, while no_usage hides only GetUsages.
extern "C" __declspec(dllexport) void* __cdecl nvapi_QueryInterface(uint32_t id) {
    standin::Config c = Cfg();
    if (c.Has("absent")) return nullptr;
    switch (id) {
    case nvapi::kIdInitialize: return reinterpret_cast<void*>(&Initialize);
    case nvapi::kIdEnumLogicalGPUs: return reinterpret_cast<void*>(&EnumLogicalGPUs);
    case nvapi::kIdGetPhysicalGPUsFromLogicalGPU: return reinterpret_cast<void*>(&GetPhysicalGPUsFromLogicalGPU);
    case nvapi::kIdGpuGetFullName: return reinterpret_cast<void*>(&GetFullName);
    case nvapi::kIdGpuGetPCIIdentifiers: return reinterpret_cast<void*>(&GetPCIIdentifiers);
    case nvapi::kIdGpuGetBusId: return reinterpret_cast<void*>(&GetBusId);
    case nvapi::kIdGpuGetBusSlotId: return reinterpret_cast<void*>(&GetBusSlotId);
    case nvapi::kIdGpuGetThermalSettings: return reinterpret_cast<void*>(&GetThermalSettings);
    case nvapi::kIdGpuGetUsages: return c.Has("no_usage") ? nullptr : reinterpret_cast<void*>(&GetUsages);
    default: return nullptr;
    }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Unlike the ADL copy, absent does not block loading here. Only a missing variable does;
    // absent acts through nvapi_QueryInterface.
    if (reason == DLL_PROCESS_ATTACH && !Cfg().present) return FALSE;
    return TRUE;
}
