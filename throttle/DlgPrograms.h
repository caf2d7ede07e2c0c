// The Programs page: the home of the throttle. Its 500 ms timer runs the control loop;
// its fields hold the targets and the CPU limits; AutoActive switches throttling on;
// its program list names processes to throttle besides the BOINC applications.
#pragma once

#include "framework/PropertySheet.h"
#include "throttle/ControlLaw.h"
#include "throttle/TargetBuilder.h"
#include "throttle/resource_throttle.h"
#include "controls/Label.h"
#include "controls/ListCtrlPrograms.h"

class CProcessList;
struct RpcTask;

class CDlgPrograms : public CPropertyPage, public ITargetPage {
public:
    CDlgPrograms();
    ~CDlgPrograms() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // One tick of the control loop (timer 4).
    void OnTimer(UINT_PTR id);
    void ShowGpuControls(bool show);
    // Chooses the build mode, builds or requests the lists and shows the task text.
    void RebuildTargets();
    void HandOverTargets(bool active) { m_targets.HandOverTargets(active); }
    int BuildRuleTargets(CString& text) { return m_targets.BuildRuleTargets(text); }
    int BuildApplicationTargets(CString& text) { return m_targets.BuildApplicationTargets(text); }
    bool AssignGpuIndexes(CProcessList* gpu) { return m_targets.AssignGpuIndexes(gpu); }
    // Called by the Temperature page before it switches the display unit.
    void ConvertTargetsUnit(bool toFahrenheit);
    void LoadProcessList();
    void SaveProcessList();
    void LayoutTaskArea(int width, int height);
    // Shows or hides the program-list panel.
    void ShowExpertPanel(bool show);

    // Handlers.
    void OnAutoActive();
    void OnActive() { RebuildTargets(); }
    void OnCpuTargetChange();
    void OnGpuTargetChange();
    void OnDutyMaxChange();
    void OnDutyMinChange();
    void OnAddProgram();
    void OnRemoveProgram();
    void OnListProcesses();
    void OnExpert();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnColumnDragged(NMHDR* header, LRESULT* result);
    // UWM_REMOTE_SETTINGS from the remote-manager server: wParam the request (CStringA*).
    LRESULT OnRemoteSettings(WPARAM wParam, LPARAM lParam);

    // Answers of the BOINC worker.
    LRESULT OnRpcResults(WPARAM data, LPARAM);
    LRESULT OnRpcDevicePos(WPARAM count, LPARAM);
    LRESULT OnRpcVersion(WPARAM version, LPARAM);
    LRESULT OnRpcThreadEnded(WPARAM, LPARAM);
    // Task list rows; a task row gives back its line of the task text.
    CString FormatTaskRow(const RpcTask& task, int row, COLORREF colour, const CString& status);
    void FormatChildRow(const RpcTask& child, int row);

    // ITargetPage.
    int ProgramCount() override;
    CString ProgramName(int i) override;
    bool GpuPresent() override;
    bool IsActiveChecked() override;
    void SetActiveChecked(bool checked) override;
    void RescanBoinc() override;
    CProcessList* LastScan() override;

    CString m_strTaskText;
    int m_iCpuTarget = 60;
    int m_iGpuTarget[8] = {80, 80, 80, 80, 80, 80, 80, 80};
    int m_iGpuTargetCount = 1;
    int m_iDutyMin = 2;
    int m_iDutyMax = 100;
    BYTE m_bAutoActive = 0;
    BYTE m_bRuleThrottle = 0;
    int m_iTaskLeft = -1;
    int m_iTaskTop = 0;
    BYTE m_bRedraw = 0;
    BYTE m_bGpuShown = 0;
    int& m_iRescanCounter;
    BYTE m_bRpcPending = 0;
    int m_iTaskPidSum = 0;
    int m_iTaskCount = 0;
    int& m_iRuleNumber;
    BYTE m_bTimerSet = 0;
    int m_iStatusTicks = 0;
    BYTE m_bGpuPreset = 0;
    int m_iGpuPreset = 0;
    RECT m_rcTaskText = {};
    CProcessList*& m_pGpuTargets;
    CProcessList*& m_pCpuTargets;
    BYTE m_bColumnsMoved = 0;
    BYTE m_bKeepStoredText = 0;  // a field shows a cut profile text: its handler stores nothing
    int m_iColumnWidth[9] = {};

    CLabel m_labelCpuPercentage;
    CListBox m_listPrograms;
    CProgressCtrl m_barCpu;
    CProgressCtrl m_barGpu;
    CListCtrlPrograms m_listTasks;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void InitColumns();
    // Fills a field from settings/<key>; a text cut to the field is not stored back.
    void SetFieldFromProfile(int id, const wchar_t* key, const wchar_t* defaultValue, int maxChars);
    void StoreColumnWidths();
    void StoreColumnOrder();
    void ShowTemperature(int id, int celsius);
    void SendStatusPart(int hottestCpu, int hottestGpu, int gpuAverage);
    void UsageBars();
    // The mean utilisation of the GPU sources that report a GPU, 0 without one.
    int GpuUsage();
    // The GPU branch's inputs for this tick (a tray preset takes effect here).
    void GpuBranchInputs(GpuBranchInput& in);
    void ShowGpuStep(const GpuBranchResult& r, int hottestGpu, CString& tip);
    bool AnyOpenError() const;

    CTargetBuilder m_targets;
    int m_iIdleGpuTarget[8] = {};  // the idle GPU targets of the current tick
};
