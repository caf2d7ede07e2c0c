// The processor identity, read once with the CPUID instruction.
#pragma once

#include "framework/KvString.h"
#include "framework/Object.h"

#include <cstdint>

struct CpuIdRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// Where the leaves come from: the instruction itself, or recorded registers.
class ICpuIdSource {
public:
    virtual ~ICpuIdSource() = default;
    virtual CpuIdRegisters Query(uint32_t leaf) = 0;
};

// The processor this program runs on.
class CHardwareCpuIdSource : public ICpuIdSource {
public:
    CpuIdRegisters Query(uint32_t leaf) override;
};

class CcpuID : public CObject {
public:
    CcpuID();  // reads the processor this program runs on
    explicit CcpuID(ICpuIdSource& source);
    ~CcpuID() override = default;

    int32_t m_iVendor = 0;
    uint32_t m_iHighestFunction = 0;
    uint32_t m_iSignature = 0;
    uint32_t m_iMisc = 0;
    uint32_t m_iFeatures1 = 0;
    uint32_t m_iFeatures2 = 0;
    uint32_t m_iModelSignature = 0;
    int32_t m_iFamily = 0;
    int32_t m_iModel = 0;
    int32_t m_iStepping = 0;
    CString m_strVendor;
    CString m_strBrand;
    bool m_bTemperatureSupported = false;

private:
    void Read(ICpuIdSource& source);
    void DecodeSignature(uint32_t s);
    void ReadBrand(ICpuIdSource& source);
};

namespace cpuid {
constexpr int kVendorIntel = 1;
constexpr int kVendorAmd = 2;
}  // namespace cpuid
