/*
 * Turns processor thermal registers into degrees and keeps running averages for each position. The
 * registers come through the driver's text commands, or a single reading comes from HWiNFO or
 * OpenHM instead. Construction copies the driver, processor record, settings and clock from the
 * surroundings or the application object. It then derives TjMax, clears the averages, sets the AMD
 * linear correction and loads the stored core calibration, which already queries the driver.
 * ReadAll and ReadOne fetch and convert readings, and AddReading feeds each value into the hottest
 * CPU and GPU figures and a once-per-second average. DetectCoreDelta and Calibrate inspect the
 * core-list reply to work out how many positions answer and how far apart they lie.
 */
#include "sensing/Temperature.h"

#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/CpuId.h"
#include "sensing/ExternSources.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"

#include <algorithm>
#include <ctime>

// Whole seconds from std::time, which is the granularity the averaging due times count in.
int64_t CSystemClock::Now() { return int64_t(std::time(nullptr)); }

// With no settings object, the defaults of TemperatureSettings stand: no AMD correction points, no
// K8 offset and no per-core adjustments beyond the struct's own initial values.
TemperatureSettings TemperatureSettings::From(const CXml* settings) {
    TemperatureSettings s;
    if (!settings) return s;
    s.m_iAmdFactor = settings->m_iAmdFactor;
    s.m_iAmdCorrectionReadLow = settings->m_iAmdCorrectionReadLow;
    s.m_iAmdCorrectionReadHigh = settings->m_iAmdCorrectionReadHigh;
    s.m_iAmdCorrectionRealLow = settings->m_iAmdCorrectionRealLow;
    s.m_iAmdCorrectionRealHigh = settings->m_iAmdCorrectionRealHigh;
    for (int i = 0; i < 32; ++i) s.m_iCoreAdjust[i] = settings->m_iCoreAdjust[i];
    return s;
}

namespace {

// Size of every local reply buffer handed to CSystemDriver::Command in this file.
constexpr int kReplyUnits = 600;

// A number of 1 to 8 hexadecimal digits ending at a delimiter; anything else is refused,
// so a garbled reply never passes for a reading.
bool ParseHexField(const WCHAR*& p, WCHAR delimiter, uint32_t& value) {
    // Nothing is stored and p is left where parsing stopped unless the whole field parses. More
    // than 8 digits would overflow 32 bits, so the field is refused instead. An empty field and a
    // wrong delimiter are refused too. For example, "2A," with delimiter ',' gives 42 and leaves p
    // after the comma.
    uint32_t v = 0;
    int digits = 0;
    for (;; ++p) {
        WCHAR c = *p;
        int d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else break;
        if (++digits > 8) return false;
        v = v * 16 + uint32_t(d);
    }
    if (*p != delimiter || digits == 0) return false;
    ++p;
    value = v;
    return true;
}

// The first characters of a register reply, up to 8, as hexadecimal; false when it
// does not begin with a digit.
bool ParseRegisterReply(const WCHAR* reply, uint32_t& value) {
    // Unlike ParseHexField, no delimiter is required and anything after the digits is ignored. For
    // example, "00640000 ok" gives 0x00640000, and a ninth digit is simply not read.
    uint32_t v = 0;
    int digits = 0;
    for (const WCHAR* p = reply; digits < 8; ++p, ++digits) {
        WCHAR c = *p;
        int d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else break;
        v = v * 16 + uint32_t(d);
    }
    if (digits == 0) return false;
    value = v;
    return true;
}

}  // namespace

// The production path: the client, CPU identity, processor record and settings come from theApp.
// No outside source or clock is given, so Construct falls back to the system clock.
CTemperature::CTemperature() {
    TemperatureSurroundings s;
    s.m_pDriver = theApp.m_pSystemDriver;
    s.m_pCpuId = theApp.m_pCpuId;
    s.m_pProcessor = theApp.m_pProcessor;
    s.m_settings = TemperatureSettings::From(theApp.m_pSettings);
    Construct(s);
}

CTemperature::CTemperature(const TemperatureSurroundings& surroundings) { Construct(surroundings); }

CTemperature::~CTemperature() = default;

