/*
 * Decides where each GPU index's temperature comes from. ReadTemperature tries the outside
 * monitors first, for indexes 0-3 only. Otherwise it maps the index through the position table to
 * a device row: rows below the NVIDIA physical count go to NVAPI, later rows to AMD positions
 * counted after them. Cached NVIDIA rows are read fresh on one call in five. GpuPresent also steps
 * the outside monitors' call counters, so their GPU choices are looked at again only every 50
 * calls. LoadVendorLibrary confines the vendor libraries to the program and system folders.
 */
#include "sensing/Gpu.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/AmdAdl.h"
#include "sensing/ExternSources.h"
#include "sensing/GpuVendorApi.h"
#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "sensing/Nvidia.h"
#include "sensing/OpenHardwareMonitor.h"

namespace {
constexpr int kHottestOutside = 200;     // a reading above this counts as 0
constexpr int kSelectionCheckEvery = 50; // calls answered before the selections are looked at again
// Matches the counters' starting value of 1000; being at least kSelectionCheckEvery, it makes the
// next connected call scan the choices at once.
constexpr int kNoSelection = 1000;

bool AnySelected(const int* choices) {
    for (int k = 0; k < CExternSources::kGpuIndexes; ++k)
        if (choices[k] >= 0) return true;
    return false;
}

// One outside monitor's part of GpuPresent; false when it gives no answer.
bool MonitorPresent(bool connected, int& check, const int* choices) {
    // Counts 0-49 answer true without looking. At 50, any chosen GPU resets the count to 0, and no
    // choice sets kNoSelection, so every later call scans again until one is chosen. A
    // disconnected monitor also sets kNoSelection, so a reconnection scans at once.
    if (connected) {
        int c = check++;
        if (c < kSelectionCheckEvery) return true;
        if (AnySelected(choices)) {
            check = 0;
            return true;
        }
    }
    check = kNoSelection;
    return false;
}
}  // namespace

