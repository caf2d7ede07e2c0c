// NVIDIA graphics cards through NVAPI, loaded at run time.
#pragma once

#include "framework/afx.h"
#include "sensing/GpuVendorApi.h"

#include <cstdint>

// Never creates a window: it handles no messages.
class Cnvidia : public CWnd {
public:
    static constexpr int kMaxPhysical = 40;
    static constexpr int kMaxLogical = nvapi::kMaxLogicalGpus;
    static constexpr int kBusSlots = 64;

    // Detects everything; never fails. The two counts override what NVAPI reports
    // (expert settings gpu_setup/nvidia_number_gpu_log and _phys), -1 = none.
    explicit Cnvidia(int numberGpuLog = -1, int numberGpuPhys = -1);
    ~Cnvidia() override;

    // Sensors NVAPI filled (non-zero) on success, 0 on failure. temperature is set to 0
    // first unless NVAPI is absent; maximum is written only on success.
    int ReadTemperature(uint32_t row, int& temperature, int* maximum = nullptr, CString* text = nullptr);
    void GetLog(CString& text) const { text = m_strLog; }

    CString m_strNames;
    nvapi::QueryInterfaceFn m_pQueryInterface = nullptr;
    nvapi::GpuGetUsagesFn m_pGpuUsages = nullptr;
    nvapi::LogicalGpuHandle m_hLogicalGpu[kMaxLogical] = {};
    nvapi::PhysicalGpuHandle m_hPhysicalGpu[kMaxPhysical] = {};
    int m_iSensorOffset[kMaxPhysical] = {};
    int m_iLogicalGpuCount = 0;
    uint32_t m_iPhysicalGpuCount = 0;
    bool m_bNvapiPresent = false;
    CString m_strLog;
    int m_iBusSlot[kBusSlots];

private:
    template <typename Fn>
    Fn Query(uint32_t id) const {
        return m_pQueryInterface ? reinterpret_cast<Fn>(m_pQueryInterface(id)) : nullptr;
    }
    bool Initialize();
    void EnumeratePhysical();
    void DescribePhysical();
    void ApplyOverrides(int numberGpuLog, int numberGpuPhys);
};