// The order matters. The vendor and family must be known before SetTjMax and SetAmdCorrection.
// m_iCores must be 32 before LoadCalibration, because it runs DetectCoreDelta, which sends that
// count to the driver.
void CTemperature::Construct(const TemperatureSurroundings& s) {
    m_pDriver = s.m_pDriver;
    m_pProcessor = s.m_pProcessor;
    m_settings = s.m_settings;
    m_pOutside = s.m_pOutside;
    // A test can inject a clock; otherwise the member system clock is used, so m_pClock is never
    // null.
    m_pClock = s.m_pClock ? s.m_pClock : &m_systemClock;
    if (s.m_pCpuId) {
        m_iVendor = s.m_pCpuId->m_iVendor;
        m_iFamily = s.m_pCpuId->m_iFamily;
        m_iModel = s.m_pCpuId->m_iModel;
    }
    m_iK8Offset = m_settings.m_iAmdFactor;

    SetTjMax();
    ResetAverages();
    SetAmdCorrection();

    m_iCalibrationSample = 0;
    m_iCores = 32;
    m_iCoreStep = 1;
    m_bCalibrationValid = LoadCalibration(m_iCores, m_iCoreStep);
}

int64_t CTemperature::Now() { return m_pClock->Now(); }

// Maps the read range [l,h] linearly onto the real range [rl,rh], so that a corrected value equals
// (t-l)*factor+rl. For example, l=40, h=80, rl=30, rh=90 gives a factor of 1.5 and an offset of
// 30. A reading of 80 then becomes 90. Any unset (<=0) point, or l==h, leaves the correction off.
void CTemperature::SetAmdCorrection() {
    m_dAmdFactor = 0;
    m_dAmdOffset = 0;
    if (m_iVendor != cpuid::kVendorAmd || m_iFamily < 16) return;
    const int l = m_settings.m_iAmdCorrectionReadLow, h = m_settings.m_iAmdCorrectionReadHigh;
    const int rl = m_settings.m_iAmdCorrectionRealLow, rh = m_settings.m_iAmdCorrectionRealHigh;
    if (l <= 0 || h <= 0 || rl <= 0 || rh <= 0 || l == h) return;
    m_dAmdFactor = double(rh - rl) / double(h - l);
    m_dAmdOffset = double(l) * m_dAmdFactor - double(rl);
}

// Intel starts from the catalogue TjMax, or 100 without a record. For the listed families and
// models the driver is asked for a register whose bits 16-23 replace it. For example, 0x00640000
// gives 100. A value outside 51-119 is ignored. AMD uses the catalogue maximum temperature,
// truncated, or 70 without a record.
void CTemperature::SetTjMax() {
    m_iTjMax = 100;
    m_iTjMaxDriver = 0;
    if (m_iVendor == cpuid::kVendorIntel) {
        m_iTjMax = m_pProcessor ? m_pProcessor->m_iTableTjMax : 100;
        static const int kTargetModels[] = {0x1A, 0x1E, 0x1F, 0x25, 0x2A, 0x2C, 0x2D, 0x2E};
        bool asks = m_iFamily >= 6 &&
                    std::find(std::begin(kTargetModels), std::end(kTargetModels), m_iModel) != std::end(kTargetModels);
        WCHAR reply[kReplyUnits] = {};
        uint32_t v = 0;
        if (asks && m_pDriver && m_pDriver->Command(L'9', L'1', 1, reply) && ParseRegisterReply(reply, v)) {
            int t = int((v >> 16) & 0xFF);
            if (t >= 51 && t <= 119) m_iTjMax = m_iTjMaxDriver = t;
        }
    } else if (m_iVendor == cpuid::kVendorAmd) {
        m_iTjMax = int32_t(m_pProcessor ? m_pProcessor->m_dAmdMaxTemperature : 70.0);
    }
    m_bTjMaxOverride = false;
}

void CTemperature::ResetAverages() {
    // Every due time is set one second ahead, so no average forms until at least a second of
    // readings exists.
    const int64_t due = Now() + 1;
    for (int p = 0; p < kPositions; ++p) {
        m_bAverageValid[p] = false;
        m_iSum[p] = 0;
        m_iCount[p] = 0;
        m_bFirstAverage[p] = true;
        m_bAverageChanged[p] = false;
        m_tAverageDue[p] = due;
    }
}

bool CTemperature::Convert(uint32_t raw, int32_t& degrees, int32_t position) {
    return ConvertRaw(raw, degrees, position, true);
}

