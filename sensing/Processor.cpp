/*
 * Looks up a processor's model data in static Intel and AMD tables by brand text and CPUID
 * signature. The constructors take the vendor and family either from the application's CPUID
 * object or from the caller, and Lookup dispatches on the vendor. The brand is upper-cased once
 * and searched for each row's model text; numbers in rows are stored as text and parsed by the
 * locale-independent helpers at the top. Match results land in CProcessor's fields, and the
 * 1-based match indices stay 0 when nothing matched.
 */
#include "sensing/Processor.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/CpuId.h"

namespace processor {

// Parses hex digits until the first other character, with no 0x prefix handling. "6FB" gives
// 0x6FB; "0x6FB" stops at 'x' and gives 0. Null gives 0, and more than eight digits wrap in 32
// bits.
uint32_t LeadingHex(const char* text) {
    uint32_t v = 0;
    for (const char* p = text; p && *p; ++p) {
        char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// Written out rather than strtod: the decimal point must not follow the locale.
double LeadingDecimal(const char* text) {
    // Example: " -1.25V" gives -1.25. A sign with no digits, or "." alone, gives 0.
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    double v = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p, any = true) v = v * 10 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (++p; *p >= '0' && *p <= '9'; ++p, any = true, scale /= 10) v += (*p - '0') * scale;
    }
    if (!any) return 0;
    return negative ? -v : v;
}

// Narrowed so the char-based table texts can be searched with Find.
CStringA BrandUpper(const CString& brand) {
    CString upper(brand);
    upper.MakeUpper();
    return CStringA(upper);
}

}  // namespace processor

CProcessor::CProcessor(const CString& brand, uint32_t modelSignature) {
    const CcpuID* id = theApp.m_pCpuId;
    // Without a CPUID object the vendor is 0, which matches neither branch in Lookup, so no fields
    // are filled.
    Lookup(brand, modelSignature, id ? id->m_iVendor : 0, id ? id->m_iFamily : 0);
}

CProcessor::CProcessor(const CString& brand, uint32_t modelSignature, int vendor, int family) {
    Lookup(brand, modelSignature, vendor, family);
}

void CProcessor::Lookup(const CString& brand, uint32_t modelSignature, int vendor, int family) {
    m_iFamily = family;
    if (vendor == cpuid::kVendorIntel)
        LookupIntel(brand, modelSignature);
    else if (vendor == cpuid::kVendorAmd)
        LookupAmd(brand, modelSignature);
}

void CProcessor::LookupIntel(const CString& brand, uint32_t modelSignature) {
    m_strBrandUpper = processor::BrandUpper(brand);
    // Only the low 12 bits are compared against table rows, while fallback entries need the whole
    // value to match.
    m_iSignature12 = int32_t(modelSignature & 0xFFF);
    m_iSignature28 = int32_t(modelSignature);
    // The first table with a matching row wins; the fallback list is consulted only when none
    // matched.
    for (int t = 0; t < kIntelTableCount; ++t) {
        if (MatchIntelTable(g_IntelModelTables[t].rows, g_IntelModelTables[t].count)) {
            m_bMatched = true;
            m_iMatchedTable = t + 1;
            return;
        }
    }
    for (int i = 0; i < kIntelFallbackCount; ++i) {
        const IntelFallbackEntry& e = g_IntelFallbackList[i];
        if (MatchIntelModel(e.model, e.signature12)) {
            m_dMaxCase = e.maxCase;
            m_dTdp = e.tdp;
            m_strStepping = e.stepping;
            m_dVidMax = e.vidHigh;
            m_iMatchedFallback = i + 1;
            return;
        }
    }
}

