// The Graph page: collects the per-second samples of the 44 series into rows, feeds its
// history view and the history files, starts the read-back, and answers remote graph
// requests through its view.
#pragma once

#include "framework/PropertySheet.h"
#include "ui/WndGraphic.h"

class CTemperatureFile;
class CThreadReadTemperatureFile;

class CDlgGraphic : public CPropertyPage {
public:
    enum { IDD = 136, kTimerId = 18, kSeries = 44 };

    CDlgGraphic();
    ~CDlgGraphic() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // Ticks Enable and stores it (before a graph window is shown).
    void EnableGraph();
    // EnableGraph, then graph window i is restored, shown and brought to the front.
    void ShowGraphWindow(int i);
    // The end of the session: the writer closes its hour file; later rows are not written.
    void EndHistoryRun();

    void OnEnableGraph();
    void OnTimeSpanChanged();
    void OnGraphWindow1();
    void OnGraphWindow2();
    void OnColors();
    LRESULT OnGraphSample(WPARAM wParam, LPARAM lParam);
    LRESULT OnHistoryDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnRemoteGraphRequest(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);

    int m_iGraphLeft = -1;
    int m_iGraphTop = 0;
    int m_iClientWidth = 0;
    int m_iClientHeight = 0;
    bool m_bRedraw = false;
    bool m_bEnableGraph = false;  // the Enable box: samples of series 0-39 are posted
    float m_aRow[kSeries];
    bool m_bReaderStarted = false;
    CTemperatureFile* m_pTemperatureFile = nullptr;
    CComboBox m_comboSpan;
    CButton m_buttonEnable;
    CBitmap m_bitmapColors;
    CWndGraphic m_wndGraphic;
    CButton m_buttonColors;
    CButton m_buttonScalable1;
    CButton m_buttonScalable2;
    CThreadReadTemperatureFile* m_pReader = nullptr;
    // How long the destructor waits for a read-back that is still running; tests shorten it.
    static DWORD s_dwReaderExitWaitMs;

private:
    void CloseRow();
    // The end of the history load: window buttons on, main window and graph windows told.
    void AnnounceHistoryDone();
    bool m_bClosing = false;
    DECLARE_MESSAGE_MAP()
};