// Intel needs bit 31 set and subtracts bits 16-22 from TjMax: r=0x88270000 with TjMax 100 gives
// 100-39=61. AMD family 15 takes bits 16-23, floored at the K8 offset before subtracting it, and
// also subtracts (r>>23)&0x1E. Family 16 and later takes the top byte, corrected when a factor is
// set. Core adjustments apply only for positions 0 to kCorePositions-1. The value is clamped at 0
// before the expert offset is added, so the offset itself is not clamped.
bool CTemperature::ConvertRaw(uint32_t r, int32_t& degrees, int32_t adjustPosition, bool withOffset) {
    degrees = 0;
    int64_t t;
    if (m_iVendor == cpuid::kVendorIntel) {
        if (!(r & 0x80000000u)) return false;  // reading-valid bit
        t = int64_t(m_iTjMax) - int64_t((r >> 16) & 0x7F);
    } else if (m_iVendor == cpuid::kVendorAmd) {
        if (r == 0xFFFFFFFFu) return false;  // nothing read
        if (m_iFamily == 15) {
            int64_t b = (r >> 16) & 0xFF;
            t = std::max<int64_t>(b, m_iK8Offset) - m_iK8Offset - int64_t((r >> 23) & 0x1E);
        } else if (m_iFamily >= 16) {
            t = int64_t(r >> 24);
            if (m_dAmdFactor != 0) t = int64_t(double(t) * m_dAmdFactor - m_dAmdOffset);
        } else {
            return false;
        }
    } else {
        return false;
    }
    if (adjustPosition >= 0 && adjustPosition < kCorePositions) t += m_settings.m_iCoreAdjust[adjustPosition];
    if (t < 0) t = 0;
    if (withOffset) t += ExpertOffset();
    degrees = int32_t(t);
    return true;
}

// Positions below kCorePositions count as CPU and the rest as GPU. The first reading after
// m_bNewCpuPass or m_bNewGpuPass replaces the hottest value, and later ones keep the maximum.
// Readings sum until the position's due second arrives.
void CTemperature::AddReading(int32_t p, int32_t v) {
    if (p < 0 || p >= kPositions) return;
    if (p < kCorePositions) {
        if (m_bNewCpuPass) {
            m_iHottestCpu = v;
            m_bNewCpuPass = false;
        } else {
            m_iHottestCpu = std::max(m_iHottestCpu, v);
        }
    } else {
        m_iGpuTemperature[p - kGpuFirst] = v;
        if (m_bNewGpuPass) {
            m_iHottestGpu = v;
            m_bNewGpuPass = false;
        } else {
            m_iHottestGpu = std::max(m_iHottestGpu, v);
        }
        if (p == kGpuFirst) m_iHottestGpu = v;
    }
    m_iCount[p] += 1;
    m_iSum[p] += v;

    const int64_t now = Now();
    // A clock set back would hold the due time far ahead: bring it within a second.
    if (m_tAverageDue[p] > now + 1) m_tAverageDue[p] = now + 1;
    // Before the due second the reading only accumulates.
    if (now < m_tAverageDue[p]) return;
    // Short stalls catch up one average per missed second; after a long one start afresh.
    if (now - m_tAverageDue[p] >= kMaxCatchUpSeconds)
        m_tAverageDue[p] = now + 1;
    else
        m_tAverageDue[p] += 1;

    // Each new average is the mean of the readings since the last one, blended half-and-half with
    // the previous average; the first one is taken as it is. For example, a previous 50 and a new
    // mean of 60 give 55. After a catch-up step the count may be small, and the max with 1 guards
    // an empty count.
    float a = float(m_iSum[p]) / float(std::max(m_iCount[p], 1));
    m_iCount[p] = 0;
    if (m_bFirstAverage[p]) {
        m_bFirstAverage[p] = false;
        m_fAverage[p] = a;
    } else {
        m_fAverage[p] = (a + m_fAverage[p]) * 0.5f;
    }
    m_bAverageValid[p] = true;
    m_iSum[p] = 0;
    m_bAverageChanged[p] = true;
}

