// The core-layout calibration: 32 load threads keep the processors changing
// temperature while the store samples every processor; the shortest runs of equal
// neighbours, agreed over seven series of 60 samples, give the core step. The run
// then stores the layout and the program starts again.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/Thread.h"
#include "sensing/resource_sensing.h"

#include <cstdint>
#include <deque>

class CTemperature;

// Where the run reports to. The default reaches the Logging page and the main window
// through the application object; tests put their own windows in its place.
class ICalibrationSurroundings {
public:
    virtual ~ICalibrationSurroundings() = default;
    // The window that takes UWM_LOG_LINE, or null.
    virtual HWND LogWindow() = 0;
    virtual bool MainWindowVisible() = 0;
    // Whether the load threads compute. Only real processors warm up under the load; a
    // run over scripted readings leaves the machine's processors to others.
    virtual bool LoadThreadsCompute() { return true; }
};

// The load thread: busy spells and sleeps until the quit message arrives.
class CThreadCallibrate : public CWinThread {
public:
    BOOL InitInstance() override;
    bool m_bQuit = false;
    bool m_bCompute = true;  // false: the sleeps alone
};

// The small progress window of the run (dialog 153).
class CDlgProgress : public CDialogEx {
public:
    CDlgProgress() : CDialogEx(IDD_DLG_PROGRESS) {}
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // UWM_PROGRESS: wParam the upper end of the range, lParam the position.
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);

    CProgressCtrl m_progress;
    CStatic m_text;

    DECLARE_MESSAGE_MAP()
};

class CCalibrate {
public:
    static constexpr int kLoadThreads = 32;
    static constexpr int kSeries = 7;
    static constexpr int kSamplesPerSeries = 60;
    static constexpr int kProgressRange = kSeries * kSamplesPerSeries;  // 420

    // Starts the run on the store: progress window, load threads, a 2 s settle of their load.
    explicit CCalibrate(CTemperature* temperature);
    CCalibrate(CTemperature* temperature, ICalibrationSurroundings* surroundings);
    virtual ~CCalibrate();
    CCalibrate(const CCalibrate&) = delete;
    CCalibrate& operator=(const CCalibrate&) = delete;

    // One sample; called every 200 ms while m_bDone is false.
    void Step();

    bool m_bDone = false;
    int32_t m_iSeriesCount = 0;
    int32_t m_iSeriesResult[kSeries] = {};
    std::deque<CThreadCallibrate*> m_LoadThreads;
    CTemperature* m_pTemperature = nullptr;
    CDlgProgress* m_pProgress = nullptr;

private:
    void Start();
    void Log(const char* source, const char* text, int kind);
    bool EarlierSeriesAgree() const;
    void Restart();
    void Finish();
    void RemoveProgress();

    ICalibrationSurroundings* m_pSurroundings = nullptr;
};
