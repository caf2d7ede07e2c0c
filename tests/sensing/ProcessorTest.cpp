/*
 * Checks how CProcessor picks a catalogue entry from a brand string, a CPUID signature, a vendor
 * code and a family. For Intel (vendor 1), a model number found in the upper-cased brand is
 * combined with the low 12 bits of the signature against the model tables. When no table row
 * answers, the fallback list is tried, and it needs an exact 12-bit signature. For AMD (vendor 2),
 * the revision tables and the family-16 table are searched, and a thermal letter sets power and
 * case limits. Table-wide tests probe every row and accept another answer only from an earlier row
 * with a contained model number, the same signature and the same TjMax.
 */
#include <gtest/gtest.h>

#include "sensing/Processor.h"

#include <cstring>
#include <string>

namespace {

// Builds a processor with vendor code 1 and family 6, the pair every Intel case here uses; the AMD
// cases pass vendor 2 and their own family directly.
CProcessor Intel(const wchar_t* brand, uint32_t signature) { return CProcessor(brand, signature, 1, 6); }

// One expected Intel lookup: table and row index g_IntelModelTables 1-based, and tjMax is what the
// answering row gives, 100 when nothing matched.
struct IntelCase {
    const wchar_t* brand;
    uint32_t signature;
    int table;  // 1-based; 0 = no table row
    // 1-based row within the table; it is 0 whenever table is 0.
    int row;
    const char* model;
    int tjMax;
};

}  // namespace

// Pins each table's row count so that an added or dropped row names the table that changed.
TEST(IntelModelTables, CatalogueHasTheListedSizes) {
    const int rows[kIntelTableCount] = {10, 31, 3, 34, 94, 9, 7, 16, 2, 4, 1};
    int total = 0;
    for (int t = 0; t < kIntelTableCount; ++t) {
        EXPECT_EQ(g_IntelModelTables[t].count, rows[t]) << "table " << t + 1;
        total += g_IntelModelTables[t].count;
    }
    EXPECT_EQ(total, 211);
}

// The same brand can land on different rows by signature (E8400 gives row 4 with 0x1067A and row 6
// with 0x10676), while SU9400 with 0x12345 (12 bits 0x345) still reaches row 86.
TEST(IntelModelTables, BrandAndSignatureChooseTheRow) {
    const IntelCase cases[] = {
        {L"Intel(R) Core(TM)2 CPU          6700  @ 2.66GHz", 0x6F6, 4, 11, "6700", 85},
        {L"Intel(R) Core(TM)2 Quad CPU    Q6600  @ 2.40GHz", 0x6F7, 8, 12, "6600", 100},
        {L"Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz", 0x1067A, 4, 4, "8400", 100},
        {L"Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz", 0x10676, 4, 6, "8400", 100},
        {L"Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz", 0x106A5, 10, 4, "920", 100},
        {L"Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz", 0x106A4, 10, 2, "920", 100},
        {L"Intel(R) Core(TM) i7 CPU         965  @ 3.20GHz", 0x106A4, 11, 1, "965", 85},
        {L"Intel(R) Core(TM)2 Duo CPU    SU9400  @ 1.40GHz", 0x10676, 5, 86, "SU9400", 100},
        {L"Intel(R) Core(TM)2 Duo CPU    SU9400  @ 1.40GHz", 0x12345, 5, 86, "SU9400", 100},
        // Small letters match like capitals.
        {L"intel(r) core(tm)2 cpu          6700  @ 2.66ghz", 0x6F6, 4, 11, "6700", 85},
        // Only the low 12 bits count: 0x106F6 compares as 6F6, and 0x1067A does not match 06F6.
        {L"Intel(R) Core(TM)2 CPU          6700  @ 2.66GHz", 0x106F6, 4, 11, "6700", 85},
        {L"Intel(R) Core(TM)2 Duo CPU     E6420  @ 2.13GHz", 0xF0006F6, 4, 28, "E6420", 85},
        {L"Genuine Intel(R) CPU           T1200  @ 1.50GHz", 0x6E0, 0, 0, "No Match", 100},
        {L"Some Other CPU", 0x6F6, 0, 0, "No Match", 100},
    };
    for (const IntelCase& c : cases) {
        // The trace narrows the brand to ANSI and prints the signature in hex, so a failure inside
        // the loop names its case.
        SCOPED_TRACE(testing::Message() << CStringA(CString(c.brand)).GetString() << " 0x" << std::hex << c.signature);
        CProcessor p = Intel(c.brand, c.signature);
        EXPECT_EQ(p.m_iMatchedTable, c.table);
        EXPECT_EQ(p.m_iMatchedRow, c.row);
        EXPECT_EQ(p.m_strModelNumber, c.model);
        EXPECT_EQ(p.m_iTableTjMax, c.tjMax);
        EXPECT_EQ(p.m_bMatched, c.table != 0);
        // The 12-bit field is the signature masked with 0xFFF, e.g. 0x1067A gives 0x67A, while the
        // 28-bit field keeps the whole value.
        EXPECT_EQ(p.m_iSignature12, int32_t(c.signature & 0xFFF));
        EXPECT_EQ(p.m_iSignature28, int32_t(c.signature));
    }
}