// Sent before reading cores: Intel '2','3' and AMD 'A','3', each with the core count. BuildCommand
// stops copying text at a zero unit, so every AMD parameter is sent one higher: bus 0 travels as
// 1.
void CTemperature::PrepareDriver() {
    if (!m_pDriver) return;
    WCHAR reply[kReplyUnits] = {};
    WCHAR count = WCHAR(std::max(m_iCores, 0));
    if (m_iVendor == cpuid::kVendorIntel) {
        m_pDriver->Command(L'2', L'3', count, reply);
    } else if (m_iVendor == cpuid::kVendorAmd) {
        // Bus 0, device 24, function 3 (the northbridge), the thermal register; each plus 1.
        const WCHAR params[] = {1, 25, 4, WCHAR(AmdRegister() + 1), 0};
        m_pDriver->Command(L'A', L'3', count, reply, params);
    }
}

// Expects n hexadecimal values each ending in ',', then anything up to '|', then n processor
// numbers each ending in ';'. For example, "2A,2B,|0;1;" with n=2 gives raw 42,43 and numbers 0,1.
// Processor numbers above 32 become 1. raw and numbers are written only after the whole reply
// parses, so a failure leaves them untouched.
bool CTemperature::ParseCoreList(const WCHAR* reply, int n, int32_t* raw, int32_t* numbers) {
    if (!reply) return false;
    const int entries = std::min(std::max(n, 0), kCorePositions);
    uint32_t values[kCorePositions] = {};
    int32_t processors[kCorePositions] = {};
    const WCHAR* p = reply;
    for (int i = 0; i < entries; ++i)
        if (!ParseHexField(p, L',', values[i])) return false;
    while (*p && *p != L'|') ++p;
    if (*p != L'|') return false;
    ++p;
    for (int i = 0; i < entries; ++i) {
        uint32_t v = 0;
        if (!ParseHexField(p, L';', v)) return false;
        processors[i] = v > 32 ? 1 : int32_t(v);
    }
    for (int i = 0; i < entries; ++i) {
        raw[i] = int32_t(values[i]);
        numbers[i] = processors[i];
    }
    return true;
}

// allProcessors asks for 32 entries instead of m_iCores. replyCopy, when given, must hold up to
// kReplyUnits units including the terminator.
bool CTemperature::ReadCores(int32_t* raw, int32_t* numbers, WCHAR* replyCopy, bool allProcessors) {
    const int n = allProcessors ? 32 : std::max(m_iCores, 0);
    WCHAR letter;
    if (m_iVendor == cpuid::kVendorIntel) letter = L'2';
    else if (m_iVendor == cpuid::kVendorAmd) letter = L'A';
    else return false;
    if (!m_pDriver) return false;
    WCHAR reply[kReplyUnits] = {};
    const WCHAR sub = m_iVendor == cpuid::kVendorIntel ? L'1' : L'2';
    if (!m_pDriver->Command(letter, sub, WCHAR(n), reply)) return false;
    // Forces a terminator so that parsing cannot run past the buffer.
    reply[kReplyUnits - 1] = 0;
    if (!ParseCoreList(reply, n, raw, numbers)) return false;
    if (replyCopy) {
        int len = 0;
        while (len < kReplyUnits - 1 && reply[len]) ++len;
        std::copy(reply, reply + len, replyCopy);
        replyCopy[len] = 0;
    }
    return true;
}

// One outside reading stands for every core. It is written to position 0 and to each step-th
// position below m_iCores; every other position is marked absent. Position 0 is handled apart
// because the loop starts at step.
void CTemperature::FillOutside(int32_t v) {
    for (int p = 1; p < kPositions; ++p) m_bPresent[p] = false;
    m_bNewCpuPass = true;
    m_iTemperature[0] = v;
    m_bPresent[0] = true;
    AddReading(0, v);
    const int step = std::max(m_iCoreStep, 1);
    for (int p = step; p < m_iCores && p < kCorePositions; p += step) {
        m_iTemperature[p] = v;
        m_bPresent[p] = true;
        AddReading(p, v);
    }
}

