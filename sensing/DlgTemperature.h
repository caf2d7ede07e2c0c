// The Temperature page. Its 200 ms timer drives every temperature reading of the
// program: the store reads the cores, the page reads the graphics cards, shows the
// latest values and averages, and once a second publishes them to the graphs, the
// floating window and the Preference page. While no valid core layout is stored it
// runs the calibration on its ticks.
#pragma once

#include "controls/Label.h"
#include "framework/PropertySheet.h"
#include "sensing/Calibration.h"
#include "sensing/Temperature.h"
#include "sensing/resource_sensing.h"

// The numbering of the graph samples, history rows and remote graph packets.
enum GraphSeries {
    GRAPH_SERIES_CORE_FIRST = 0,       // 0-31: average of core position n, degrees Celsius
    GRAPH_SERIES_GPU_FIRST = 32,       // 32-39: average of graphics card n, degrees Celsius
    GRAPH_SERIES_CPU_PERCENTAGE = 40,  // CPU run percentage
    GRAPH_SERIES_GPU_PERCENTAGE = 41,  // mean GPU run percentage
    GRAPH_SERIES_CPU_TARGET = 42,      // CPU target, degrees Celsius
    GRAPH_SERIES_GPU_TARGET = 43,      // GPU target of card 0, degrees Celsius
    GRAPH_SERIES_COUNT = 44
};

// The targets as the Programs and Preference pages hold them.
struct TemperatureTargets {
    int m_iCpuTarget = 0;            // in the unit shown
    int m_iGpuTarget = 0;            // of graphics card 0, in the unit shown
    bool m_bUseNormalTargets = true; // false while the alternative targets are in force
    int m_iNotIdleCore = 0;          // alternative CPU target, Celsius; 0 or less = none
    int m_iNotIdleGpu = 0;           // first alternative GPU target, Celsius
    int m_iNotIdleGpuCount = 0;

    // The targets in force, in degrees Celsius.
    void InForce(bool fahrenheit, int& cpu, int& gpu) const;
};

// What the page reads of and sends to its neighbours (a null window means: skip). The
// start-up installs the program's own, which reach them through the application object;
// tests put windows of their own in its place.
class ITemperaturePageSurroundings : public ICalibrationSurroundings {
public:
    // Graphics card k: true with its temperature in degrees Celsius.
    virtual bool ReadGpu(int k, int& degrees) = 0;
    virtual bool GpuPresent() = 0;
    virtual bool GraphEnabled() = 0;
    virtual HWND GraphPage() = 0;
    virtual HWND GraphWindow(int i) = 0;  // i 0 or 1
    virtual HWND Floater() = 0;
    virtual HWND PreferencePage() = 0;
    virtual TemperatureTargets Targets() = 0;
    // The Programs page's targets follow the display unit.
    virtual void ConvertTargetsUnit(bool toFahrenheit) = 0;
    // The program ends at the main window's next second and starts again.
    virtual void RequestRestart() = 0;
};

// The surroundings every page starts with and returns to; null: none (no window, no
// reading, no targets).
void SetDefaultTemperaturePageSurroundings(ITemperaturePageSurroundings* surroundings);

// Sets the tab text of a page of a property sheet.
void SetPageTabText(CPropertyPage& page, const wchar_t* text);

class CDlgTemperature : public CPropertyPage {
public:
    enum { kTimerId = 3, kTimerPeriod = 200 };

    CDlgTemperature();
    ~CDlgTemperature() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnTimer(UINT_PTR id);
    void OnFahrenheit();
    // Empties the fields of graphics cards 0-7 (the Extern page, when a GPU choice goes).
    void ClearGpuFields();

    // Null restores the default.
    void SetSurroundings(ITemperaturePageSurroundings* surroundings);

    // "33 °C", or in Fahrenheit "91 °F"; the latest value of a position.
    static CString FormatLatest(int celsius, bool fahrenheit);
    // "41.0 °C", or "105.8 °F"; an average.
    static CString FormatAverage(float celsius, bool fahrenheit);

    TemperatureArray m_TemperatureArray = {};
    bool m_bCalibrationMode = false;
    CCalibrate* m_pCalibrate = nullptr;
    int32_t m_iTickCounter = 0;
    int32_t m_iBlinkCounter = 0;

    CEdit m_editCore[32];
    CEdit m_editCoreAverage[32];
    CStatic m_textCore[32];
    CEdit m_editGpu[8];
    CEdit m_editGpuAverage[8];
    CStatic m_textGpu[8];
    CButton m_checkFahrenheit;
    CStatic m_textWarningFahrenheit;
    CLabel m_labelWarningCore;
    CEdit m_editTickCounter;

protected:
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // False when this tick ends after the calibration step.
    bool CalibrationTick(CTemperature& t);
    void ShowCores(CTemperature& t, bool publish, bool graph, bool fahrenheit);
    void ShowGpus(CTemperature& t, bool publish, bool graph, bool fahrenheit);
    void PublishSecond(bool graph, bool fahrenheit);
    void PostSample(HWND to, int series, int value10);
    // One averaged series to the Graph page and the graph windows.
    void PostAverage(int series, float average);
    void ShowOverrideNotice(const CTemperature& t);
    void SetText(CWnd& field, const CString& text);

    ITemperaturePageSurroundings* m_pSurroundings = nullptr;
};