// Besides the indices, the answering row's texts are copied as stored and its numeric columns are
// read by their leading number, so a voltage with a trailing unit still parses.
TEST(IntelModelTables, MatchedRowIsCopiedWithItsNumbers) {
    CProcessor p = Intel(L"Intel(R) Core(TM)2 Duo CPU     T9800  @ 2.93GHz", 0x10676);
    EXPECT_EQ(p.m_iMatchedTable, 5);
    EXPECT_EQ(p.m_iMatchedRow, 1);
    EXPECT_EQ(p.m_strSpec, "SLGES");
    EXPECT_EQ(p.m_strSpeed, "2.93 GHz");
    EXPECT_EQ(p.m_iCoreCount, 2);
    EXPECT_EQ(p.m_strBus, "1066 MHz");
    EXPECT_EQ(p.m_strProcess, "45 nm");
    EXPECT_EQ(p.m_strStepping, "E0");
    EXPECT_EQ(p.m_strCache, "6 MB");
    EXPECT_DOUBLE_EQ(p.m_dTdp, 35);
    EXPECT_DOUBLE_EQ(p.m_dMaxCase, 105);
    EXPECT_DOUBLE_EQ(p.m_dVidMin, 1.05);
    EXPECT_DOUBLE_EQ(p.m_dVidMax, 1.212);  // "1.212V"
    EXPECT_EQ(p.m_iTableTjMax, 100);

    // Q6600 adds a case limit with a fractional part and a four-core row.
    CProcessor q = Intel(L"Intel(R) Core(TM)2 Quad CPU    Q6600  @ 2.40GHz", 0x6F7);
    EXPECT_EQ(q.m_strSpec, "SL9UM");
    EXPECT_DOUBLE_EQ(q.m_dMaxCase, 62.2);
    EXPECT_EQ(q.m_iCoreCount, 4);
}