bool CTemperature::ReadAll() {
    if (m_pOutside) {
        // A negative value means that source has nothing, so OpenHM is tried only after HWiNFO,
        // and the driver only after both.
        int v = m_pOutside->GetHwinfoCpuReading();
        if (v < 0) v = m_pOutside->GetOpenHmCpuReading();
        if (v >= 0) {
            FillOutside(v);
            return true;
        }
    }
    int32_t raw[kCorePositions] = {};
    int32_t numbers[kCorePositions] = {};
    const bool read = ReadCores(raw, numbers, nullptr, false);
    for (int p = 0; p < kPositions; ++p) m_bPresent[p] = false;
    m_bNewCpuPass = true;
    const int step = std::max(m_iCoreStep, 1);
    int j = 0;
    // Raw entries are taken every step positions but stored compactly. For example, 8 cores with
    // step 2 convert raw[0], raw[2], raw[4] and raw[6] into positions 0-3. The first failure
    // returns false, leaving the earlier positions present. With m_iCores at 0 or less, nothing is
    // read and the result is true.
    for (int p = 0; p < m_iCores; p += step) {
        if (!read || j > 31 || p >= kCorePositions) return false;
        if (!Convert(uint32_t(raw[p]), m_iTemperature[j], j)) return false;
        AddReading(j, m_iTemperature[j]);
        m_bPresent[j] = true;
        ++j;
    }
    return true;
}

// raw receives the register even when the Intel valid bit then fails the reading. Neither path
// applies a per-core adjustment.
bool CTemperature::ReadOne(int32_t& degrees, uint32_t& raw) {
    degrees = 0;
    if (!m_pDriver) return false;
    WCHAR reply[kReplyUnits] = {};
    int64_t t;
    if (m_iVendor == cpuid::kVendorIntel) {
        if (!m_pDriver->Command(L'9', L'0', 1, reply)) return false;
        uint32_t r = 0;
        if (!ParseRegisterReply(reply, r)) return false;
        raw = r;
        if (!(r & 0x80000000u)) return false;
        t = int64_t(m_iTjMax) - int64_t((r >> 16) & 0x7F);
    } else if (m_iVendor == cpuid::kVendorAmd) {
        const WCHAR params[] = {1, 25, 4, WCHAR(AmdRegister() + 1), 5, 0};
        if (!m_pDriver->Command(L'A', L'0', 8, reply, params)) return false;
        // The AMD reply is a unit count of 4 followed by four bytes, least significant first, each
        // sent one higher. For example, {4,1,1,0x4A,0x2B} gives 0x2A490000, which on family 16 or
        // later reads 42 degrees.
        if (reply[0] != 4) return false;
        uint32_t r = 0;
        for (int i = 0; i < 4; ++i) {
            WCHAR u = reply[1 + i];
            if (u < 1 || u > 256) return false;
            r |= uint32_t(u - 1) << (8 * i);
        }
        raw = r;
        int32_t d = 0;
        if (!ConvertRaw(r, d, -1, false)) return false;
        t = d;
    } else {
        return false;
    }
    if (t < 0) t = 0;
    t += ExpertOffset();
    degrees = int32_t(t);
    return true;
}

// A cached delta above 2 short-circuits the whole probe. Otherwise k is the first index whose
// processor number repeats its neighbour's: 0,1,2,3,3 gives 4. A failed read leaves every number
// at -1, so k becomes 1 and the even-step search then gives 0. setCores false leaves m_iCores as
// it is.
int32_t CTemperature::DetectCoreDelta(bool setCores) {
    if (m_iCoreDelta > 2) return m_iCoreDelta;
    PrepareDriver();
    const int cores = std::min(std::max(m_iCores, 0), kCorePositions);
    int32_t raw[kCorePositions] = {};
    int32_t numbers[kCorePositions];
    for (int i = 0; i < kCorePositions; ++i) numbers[i] = -1;
    ReadCores(raw, numbers, nullptr, false);  // unanswered numbers stay -1

    int k = cores;
    for (int i = 1; i < cores; ++i) {
        if (numbers[i] == numbers[i - 1]) {
            k = i;
            break;
        }
    }
    if (k == 1) {
        for (int e = 0; e + 2 < cores; e += 2) {
            if (numbers[e] == numbers[e + 2]) {
                // One processor answering every request repeats at 0: that is one
                // processor, not none. Unanswered numbers (-1) still give 0.
                k = (e == 0 && numbers[0] >= 0) ? 1 : e;
                if (e > 2) m_iCoreDelta = e;
                break;
            }
        }
    }
    if (setCores) m_iCores = k;
    return k;
}