HMODULE LoadVendorLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // ERROR_INVALID_PARAMETER is how a system without the LOAD_LIBRARY_SEARCH flags rejects them;
    // any other failure is final and returned as null.
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // A system without the search flags: build the two full paths ourselves.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to MAX_PATH means the name was cut short, so the program folder is tried only
    // below that.
    if (n > 0 && n < MAX_PATH) {
        CString folder(path);
        // Keeps everything up to and including the last backslash, e.g. "C:\App\x.exe" gives
        // "C:\App\"; with no backslash, Left(0) leaves an empty folder.
        folder = folder.Left(folder.ReverseFind(L'\\') + 1);
        module = LoadLibraryExW(folder + name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module) return module;
    }
    UINT s = GetSystemDirectoryW(path, MAX_PATH);
    if (s == 0 || s >= MAX_PATH) return nullptr;
    return LoadLibraryExW(CString(path) + L"\\" + name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool CGpu::SetPositions(const GpuPositions& positions) {
    m_iGpuPosition = positions;
    for (int i = 0; i < kGpuIndexes; ++i)
        if (positions[i] != -1 && positions[i] != i) return true;
    return false;
}

bool CGpu::ReadOutside(int gpu, int& value) {
    CExternSources* s = m_pExtern;
    if (!s || gpu < 0 || gpu >= kOutsideIndexes) return false;
    // Sources are tried in the order HWiNFO, GPU-Z, Open Hardware Monitor. Each must give a value
    // above 0, or the next is tried. A failed try may still leave its value written.
    if (s->m_bHwinfoConnected && s->m_pHwinfo && !s->m_pHwinfo->m_bLost) {
        value = s->m_pHwinfo->ReadTemperature(s->m_iHwinfoGpu[gpu]);
        if (value > 0) return true;
    }
    if (s->m_bGpuzConnected && s->m_pGpuz && !s->m_pGpuz->m_bLost) {
        int choice = s->m_iGpuzGpu[gpu];
        if (choice >= 0 && size_t(choice) < s->m_pGpuz->m_records.size()) {
            value = s->m_pGpuz->ReadTemperature(choice);
            if (value > 0) return true;
        }
    }
    if (s->m_bOpenHmConnected && s->m_pOpenHm && !s->m_pOpenHm->m_bLost) {
        value = s->m_pOpenHm->TakeValue(s->m_iOpenHmGpu[gpu]);
        if (value >= 1) return true;
    }
    return false;
}

int CGpu::ReadTemperature(int gpu, int& temperature, int& maximum) {
    int v = 0;
    if (ReadOutside(gpu, v)) {
        // An outside reading above 200 still answers 1, but with temperature 0; an outside source
        // never supplies a maximum.
        temperature = v <= kHottestOutside ? v : 0;
        maximum = 0;
        return 1;
    }
    if (gpu < 0 || gpu >= kGpuIndexes) return 0;
    // E.g. entry 2 = 5 makes index 2 read device row 5; -1 keeps row 2.
    int row = m_iGpuPosition[gpu] >= 0 ? m_iGpuPosition[gpu] : gpu;
    Cnvidia* nvidia = theApp.m_pNvidia;
    // With no NVIDIA object, n is 0 and every row falls through to AMD.
    uint32_t n = nvidia ? nvidia->m_iPhysicalGpuCount : 0;
    if (uint32_t(row) < n) {
        if (row >= kCachedRows) {
            // Beyond the caches: every read goes to NVAPI.
            int t = 0, max = 0;
            int result = nvidia->ReadTemperature(uint32_t(row), t, &max);
            temperature = t;
            maximum = result ? max : 0;
            return result;
        }
        int result = 2;
        // The counter cycles 0-4. Only a call at 0 reads NVAPI into the cache and returns its
        // result. The next four return 2 with the cached values. The fifth wraps the counter back
        // to 0.
        if (m_iNvReadCounter[row] == 0)
            result = nvidia->ReadTemperature(uint32_t(row), m_iNvTemperature[row], &m_iNvTemperatureMax[row]);
        m_iNvReadCounter[row] = m_iNvReadCounter[row] + 1 < kReadsPerFreshRead ? m_iNvReadCounter[row] + 1 : 0;
        temperature = m_iNvTemperature[row];
        maximum = m_iNvTemperatureMax[row];
        return result;
    }
    CAmdAdl* amd = theApp.m_pAmdAdl;
    if (!amd || amd->m_iPositionCount <= 0) return 0;
    CString scratch;
    int t = 0;
    // Rows here are at or above n, so the AMD position is the row less the NVIDIA count: with 2
    // NVIDIA GPUs, row 3 reads AMD position 1.
    bool ok = amd->ReadTemperature(int(uint32_t(row) - n), t, scratch);
    temperature = t;
    maximum = 0;
    return ok ? 1 : 0;
}

bool GpuPresent(CExternSources* sources, const Cnvidia* nvidia, const CAmdAdl* amd) {
    // A monitor giving no answer does not end the search; NVAPI and ADL are asked next.
    if (sources) {
        if (MonitorPresent(sources->m_bHwinfoConnected, sources->m_iHwinfoGpuCheck, sources->m_iHwinfoGpu))
            return true;
        if (MonitorPresent(sources->m_bGpuzConnected, sources->m_iGpuzGpuCheck, sources->m_iGpuzGpu))
            return true;
    }
    if (nvidia && nvidia->m_bNvapiPresent) return true;
    return amd && amd->m_bTemperatureRead;
}

bool GpuPresent() {
    // Uses the outside-monitor state installed on the application's CGpu, or none when there is no
    // CGpu.
    CExternSources* sources = theApp.m_pGpu ? theApp.m_pGpu->GetExternSources() : nullptr;
    return GpuPresent(sources, theApp.m_pNvidia, theApp.m_pAmdAdl);
}