TEST(IntelModelTables, EveryRowIsReachable) {
    // Each row is found by a brand holding its model number and its own signature
    // (a wildcard row by a signature no row holds). Where an earlier row answers
    // first it is a duplicate, or its model number lies inside this one's (T2300
    // inside T2300E, 8400 inside P8400); either way the TjMax must be the same.
    for (int t = 0; t < kIntelTableCount; ++t) {
        for (int i = 0; i < g_IntelModelTables[t].count; ++i) {
            const IntelModelRow& row = g_IntelModelTables[t].rows[i];
            SCOPED_TRACE(testing::Message() << "table " << t + 1 << " row " << i + 1 << " " << row.model);
            // LeadingHex stops at the first non-hex character; masking keeps the bits the lookup
            // compares, so a row written 1067A is probed with 0x67A.
            uint32_t sig = processor::LeadingHex(row.signature) & 0xFFF;
            // Zero means the row's signature text starts with no hex digit, so it is probed with
            // 0xFFF, which only a row accepting any signature can answer.
            uint32_t probe = sig ? sig : 0xFFF;
            // The model number sits between filler words as in a real brand; the lookup
            // upper-cases the brand, so the case of these words does not matter.
            CString brand = L"Intel(R) CPU " + CString(CStringA(row.model)) + L" @ 2.00GHz";
            CProcessor p = Intel(brand, probe);
            ASSERT_TRUE(p.m_bMatched);
            ASSERT_GE(p.m_iMatchedTable, 1);
            // Both reported indices are 1-based, hence the -1 when fetching the row that actually
            // answered.
            const IntelModelRow& hit = g_IntelModelTables[p.m_iMatchedTable - 1].rows[p.m_iMatchedRow - 1];
            // Accepted if the row itself answered, or the answering row's model is a substring of
            // this row's, with the same 12-bit signature and identical TjMax text; e.g. T2300
            // answering for T2300E.
            bool same = (p.m_iMatchedTable == t + 1 && p.m_iMatchedRow == i + 1) ||
                        (std::strstr(row.model, hit.model) != nullptr &&
                         (processor::LeadingHex(hit.signature) & 0xFFF) == sig &&
                         std::strcmp(hit.tjMax, row.tjMax) == 0);
            EXPECT_TRUE(same) << "answered by table " << p.m_iMatchedTable << " row " << p.m_iMatchedRow << " "
                              << hit.model << " " << hit.signature;
            // The reported TjMax must equal this row's own value, whichever row answered.
            EXPECT_EQ(p.m_iTableTjMax, int(processor::LeadingDecimal(row.tjMax)));
        }
    }
}

// A brand that no table row holds goes to the fallback list: T1200 with 0x6E0 gave No Match above,
// while 0x6E8 hits fallback entry 1.
TEST(IntelFallbackList, EntriesMatchOnExactSignatureOnly) {
    CProcessor p = Intel(L"Genuine Intel(R) CPU           T1200  @ 1.50GHz", 0x6E8);
    EXPECT_EQ(p.m_iMatchedTable, 0);
    EXPECT_EQ(p.m_iMatchedFallback, 1);
    EXPECT_TRUE(p.m_bMatched);
    EXPECT_EQ(p.m_strModelNumber, "T1200");
    EXPECT_EQ(p.m_strStepping, "C0");
    // Fallback entries supply no TDP or specification code here, so these keep 0 and "?".
    EXPECT_DOUBLE_EQ(p.m_dTdp, 0);
    EXPECT_DOUBLE_EQ(p.m_dMaxCase, 100);
    EXPECT_DOUBLE_EQ(p.m_dVidMax, 1.3);
    EXPECT_EQ(p.m_iTableTjMax, 100);
    EXPECT_EQ(p.m_strSpec, "?");

    // A fallback entry changes no TjMax; E8400 676 is answered by a table row first.
    CProcessor e = Intel(L"Intel(R) CPU T1600 @ 1.66GHz", 0x6EC);
    EXPECT_EQ(e.m_strModelNumber, "T1600");
    EXPECT_EQ(e.m_strStepping, "D0");
    CProcessor q = Intel(L"Intel(R) CPU QX9775 @ 3.20GHz", 0x676);
    EXPECT_EQ(q.m_iMatchedTable, 6);
}

