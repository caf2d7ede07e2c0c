/*
 * Checks how CcpuID turns CPUID registers into a vendor code, a family, model and stepping, a
 * model signature, a brand text and a temperature-support flag. CRecordedCpu builds leaf 0 from a
 * vendor string and a highest leaf, leaf 1 from a signature and fixed feature registers, and the
 * three brand leaves from up to 48 brand bytes. It counts each leaf queried, so a test can show
 * that a leaf was never read. The last test reads the running processor and checks only relations
 * that hold on any machine.
 */
#include <gtest/gtest.h>

#include "sensing/CpuId.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// Registers as a processor would report them for a vendor, a signature and a brand.
class CRecordedCpu : public ICpuIdSource {
public:
    // The twelve vendor characters fill ebx, edx and ecx in that order, as bytes 0-3, 4-7 and
    // 8-11, following the CPUID leaf 0 layout. The default highest leaf of 0xD lets leaf 1 and the
    // brand leaves be read.
    CRecordedCpu(const char* vendor, uint32_t signature, const std::string& brand, uint32_t highest = 0xD) {
        CpuIdRegisters r0;
        r0.eax = highest;
        r0.ebx = Pack(vendor, 0);
        r0.edx = Pack(vendor, 4);
        r0.ecx = Pack(vendor, 8);
        m_leaves[0] = r0;
        CpuIdRegisters r1;
        r1.eax = signature;
        r1.ebx = 0x00100800;
        r1.ecx = 0x0008E3BD;
        r1.edx = 0xBFEBFBFF;
        m_leaves[1] = r1;
        char bytes[48] = {};
        // Brands longer than 48 bytes are cut off. Shorter ones leave zero bytes behind, and the
        // brand test relies on those zeros.
        std::memcpy(bytes, brand.data(), brand.size() < 48 ? brand.size() : 48);
        // Leaf 0x80000002 + i carries brand bytes 16*i to 16*i+15, spread over eax, ebx, ecx and
        // edx.
        for (uint32_t i = 0; i < 3; ++i) {
            CpuIdRegisters r;
            r.eax = Pack(bytes + 16 * i, 0);
            r.ebx = Pack(bytes + 16 * i, 4);
            r.ecx = Pack(bytes + 16 * i, 8);
            r.edx = Pack(bytes + 16 * i, 12);
            m_leaves[0x80000002u + i] = r;
        }
    }
    CpuIdRegisters Query(uint32_t leaf) override {
        // Every query is counted, including queries for leaves with no recorded registers, which
        // answer all zeros.
        ++m_queries[leaf];
        auto it = m_leaves.find(leaf);
        return it == m_leaves.end() ? CpuIdRegisters() : it->second;
    }
    std::map<uint32_t, int> m_queries;

private:
    static uint32_t Pack(const char* s, int at) {
        uint32_t v = 0;
        // Packs little-endian: s[at] lands in bits 0-7 and s[at+3] in bits 24-31.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
        return v;
    }
    std::map<uint32_t, CpuIdRegisters> m_leaves;
};

struct SignatureCase {
    const char* vendor;
    uint32_t signature;
    int vendorCode;
    int family;
    int model;
    int stepping;
    uint32_t modelSignature;
    bool temperature;
};

}  // namespace

