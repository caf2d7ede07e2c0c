/*
 * Reads the processor's vendor, signature, feature words and brand text from CPUID leaves, through
 * a source that is either the instruction itself or recorded registers. Read runs once from either
 * constructor and fills the fields.
 */
#include "sensing/CpuId.h"

#include <cpuid.h>

#include <cstring>

CpuIdRegisters CHardwareCpuIdSource::Query(uint32_t leaf) {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Subleaf 0 is asked for every leaf.
    __cpuid_count(leaf, 0, a, b, c, d);
    CpuIdRegisters r;
    r.eax = a;
    r.ebx = b;
    r.ecx = c;
    r.edx = d;
    return r;
}

CcpuID::CcpuID() {
    CHardwareCpuIdSource hardware;
    Read(hardware);
}

CcpuID::CcpuID(ICpuIdSource& source) { Read(source); }

namespace {
void PutRegister(char* out, uint32_t value) {
    // Lowest byte first, so each register gives four characters in order.
    for (int i = 0; i < 4; ++i) out[i] = char((value >> (8 * i)) & 0xFF);
}
}  // namespace

void CcpuID::Read(ICpuIdSource& source) {
    CpuIdRegisters leaf0 = source.Query(0);
    m_iHighestFunction = leaf0.eax;
    char vendor[13] = {};
    // The vendor text is ebx, edx, ecx in that order.
    PutRegister(vendor, leaf0.ebx);
    PutRegister(vendor + 4, leaf0.edx);
    PutRegister(vendor + 8, leaf0.ecx);
    // A zero byte inside the vendor registers would cut the text short, as it would for any C text.
    m_strVendor = CString(CStringA(vendor));
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        m_iVendor = cpuid::kVendorIntel;
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
        m_iVendor = cpuid::kVendorAmd;
    else
        m_iVendor = 0;

    // Below leaf 1 only the vendor fields are set; signature, family, brand and temperature
    // support stay empty or false.
    if ((m_iHighestFunction & 0xFFFF) < 1) return;

    CpuIdRegisters leaf1 = source.Query(1);
    m_iSignature = leaf1.eax;
    m_iMisc = leaf1.ebx;
    m_iFeatures1 = leaf1.ecx;
    m_iFeatures2 = leaf1.edx;
    DecodeSignature(leaf1.eax);

    ReadBrand(source);

    m_bTemperatureSupported = m_iVendor == cpuid::kVendorIntel ||
                              (m_iVendor == cpuid::kVendorAmd && m_iFamily >= 15);
}

void CcpuID::DecodeSignature(uint32_t s) {
    m_iStepping = int32_t(s & 0xF);
    // E.g. 0x000306A9 gives stepping 9, family 6 + 0 = 6 and model 3*16 + 10 = 58.
    m_iFamily = int32_t(((s >> 8) & 0xF) + ((s >> 20) & 0xFF));
    m_iModel = int32_t(((s >> 16) & 0xF) * 16 + ((s >> 4) & 0xF));
    m_iModelSignature = s & 0x0FFFFFFF;
}

void CcpuID::ReadBrand(ICpuIdSource& source) {
    char brand[64] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        CpuIdRegisters r = source.Query(0x80000002u + i);
        char* p = brand + 16 * i;
        PutRegister(p, r.eax);
        PutRegister(p + 4, r.ebx);
        PutRegister(p + 8, r.ecx);
        PutRegister(p + 12, r.edx);
    }
    // Only 48 bytes are filled, and zeros in the first 63 become spaces, so the brand is always 63
    // characters with trailing spaces.
    for (int i = 0; i < 63; ++i)
        if (brand[i] == 0) brand[i] = ' ';
    brand[63] = 0;
    m_strBrand = CString(CStringA(brand));
}