// Probes every fallback entry with its own 12-bit signature; a table row may answer instead
// (fallback index 0), otherwise this entry or an earlier one with a contained model and equal
// signature must answer.
TEST(IntelFallbackList, EveryEntryIsReachableOrAnsweredByATableRow) {
    EXPECT_EQ(kIntelFallbackCount, 141);
    for (int i = 0; i < kIntelFallbackCount; ++i) {
        const IntelFallbackEntry& e = g_IntelFallbackList[i];
        SCOPED_TRACE(testing::Message() << "entry " << i + 1 << " " << e.model);
        CString brand = L"Intel(R) CPU " + CString(CStringA(e.model)) + L" @ 2.00GHz";
        CProcessor p = Intel(brand, uint32_t(e.signature12));
        ASSERT_TRUE(p.m_bMatched);
        if (p.m_iMatchedFallback == 0) continue;  // a table row holds this model and signature
        const IntelFallbackEntry& hit = g_IntelFallbackList[p.m_iMatchedFallback - 1];
        EXPECT_TRUE(p.m_iMatchedFallback == i + 1 ||
                    (std::strstr(e.model, hit.model) != nullptr && hit.signature12 == e.signature12))
            << "answered by entry " << p.m_iMatchedFallback << " " << hit.model;
        EXPECT_EQ(p.m_iTableTjMax, 100);
        // The fallback list's own values come through.
        CProcessor direct(L"x", 0, 0, 0);
        direct.m_strBrandUpper = CStringA("INTEL(R) CPU ") + e.model;
        direct.m_iSignature12 = e.signature12;
        EXPECT_TRUE(direct.MatchIntelModel(e.model, e.signature12));
        // Flipping the lowest signature bit must make the same model fail, showing the signature
        // is compared exactly.
        EXPECT_FALSE(direct.MatchIntelModel(e.model, e.signature12 ^ 0x1));
    }
}

// Vendor code 0 skips both lookups even for a brand that matches table 4, leaving the brand copy
// empty, the Intel defaults and the AMD limits at 70.
TEST(IntelModelTables, OtherVendorsKeepEveryDefault) {
    CProcessor p(L"Intel(R) Core(TM)2 CPU 6700 @ 2.66GHz", 0x6F6, 0, 6);
    EXPECT_FALSE(p.m_bMatched);
    EXPECT_EQ(p.m_strModelNumber, "No Match");
    EXPECT_EQ(p.m_strSpec, "?");
    EXPECT_EQ(p.m_iTableTjMax, 100);
    EXPECT_DOUBLE_EQ(p.m_dAmdMaxTemperature, 70.0);
    EXPECT_DOUBLE_EQ(p.m_dAmdMaxCase, 70.0);
    EXPECT_TRUE(p.m_strBrandUpper.IsEmpty());
}

// Both parsers read only a leading number and stop at the first other character; text with none
// gives 0, e.g. "06e8x" gives 0x6E8 and "?" gives 0.
TEST(ProcessorNumbers, LeadingNumbersOfTableTexts) {
    EXPECT_EQ(processor::LeadingHex("1067A"), 0x1067Au);
    EXPECT_EQ(processor::LeadingHex("06e8x"), 0x6E8u);
    EXPECT_EQ(processor::LeadingHex("x1"), 0u);
    EXPECT_EQ(processor::LeadingHex(""), 0u);
    EXPECT_DOUBLE_EQ(processor::LeadingDecimal("1.212V"), 1.212);
    EXPECT_DOUBLE_EQ(processor::LeadingDecimal("60.1"), 60.1);
    EXPECT_DOUBLE_EQ(processor::LeadingDecimal("?"), 0);
    EXPECT_DOUBLE_EQ(processor::LeadingDecimal("5.5"), 5.5);
}

namespace {

// One expected AMD lookup; matched stays false for family 16 even when a row supplies socket and
// revision, as the Phenom cases show.
struct AmdCase {
    const wchar_t* brand;
    uint32_t signature;
    int family;
    bool matched;
    const char* socket;
    const char* revision;
    const char* letter;
    const char* name;
    double maxTemperature;
    double maxCase;
    double tdp;
};

}  // namespace

