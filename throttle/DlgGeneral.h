// The Rules page (dialog 10107): the user's rule lines, the rule table that the
// control loop evaluates, and the process scans it asks for; and the running-process
// window (dialog 10108) that draws the last scan.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/PropertySheet.h"

class CProcessList;
class CRule;
class CListBoxColor;

class CDlgGeneral : public CPropertyPage {
public:
    static const UINT_PTR kTimerId = 7;

    CDlgGeneral();
    ~CDlgGeneral() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void OnTimer(UINT_PTR id);
    LRESULT OnScanDone(WPARAM total, LPARAM);
    LRESULT OnIdlePrograms(WPARAM text, LPARAM);
    void OnAddRule();
    void OnRemoveRule();
    void OnBuildRule();
    void OnShowRunning();
    void OnActionChanged();

    bool MatchIdlePrograms();
    void LoadRules();
    void SaveRules();
    void ParseAllRules();

    CProcessList* m_pListShown;
    CProcessList* m_pListScan;
    BYTE m_bScanPending = 0;
    int m_iHiddenTicks = 0;
    int m_iScanCpuTotal = 0;
    CString m_strIdlePrograms;
    CRule* m_pRule;
    CListBoxColor* m_pRuleList;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ColourRules();
    CComboBox m_comboKind;
    CComboBox m_comboCompare;
    CComboBox m_comboAction;
};

// The view of the running-process window: every scanned process with its usage bar.
class CWndGeneral : public CWnd {
public:
    CWndGeneral();
    ~CWndGeneral() override;

    void SetProcessList(const CProcessList* source);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // Draws the list into dc over a client area of this size.
    void DrawProcesses(HDC dc, int width, int height);
    static void DrawUsageBar(HDC dc, int left, int top, int used);
    // Rows that one column holds in a view of this height.
    static int RowsPerColumn(int height) { return (height - 30) / 20 + 1; }

    CProcessList* m_pList;

protected:
    DECLARE_MESSAGE_MAP()
};

class CDlgGeneralFloat : public CDialog {
public:
    enum { IDD = 10108 };

    CDlgGeneralFloat();
    ~CDlgGeneralFloat() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnSize(UINT type, int cx, int cy);
    void OnSizing(UINT side, RECT* r);

    CWndGeneral m_wndGeneral;
    HICON m_hIcon = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

// What the control loop asks of the Rules page; each answers as "no rule, no scan"
// while the page does not exist.
void CheckRules(int hottestCpu, int hottestGpu, int ruleNumber, BYTE* ruleThrottle);
CProcessList* LastProcessScan();
int LastScanCpuTotal();
