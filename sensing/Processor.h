// The processor's record from the built-in model catalogue. Only the maximum
// temperature drives behaviour; the other fields go to the start-up log.
#pragma once

#include "framework/KvString.h"
#include "framework/Object.h"

#include <cstdint>

// sSpec, speed, model number, cores, bus, process, stepping, L2 cache, signature
// (hexadecimal), TDP, maximum case temperature, TjMax, lowest VID, highest VID.
struct IntelModelRow {
    const char* sSpec;
    const char* speed;
    const char* model;
    const char* cores;
    const char* bus;
    const char* process;
    const char* stepping;
    const char* cache;
    const char* signature;
    const char* tdp;
    const char* maxCase;
    const char* tjMax;
    const char* vidLow;
    const char* vidHigh;
};

struct IntelModelTable {
    const IntelModelRow* rows;
    int count;
};

struct IntelFallbackEntry {
    const char* model;
    int signature12;
    const char* stepping;
    double tdp;
    double maxCase;
    double vidHigh;
};

// signature (eight hexadecimal digits), socket, core revision, revision letter, short name, name.
struct AmdRevisionRow {
    const char* signature;
    const char* socket;
    const char* revision;
    const char* letter;
    const char* shortName;
    const char* name;
};

// The ten fields of an AMD ordering code; [2] model number, [8] maximum
// temperature, [9] thermal letter.
struct AmdFamily16Row {
    const char* text[10];
};

struct AmdThermalLetter {
    char letter;
    double tdp;
    double maxCase;
};

constexpr int kIntelTableCount = 11;
constexpr int kIntelFallbackCount = 141;
constexpr int kAmdRevisionTableACount = 32;
constexpr int kAmdRevisionTableBCount = 9;
constexpr int kAmdRevisionTableCCount = 3;
constexpr int kAmdFamily16Count = 38;
constexpr int kAmdThermalLetterCount = 8;

extern const IntelModelTable g_IntelModelTables[kIntelTableCount];
extern const IntelFallbackEntry g_IntelFallbackList[kIntelFallbackCount];
extern const AmdRevisionRow g_AmdRevisionTableA[kAmdRevisionTableACount];
extern const AmdRevisionRow g_AmdRevisionTableB[kAmdRevisionTableBCount];
extern const AmdRevisionRow g_AmdRevisionTableC[kAmdRevisionTableCCount];
extern const AmdFamily16Row g_AmdFamily16Table[kAmdFamily16Count];
extern const AmdThermalLetter g_AmdThermalLetters[kAmdThermalLetterCount];

class CcpuID;

class CProcessor : public CObject {
public:
    // The processor identity of the application object chooses the lookup.
    CProcessor(const CString& brand, uint32_t modelSignature);
    // The same with the identity given: vendor 1 Intel, 2 AMD, else no lookup.
    CProcessor(const CString& brand, uint32_t modelSignature, int vendor, int family);
    ~CProcessor() override = default;

    void LookupIntel(const CString& brand, uint32_t modelSignature);
    void LookupAmd(const CString& brand, uint32_t modelSignature);
    bool MatchIntelTable(const IntelModelRow* table, int rowCount);
    bool MatchIntelModel(const char* modelNumber, int signature12);
    bool MatchAmdRevision(const AmdRevisionRow* table, int rowCount);
    bool MatchAmdFamily16(const AmdFamily16Row* table, int rowCount = kAmdFamily16Count);

    bool m_bMatched = false;
    CStringA m_strModelNumber = "No Match";
    CStringA m_strSpec = "?";
    CStringA m_strSpeed = "?";
    int32_t m_iCoreCount = 0;
    CStringA m_strBus = "?";
    CStringA m_strProcess = "?";
    CStringA m_strStepping = "?";
    CStringA m_strCache = "?";
    double m_dTdp = 0;
    double m_dMaxCase = 0;
    int32_t m_iTableTjMax = 100;
    double m_dVidMin = 0;
    double m_dVidMax = 0;
    CStringA m_strRevisionLetter;
    CStringA m_strRevision;
    CStringA m_strSocket;
    CStringA m_strName;
    double m_dAmdMaxTemperature = 70.0;
    double m_dAmdMaxCase = 70.0;
    double m_dAmdTdp = 0;
    CStringA m_strBrandUpper;
    int32_t m_iSignature12 = 0;
    int32_t m_iSignature28 = 0;

    // Which table and row, 1-based, matched the Intel lookup (0 none); the fallback
    // entry, 1-based, when the match came from the fallback list.
    int m_iMatchedTable = 0;
    int m_iMatchedRow = 0;
    int m_iMatchedFallback = 0;

private:
    void Lookup(const CString& brand, uint32_t modelSignature, int vendor, int family);
    int m_iFamily = 0;
};

namespace processor {
// The leading hexadecimal number of a text; 0 when it starts with no digit.
uint32_t LeadingHex(const char* text);
// The leading decimal number of a text ("1.212V" gives 1.212); 0 when there is none.
double LeadingDecimal(const char* text);
// The brand in capitals (a-z only) as 8-bit text.
CStringA BrandUpper(const CString& brand);
}  // namespace processor