// A failing check records its text in m_strCalibrationError, and a later failing check overwrites
// it. When the stored core count matches detection and every check passes, the stored values are
// used, with a step of 16 on AMD. Otherwise the step is 16 on AMD and 1 elsewhere. More than 2
// detected cores gives 16 cores and false; 2 or fewer gives the detected count and true.
bool CTemperature::LoadCalibration(int32_t& cores, int32_t& step) {
    const int c = theApp.GetProfileInt(L"calibration", L"cores", -1);
    const int d = theApp.GetProfileInt(L"calibration", L"core_delta", 1);
    bool ok = true;
    if (c <= 0) {
        theApp.m_strCalibrationError = "number of cores (iCores) <= 0";
        ok = false;
    }
    if (d <= 0) {
        theApp.m_strCalibrationError = "core delta (iCoreDelta) <= 0";
        ok = false;
    } else if (d > 32) {
        theApp.m_strCalibrationError = "core delta (iCoreDelta) > max cores";
        ok = false;
    }
    const int f = DetectCoreDelta(false);
    if (f != c) {
        theApp.m_strCalibrationError.Format("Cores found:%d != cores:%d", f, c);
        ok = false;
    }
    const bool amd = m_iVendor == cpuid::kVendorAmd;
    if (f == c && ok) {
        cores = c;
        step = amd ? 16 : d;
        return true;
    }
    step = amd ? 16 : 1;
    if (f > 2) {
        cores = 16;
        return false;
    }
    cores = f;
    return true;
}

// Each call adds one sample and returns the number of samples taken so far. The last sample and a
// reset return 0. coreStep is written only when the last sample completes.
int32_t CTemperature::Calibrate(int32_t& coreStep, CStringA& log, bool reset) {
    if (reset) {
        m_iCalibrationSample = 0;
        log += "\r\nReset.";
        return 0;
    }
    int32_t raw[kCorePositions] = {};
    int32_t numbers[kCorePositions] = {};
    // A list that cannot be fetched counts as refused readings: the sample shows no change.
    if (!ReadCores(raw, numbers, nullptr, false))
        for (int32_t& r : raw) r = m_iVendor == cpuid::kVendorAmd ? int32_t(0xFFFFFFFF) : 0;
    PrepareDriver();

    if (m_iCalibrationSample == 0)
        for (int32_t& d : m_iCalibrationDelta) d = -1;

    const int cores = std::min(std::max(m_iCores, 0), kCorePositions);
    int32_t values[kCorePositions] = {};
    for (int i = 0; i < cores; ++i) {
        int32_t v = 0;
        values[i] = ConvertRaw(uint32_t(raw[i]), v, -1, false) ? v : 0;
    }

    // Keeps, per sample, the smallest distance between neighbour changes, with the first distance
    // counted from -1. For example, values 40 40 45 45 50 change at indexes 1 and 3, which gives
    // 2.
    int32_t& entry = m_iCalibrationDelta[m_iCalibrationSample];
    int last = -1;
    for (int i = 0; i + 1 < cores; ++i) {
        if (values[i] != values[i + 1]) {
            int d = i - last;
            last = i;
            if (entry == -1 || entry > d) entry = d;
        }
    }

    log += "Temperature: ";
    for (int i = 0; i < cores; ++i) log.AppendFormat("%d ", values[i]);

    m_iCalibrationSample += 1;
    if (m_iCalibrationSample < kCalibrationSamples) return m_iCalibrationSample;

    log.AppendFormat("\r\nRetry: %d Delta: ", kCalibrationSamples);
    for (int32_t d : m_iCalibrationDelta) log.AppendFormat("%d", d);
    m_iCalibrationSample = 0;
    int n = 0, s = 0;
    for (int32_t d : m_iCalibrationDelta) {
        if (d >= 1) {
            ++n;
            s += d;
        }
    }
    double shown;
    int result;
    // At least 30 valid deltas give their rounded mean: 30 deltas summing to 61 give 2. Fewer fall
    // back to m_iCores, and the log then shows the sum.
    if (n >= 30) {
        shown = double(s) / double(n) + 0.5;
        result = int(shown);
    } else {
        shown = double(s);
        result = m_iCores;
    }
    coreStep = result;
    log.AppendFormat("\r\nCoreDelta: %f, %d, Valid core readings: %d", shown, result, n);
    return 0;
}
