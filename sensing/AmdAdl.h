// AMD graphics cards through ADL, loaded at run time.
#pragma once

#include "framework/afx.h"
#include "sensing/GpuVendorApi.h"

// Never creates a window: it handles no messages.
class CAmdAdl : public CWnd {
public:
    static constexpr int kMaxPositions = 20;
    static constexpr int kMaxAdapters = 256;  // adapter records we accept from ADL

    // Detects everything; never fails. notActive: also try adapters that report
    // themselves inactive (gpu_setup/ati_not_active); numberGpu: position count
    // override (gpu_setup/ati_number_gpu), -1 = none.
    explicit CAmdAdl(int notActive = 0, int numberGpu = -1);
    ~CAmdAdl() override;

    // True when a non-zero temperature in whole degrees was read; text gets one line.
    bool ReadTemperature(int position, int& temperature, CString& text);
    // Activity percent, 0 when it cannot be read; lines are appended to text.
    int ReadGpuUsage(int position, CString& text);
    CString GetAdapterName(int position) const;
    void GetLog(CString& text) const { text = m_strLog; }

    int m_iPositionCount = 0;
    int m_iAdapterRecord[kMaxPositions] = {};
    bool m_bAdapterValid = false;
    bool m_bTemperatureRead = false;
    CString m_strLog;
    adl::AdapterInfo* m_pAdapterInfo = nullptr;
    HMODULE m_hAdl = nullptr;

private:
    static void* __stdcall AdlAllocate(int size);
    template <typename Fn>
    Fn Lookup(const char* name) const {
        return m_hAdl ? reinterpret_cast<Fn>(GetProcAddress(m_hAdl, name)) : nullptr;
    }
    enum class Load { NotFound, InitFailed, Ready };
    Load LoadLibraryAndInit();
    void ListAdapters(int notActive);
    int AdapterIndexOf(int position) const;

    int m_iAdapterCount = 0;  // records in m_pAdapterInfo

    // One set of ADL entries for the whole program.
    static adl::Overdrive5TemperatureGetFn s_pTemperatureGet;
    static adl::Overdrive5CurrentActivityGetFn s_pActivityGet;
};
