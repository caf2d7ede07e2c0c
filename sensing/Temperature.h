// The store of every temperature reading by position: core positions 0-31 and
// graphics cards 0-7 at positions 32-39, with per-second smoothed averages and
// the hottest core and card.
#pragma once

#include "framework/KvString.h"

#include <cstdint>
#include <windows.h>

class CSystemDriver;
class CcpuID;
class CProcessor;
class CXml;
class IOutsideCoreSource;

// The averages the Temperature page publishes once a second.
struct TemperatureArray {
    float m_fTemperature[40];     // degrees Celsius, -1.0 for no value
    unsigned char m_bFahrenheit;  // the user shows Fahrenheit; the floats stay Celsius
    float& operator[](int i) { return m_fTemperature[i]; }
    float operator[](int i) const { return m_fTemperature[i]; }
};

// Calendar time in whole seconds; tests put a clock of their own in its place.
class ITemperatureClock {
public:
    virtual ~ITemperatureClock() = default;
    virtual int64_t Now() = 0;
};

class CSystemClock : public ITemperatureClock {
public:
    int64_t Now() override;
};

// The expert settings that the conversions use.
struct TemperatureSettings {
    int m_iAmdFactor = 49;
    int m_iAmdCorrectionReadLow = -1;
    int m_iAmdCorrectionReadHigh = -1;
    int m_iAmdCorrectionRealLow = -1;
    int m_iAmdCorrectionRealHigh = -1;
    int m_iCoreAdjust[32] = {};

    static TemperatureSettings From(const CXml* settings);
};

// What the store works with; the default constructor of the store takes it from the
// application object.
struct TemperatureSurroundings {
    CSystemDriver* m_pDriver = nullptr;       // null: every request fails
    const CcpuID* m_pCpuId = nullptr;         // null: vendor 0
    const CProcessor* m_pProcessor = nullptr; // null: the catalogue's defaults
    TemperatureSettings m_settings;
    IOutsideCoreSource* m_pOutside = nullptr; // null: no outside monitor
    ITemperatureClock* m_pClock = nullptr;    // null: the system clock
};

class CTemperature {
public:
    static constexpr int kPositions = 40;
    static constexpr int kCorePositions = 32;
    static constexpr int kGpuFirst = 32;
    static constexpr int kCalibrationSamples = 60;

    CTemperature();
    explicit CTemperature(const TemperatureSurroundings& surroundings);
    virtual ~CTemperature();
    CTemperature(const CTemperature&) = delete;
    CTemperature& operator=(const CTemperature&) = delete;

    void SetTjMax();
    void ResetAverages();
    bool Convert(uint32_t raw, int32_t& degrees, int32_t position);
    void AddReading(int32_t position, int32_t value);
    void PrepareDriver();
    // raw and numbers hold 32 entries; replyCopy, when given, 600 units.
    bool ReadCores(int32_t* raw, int32_t* numbers, WCHAR* replyCopy, bool allProcessors);
    bool ReadAll();
    bool ReadOne(int32_t& degrees, uint32_t& raw);
    int32_t DetectCoreDelta(bool setCores);
    int32_t Calibrate(int32_t& coreStep, CStringA& log, bool reset);
    bool LoadCalibration(int32_t& cores, int32_t& step);

    // The outside monitors asked before the driver (the Extern page installs its
    // state here and removes it before it goes); null for none.
    void SetOutsideSource(IOutsideCoreSource* source) { m_pOutside = source; }
    // The Expert page's temperature offset while that page exists; null otherwise.
    void SetExpertOffset(const int* offset) { m_pExpertOffset = offset; }

    // Parses a "21" or "A2" reply of n entries; outputs are written only on success.
    static bool ParseCoreList(const WCHAR* reply, int n, int32_t* raw, int32_t* numbers);

    int32_t m_iCalibrationSample = 0;
    int32_t m_iTjMax = 100;
    int32_t m_iTjMaxDriver = 0;
    bool m_bNewCpuPass = true;
    bool m_bNewGpuPass = true;
    bool m_bFahrenheit = false;
    int32_t m_iTemperature[kPositions] = {};
    bool m_bPresent[kPositions] = {};
    int32_t m_iSum[kPositions] = {};
    float m_fAverage[kPositions] = {};
    bool m_bAverageValid[kPositions] = {};
    int32_t m_iCount[kPositions] = {};
    bool m_bFirstAverage[kPositions] = {};
    bool m_bAverageChanged[kPositions] = {};
    int64_t m_tAverageDue[kPositions] = {};
    // Negative: no reading yet, so nothing before the first one passes for 0 degrees.
    int32_t m_iHottestCpu = -1;
    int32_t m_iHottestGpu = -1;
    int32_t m_iGpuTemperature[8] = {};
    bool m_bTjMaxOverride = false;
    int32_t m_iK8Offset = 49;
    int32_t m_iVendor = 0;
    int32_t m_iCores = 32;
    int32_t m_iCoreStep = 1;
    bool m_bCalibrationValid = false;
    int32_t m_iCalibrationDelta[kCalibrationSamples] = {};
    int32_t m_iCoreDelta = -1;
    double m_dAmdFactor = 0;
    double m_dAmdOffset = 0;

    // A stall longer than this (hibernation, a debugger) is not caught up second by
    // second: averaging picks up at the present.
    static constexpr int64_t kMaxCatchUpSeconds = 10;

private:
    void Construct(const TemperatureSurroundings& surroundings);
    void SetAmdCorrection();
    bool ConvertRaw(uint32_t raw, int32_t& degrees, int32_t adjustPosition, bool withOffset);
    int ExpertOffset() const { return m_pExpertOffset ? *m_pExpertOffset : 0; }
    int32_t AmdRegister() const { return m_iFamily == 15 ? 0xE4 : 0xA4; }
    void FillOutside(int32_t value);
    int64_t Now();

    CSystemDriver* m_pDriver = nullptr;
    const CProcessor* m_pProcessor = nullptr;
    TemperatureSettings m_settings;
    IOutsideCoreSource* m_pOutside = nullptr;
    ITemperatureClock* m_pClock = nullptr;
    CSystemClock m_systemClock;
    const int* m_pExpertOffset = nullptr;
    int32_t m_iFamily = 0;
    int32_t m_iModel = 0;
};