// Each case runs vendor 2 with its own family. 1090T keeps empty texts yet gets a maximum of 90,
// and the family-25 Ryzen keeps every default.
TEST(AmdModelTables, BrandSignatureAndFamilyChooseTheValues) {
    const AmdCase cases[] = {
        {L"Dual-Core AMD Opteron(tm) Processor 2216", 0x40F12, 15, true, "F(1207)", "JH-F2", "F", "Opteron(tm)", 70, 70, 0},
        // Row 12 is the first with this signature; row 31 is never reached.
        {L"AMD Athlon(tm) 64 X2 Dual Core Processor 5000+", 0x60FB2, 15, true, "AM2", "BH-G2", "G",
         "Athlon(tm) 64 X2 Dual-Core", 70, 70, 0},
        {L"AMD Turion(tm) 64 Mobile Technology ML-34", 0x20F42, 15, true, "754", "SH-E6", "SE UE ZE",
         "Turion(tm) 64 Mobile", 100, 95, 0},
        {L"AMD Turion(tm) X2 Ultra Dual-Core Mobile ZM-80", 0x200F31, 17, true, "", "LG-B1", "B", "Turion", 100, 95, 0},
        {L"AMD Phenom(tm) 9600 Quad-Core Processor", 0x100F22, 16, false, "AM2r2", "DR-B2", "B", "Phenom", 70, 70, 95},
        {L"AMD Phenom(tm) II X4 940 Processor", 0x100F42, 16, false, "AM2r2", "RB-C2", "C", "Phenom X3/X4", 70, 62, 125},
        {L"AMD Phenom(tm) II X6 1090T Processor", 0x100FA0, 16, false, "", "", "", "", 90, 70, 0},
        {L"AMD Ryzen 7 5800X 8-Core Processor", 0xA20F10, 25, false, "", "", "", "", 70, 70, 0},
        // Row 7 has the signature but not the short name; row 19 matches.
        {L"AMD Sempron(tm) Processor 3400+", 0x40FF2, 15, true, "AM2", "DH-F2", "F", "Sempron(tm)", 70, 70, 0},
        // Small letters match too.
        {L"amd sempron(tm) processor 3400+", 0x40FF2, 15, true, "AM2", "DH-F2", "F", "Sempron(tm)", 70, 70, 0},
    };
    for (const AmdCase& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(CString(c.brand)).GetString());
        CProcessor p(c.brand, c.signature, 2, c.family);
        EXPECT_EQ(p.m_bMatched, c.matched);
        EXPECT_EQ(p.m_strSocket, c.socket);
        EXPECT_EQ(p.m_strRevision, c.revision);
        EXPECT_EQ(p.m_strRevisionLetter, c.letter);
        EXPECT_EQ(p.m_strName, c.name);
        EXPECT_DOUBLE_EQ(p.m_dAmdMaxTemperature, c.maxTemperature);
        EXPECT_DOUBLE_EQ(p.m_dAmdMaxCase, c.maxCase);
        EXPECT_DOUBLE_EQ(p.m_dAmdTdp, c.tdp);
        EXPECT_EQ(p.m_iSignature28, int32_t(c.signature));
        EXPECT_EQ(p.m_strModelNumber, "No Match");  // the Intel fields keep their defaults
        EXPECT_EQ(p.m_iTableTjMax, 100);
    }
}

TEST(AmdModelTables, FamilySixteenModelNeedsItsTrailingSpace) {
    // 9600 must not be taken for "960 ": the row with 9600 comes first only by luck of order,
    // so check the three-digit rows directly.
    CProcessor p(L"x", 0, 0, 0);
    p.m_strBrandUpper = "AMD PHENOM(TM) 9600 QUAD-CORE";
    // As the assertions read them, field 2 is the model text with its trailing space, field 8 the
    // maximum temperature and field 9 the thermal letter.
    const AmdFamily16Row only960[] = {{{"H", "D", "960 ", "W", "C", "4", "J", "GH", "70", "A"}}};
    // The brand holds "9600 " but not "960 ", so the trailing space keeps this row from matching.
    EXPECT_FALSE(p.MatchAmdFamily16(only960, 1));
    p.m_strBrandUpper = "AMD PHENOM(TM) II X4 960 PROCESSOR";
    EXPECT_TRUE(p.MatchAmdFamily16(only960, 1));
    // A letter outside the table leaves the power as it was and the case at 0.
    const AmdFamily16Row letterH[] = {{{"H", "D", "960 ", "W", "C", "4", "J", "GH", "62", "h"}}};
    // Preset so that keeping the previous power value is observable.
    p.m_dAmdTdp = 33;
    EXPECT_TRUE(p.MatchAmdFamily16(letterH, 1));
    EXPECT_DOUBLE_EQ(p.m_dAmdTdp, 33);
    EXPECT_DOUBLE_EQ(p.m_dAmdMaxCase, 0);
    EXPECT_DOUBLE_EQ(p.m_dAmdMaxTemperature, 62);
}