bool CProcessor::MatchIntelTable(const IntelModelRow* table, int rowCount) {
    for (int i = 0; i < rowCount; ++i) {
        const IntelModelRow& r = table[i];
        if (!r.model || !*r.model) continue;
        // Find is case-sensitive, so a row's model text has to be upper case to match the
        // upper-cased brand.
        if (m_strBrandUpper.Find(r.model) < 0) continue;
        int32_t sig = int32_t(processor::LeadingHex(r.signature) & 0xFFF);
        // A row signature of 0, or one that does not parse, matches any processor.
        if (sig != 0 && sig != m_iSignature12) continue;
        m_strModelNumber = r.model;
        m_strSpec = r.sSpec;
        m_strSpeed = r.speed;
        m_strBus = r.bus;
        m_strProcess = r.process;
        m_strStepping = r.stepping;
        m_strCache = r.cache;
        m_iCoreCount = int32_t(processor::LeadingDecimal(r.cores));
        m_dTdp = processor::LeadingDecimal(r.tdp);
        m_dMaxCase = processor::LeadingDecimal(r.maxCase);
        m_dVidMin = processor::LeadingDecimal(r.vidLow);
        m_dVidMax = processor::LeadingDecimal(r.vidHigh);
        m_iTableTjMax = int32_t(processor::LeadingDecimal(r.tjMax));
        m_iMatchedRow = i + 1;
        return true;
    }
    return false;
}

bool CProcessor::MatchIntelModel(const char* modelNumber, int signature12) {
    // The signature has to match exactly before the model text is searched.
    if (signature12 != m_iSignature12) return false;
    if (!modelNumber || !*modelNumber || m_strBrandUpper.Find(modelNumber) < 0) return false;
    m_strModelNumber = modelNumber;
    m_bMatched = true;
    return true;
}

void CProcessor::LookupAmd(const CString& brand, uint32_t modelSignature) {
    m_strBrandUpper = processor::BrandUpper(brand);
    m_iSignature28 = int32_t(modelSignature);
    // Family defaults are set first; a Turion brand then overrides them, and a matching family-16
    // row replaces them again.
    if (m_iFamily == 16) m_dAmdMaxTemperature = 90.0;
    else if (m_iFamily == 17) m_dAmdMaxTemperature = 100.0;
    if (m_strBrandUpper.Find("TURION") >= 0) {
        m_dAmdMaxCase = 95.0;
        m_dAmdMaxTemperature = 100.0;
    }
    if (MatchAmdRevision(g_AmdRevisionTableA, kAmdRevisionTableACount)) {
        m_bMatched = true;
        return;
    }
    if (m_iFamily == 16) {
        // A table-B match records its texts but, as before, does not count as matched.
        MatchAmdRevision(g_AmdRevisionTableB, kAmdRevisionTableBCount);
        MatchAmdFamily16(g_AmdFamily16Table, kAmdFamily16Count);
        return;
    }
    if (MatchAmdRevision(g_AmdRevisionTableC, kAmdRevisionTableCCount)) m_bMatched = true;
}

bool CProcessor::MatchAmdRevision(const AmdRevisionRow* table, int rowCount) {
    for (int i = 0; i < rowCount; ++i) {
        const AmdRevisionRow& r = table[i];
        // The complete signature has to match, then the upper-cased short name has to appear in
        // the brand.
        if (int32_t(processor::LeadingHex(r.signature)) != m_iSignature28) continue;
        CStringA shortName(r.shortName);
        shortName.MakeUpper();
        if (m_strBrandUpper.Find(shortName.GetString()) < 0) continue;
        m_strSocket = r.socket;
        m_strRevision = r.revision;
        m_strRevisionLetter = r.letter;
        m_strName = r.name;
        return true;
    }
    return false;
}

bool CProcessor::MatchAmdFamily16(const AmdFamily16Row* table, int rowCount) {
    for (int i = 0; i < rowCount; ++i) {
        const AmdFamily16Row& r = table[i];
        // Column 2 holds the model text searched for in the brand; empty rows are skipped.
        CStringA model(r.text[2]);
        model.MakeUpper();
        if (model.IsEmpty() || m_strBrandUpper.Find(model.GetString()) < 0) continue;
        // Case temperature is cleared first; it stays 0, and the TDP stays as it was, when the
        // row's letter (column 9, upper-cased) is not in g_AmdThermalLetters.
        m_dAmdMaxCase = 0;
        m_dAmdMaxTemperature = processor::LeadingDecimal(r.text[8]);
        char letter = r.text[9] ? r.text[9][0] : 0;
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
        for (const AmdThermalLetter& t : g_AmdThermalLetters) {
            if (t.letter == letter) {
                m_dAmdTdp = t.tdp;
                m_dAmdMaxCase = t.maxCase;
                break;
            }
        }
        return true;
    }
    return false;
}