TEST(CpuId, DecodesSignaturesAndTemperatureSupport) {
    const SignatureCase cases[] = {
        {"GenuineIntel", 0x106A5, 1, 6, 0x1A, 5, 0x106A5, true},
        {"AuthenticAMD", 0x100F42, 2, 16, 4, 2, 0x100F42, true},
        {"AuthenticAMD", 0xF29, 2, 15, 2, 9, 0xF29, true},
        {"AuthenticAMD", 0x20F42, 2, 15, 0x24, 2, 0x20F42, true},
        {"AuthenticAMD", 0x6A0, 2, 6, 0xA, 0, 0x6A0, false},
        {"GenuineIntel", 0x6F6, 1, 6, 0xF, 6, 0x6F6, true},
        // Bits 28-31 are dropped from the model signature; the extended family counts for any base family.
        {"GenuineIntel", 0xF0A106A5, 1, 6 + 0x0A, 0x1A, 5, 0x0A106A5, true},
        {"CentaurHauls", 0x6A9, 0, 6, 0xA, 9, 0x6A9, false},
        {"GenuineIntes", 0x6A9, 0, 6, 0xA, 9, 0x6A9, false},
    };
    // Worked case 0xF0A106A5: bits 0-3 give stepping 5, base model A with extended model 1 gives
    // 0x1A, and base family 6 plus extended family 0x0A gives 16. Clearing bits 28-31 leaves the
    // model signature 0x0A106A5.
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " 0x" << std::hex << c.signature);
        CRecordedCpu cpu(c.vendor, c.signature, "Some brand");
        CcpuID id(cpu);
        EXPECT_EQ(id.m_iVendor, c.vendorCode);
        EXPECT_EQ(id.m_strVendor, CString(CStringA(c.vendor)));
        EXPECT_EQ(id.m_iSignature, c.signature);
        EXPECT_EQ(id.m_iFamily, c.family);
        EXPECT_EQ(id.m_iModel, c.model);
        EXPECT_EQ(id.m_iStepping, c.stepping);
        EXPECT_EQ(id.m_iModelSignature, c.modelSignature);
        EXPECT_EQ(id.m_bTemperatureSupported, c.temperature);
        EXPECT_EQ(id.m_iHighestFunction, 0xDu);
        EXPECT_EQ(id.m_iFeatures2, 0xBFEBFBFFu);
    }
}

// The expected length of 63 is the 40 brand characters plus 23 spaces, so zero bytes after the
// brand are turned into spaces rather than cut off.
TEST(CpuId, BrandIsAlwaysSixtyThreeCharacters) {
    // 40 visible characters, then zero bytes: 23 spaces follow.
    std::string brand = "Intel(R) Core(TM) i7 CPU 920  @ 2.67GHz";
    brand += "!";
    ASSERT_EQ(brand.size(), 40u);
    CRecordedCpu cpu("GenuineIntel", 0x106A5, brand);
    CcpuID id(cpu);
    EXPECT_EQ(id.m_strBrand.GetLength(), 63);
    EXPECT_EQ(id.m_strBrand, CString(CStringA(brand.c_str())) + CString(L' ', 23));

    // Leading spaces stay, and zero bytes inside the brand become spaces.
    std::string padded("    AMD\0X", 9);
    CRecordedCpu amd("AuthenticAMD", 0x100F42, padded);
    CcpuID idAmd(amd);
    EXPECT_EQ(idAmd.m_strBrand.Left(10), CString(L"    AMD X "));
    EXPECT_EQ(idAmd.m_strBrand.GetLength(), 63);
}

TEST(CpuId, NoLeafOneLeavesSignatureAndBrandEmpty) {
    // With the low 16 bits 0, the highest leaf counts as 0, so neither leaf 1 nor any brand leaf
    // may be queried, while the vendor still decodes from leaf 0.
    CRecordedCpu cpu("GenuineIntel", 0x106A5, "Brand", 0xFFFF0000);  // low 16 bits 0
    CcpuID id(cpu);
    EXPECT_EQ(id.m_iVendor, 1);
    EXPECT_EQ(id.m_iSignature, 0u);
    EXPECT_EQ(id.m_iFamily, 0);
    EXPECT_TRUE(id.m_strBrand.IsEmpty());
    EXPECT_FALSE(id.m_bTemperatureSupported);
    EXPECT_EQ(cpu.m_queries.count(1), 0u);
    EXPECT_EQ(cpu.m_queries.count(0x80000002u), 0u);
}

// Reads the running processor, so only relations true on any machine are checked: a 12-character
// vendor, a 63-character brand, and a model signature equal to the signature with bits 28-31
// cleared.
TEST(CpuId, HardwareReadGivesAConsistentIdentity) {
    CcpuID id;
    EXPECT_GE(id.m_iHighestFunction & 0xFFFF, 1u);
    EXPECT_EQ(id.m_strVendor.GetLength(), 12);
    EXPECT_EQ(id.m_strBrand.GetLength(), 63);
    EXPECT_EQ(id.m_iModelSignature, id.m_iSignature & 0x0FFFFFFFu);
}