// Probes every row of the three revision tables under its family; families 15 and 17 count as a
// match, family 16 does not.
TEST(AmdModelTables, EveryRevisionRowIsReachable) {
    struct Table {
        const AmdRevisionRow* rows;
        int count;
        int family;
        bool countsAsMatch;
    } tables[] = {{g_AmdRevisionTableA, kAmdRevisionTableACount, 15, true},
                  {g_AmdRevisionTableB, kAmdRevisionTableBCount, 16, false},
                  {g_AmdRevisionTableC, kAmdRevisionTableCCount, 17, true}};
    for (const Table& t : tables) {
        for (int i = 0; i < t.count; ++i) {
            const AmdRevisionRow& row = t.rows[i];
            SCOPED_TRACE(testing::Message() << row.signature << " " << row.name);
            // The brand carries the row's name, and the signature is the row's text parsed as hex.
            CProcessor p(L"AMD " + CString(CStringA(row.name)) + L" Processor", processor::LeadingHex(row.signature),
                         2, t.family);
            EXPECT_EQ(p.m_bMatched, t.countsAsMatch);
            // A row that answers itself is done; otherwise an earlier row with the same signature
            // and short name must be the one whose name and revision came out.
            if (p.m_strName == row.name && p.m_strRevision == row.revision && p.m_strSocket == row.socket) continue;
            // Otherwise an earlier row with the same signature and short name answered first.
            bool earlier = false;
            for (int k = 0; k < i; ++k)
                earlier |= std::strcmp(t.rows[k].signature, row.signature) == 0 &&
                           std::strcmp(t.rows[k].shortName, row.shortName) == 0 && p.m_strName == t.rows[k].name &&
                           p.m_strRevision == t.rows[k].revision;
            EXPECT_TRUE(earlier) << "answered by " << p.m_strName.GetString() << " " << p.m_strRevision.GetString();
        }
    }
}

TEST(AmdModelTables, EveryFamilySixteenRowIsReachable) {
    for (int i = 0; i < kAmdFamily16Count; ++i) {
        const AmdFamily16Row& row = g_AmdFamily16Table[i];
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " '" << row.text[2] << "'");
        // Each row is probed with its model text, trailing space included, right before
        // "Processor" and signature 0x100FFF.
        CProcessor p(L"AMD Phenom(tm) X4 " + CString(CStringA(row.text[2])) + L"Processor", 0x100FFF, 2, 16);
        EXPECT_DOUBLE_EQ(p.m_dAmdMaxTemperature, 70);
        // The first row with this model number answers; its letter decides power and case.
        int first = 0;
        while (std::strcmp(g_AmdFamily16Table[first].text[2], row.text[2]) != 0) ++first;
        char letter = g_AmdFamily16Table[first].text[9][0];
        bool found = false;
        // The letter must be in g_AmdThermalLetters, and its entry's power and case limit must be
        // the ones reported.
        for (const AmdThermalLetter& t : g_AmdThermalLetters) {
            if (t.letter != letter) continue;
            found = true;
            EXPECT_DOUBLE_EQ(p.m_dAmdTdp, t.tdp);
            EXPECT_DOUBLE_EQ(p.m_dAmdMaxCase, t.maxCase);
        }
        EXPECT_TRUE(found);
    }
}
