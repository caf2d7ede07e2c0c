// The GPU source arbiter: where the temperature of each GPU index comes from.
#pragma once

#include "framework/afx.h"

#include <cstdint>

class CExternSources;
class Cnvidia;
class CAmdAdl;

constexpr int kGpuIndexes = 8;

// Device row per GPU index; -1 means the row equal to the index.
struct GpuPositions {
    int32_t m_iEntry[kGpuIndexes] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t& operator[](int i) { return m_iEntry[i]; }
    int32_t operator[](int i) const { return m_iEntry[i]; }
    // The table from eight values, e.g. the expert settings' device_position.
    static GpuPositions From(const int* eight) {
        GpuPositions p;
        for (int i = 0; i < kGpuIndexes; ++i) p.m_iEntry[i] = eight[i];
        return p;
    }
};

class CGpu : public CObject {
public:
    static constexpr int kCachedRows = 20;
    static constexpr int kOutsideIndexes = 4;  // outside monitors serve GPU indexes 0-3
    static constexpr int kReadsPerFreshRead = 5;

    CGpu() = default;
    ~CGpu() override = default;

    // Copies the table; true when some entry i is neither -1 nor i.
    bool SetPositions(const GpuPositions& positions);
    // 0: no reading (outputs may be left unwritten). Otherwise temperature in degrees
    // Celsius and maximum (NVIDIA's, 0 for other sources): 1 outside monitor or AMD,
    // 2 NVIDIA from the cache, else the sensor count of a fresh NVIDIA read.
    int ReadTemperature(int gpu, int& temperature, int& maximum);

    // The Extern page installs its outside-monitor state here and removes it before it
    // goes; null for none. The NVIDIA and AMD objects are the application object's.
    void SetExternSources(CExternSources* sources) { m_pExtern = sources; }
    CExternSources* GetExternSources() const { return m_pExtern; }

    int32_t m_iNvTemperature[kCachedRows] = {};
    int32_t m_iNvTemperatureMax[kCachedRows] = {};
    int32_t m_iNvReadCounter[kCachedRows] = {};
    GpuPositions m_iGpuPosition;

private:
    bool ReadOutside(int gpu, int& value);
    CExternSources* m_pExtern = nullptr;
};

// True when some graphics-card temperature source is available; keeps the outside
// monitors' call counters. The first form uses the application object's objects.
bool GpuPresent();
bool GpuPresent(CExternSources* sources, const Cnvidia* nvidia, const CAmdAdl* amd);
