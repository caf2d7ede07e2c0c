// The Programs page's two target lists: built from the user's program names, BOINC's
// application names and, under a throttle rule, the busy processes of the last scan;
// handed over to the regulator threads or to the driver. No window is needed here:
// what the builders read of the page and its neighbours comes through ITargetPage.
#pragma once

#include "framework/afx.h"

class CProcessList;
class Cboinc;

class ITargetPage {
public:
    virtual ~ITargetPage() = default;
    // The user's program list (list box 1016), in order.
    virtual int ProgramCount() = 0;
    virtual CString ProgramName(int i) = 0;
    virtual bool GpuPresent() = 0;
    // The Active box (1008).
    virtual bool IsActiveChecked() = 0;
    virtual void SetActiveChecked(bool checked) = 0;
    // Cboinc::Scan (true), then the BOINC page's RefreshInfo.
    virtual void RescanBoinc() = 0;
    // The Rules page's last finished scan, or null.
    virtual CProcessList* LastScan() = 0;
};

class CTargetBuilder {
public:
    CTargetBuilder(ITargetPage* page, int slotLimit);
    ~CTargetBuilder();
    CTargetBuilder(const CTargetBuilder&) = delete;
    CTargetBuilder& operator=(const CTargetBuilder&) = delete;

    int BuildRuleTargets(CString& text) { return Build(true, text); }
    int BuildApplicationTargets(CString& text) { return Build(false, text); }
    int FindTargetProcesses(CProcessList* cpu, CProcessList* gpu, int& cpuCount, int& gpuCount, CString& text);
    // Gives each GPU row without a device an index in rotation; true when a row held -11.
    bool AssignGpuIndexes(CProcessList* gpu);
    void HandOverTargets(bool active);

    CProcessList* m_pCpuTargets = nullptr;
    CProcessList* m_pGpuTargets = nullptr;
    int m_iRescanCounter = 0;
    int m_iRuleNumber = 0;
    Cboinc* m_pBoinc = nullptr;  // the application's finder unless a test gives its own

private:
    int Build(bool ruleMode, CString& text);
    void RescanWhenDue(int limit);
    ITargetPage* m_pPage;
};
