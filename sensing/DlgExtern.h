// The Extern page: the user switches the outside monitors HWiNFO, GPU-Z and Open
// Hardware Monitor on as temperature sources and chooses their sensors. The page keeps
// the outside-monitor state that the temperature store and the GPU arbiter read,
// connects switched-on sources in the background with a growing wait, and drops a
// reader that marks itself lost.
#pragma once

#include "framework/PropertySheet.h"
#include "sensing/ExternSources.h"
#include "sensing/resource_sensing.h"

#include <functional>
#include <memory>
#include <vector>

class COpenHmWmi;

// The three sources in the page's order.
enum ExternSource { EXTERN_HWINFO, EXTERN_GPUZ, EXTERN_OPENHM, EXTERN_SOURCES };

// One row of the page: a choice list with its label and value field.
struct ExternRow {
    ExternSource m_source;
    int m_iTarget;  // -1 the CPU, 0-3 GPU index
    int m_iList, m_iLabel, m_iValue;
    const wchar_t* m_pszKey;  // profile key under "extern"
};
constexpr int kExternRows = 14;
extern const ExternRow g_externRows[kExternRows];

// The shared wait between connection attempts: true when this tick is one. After a
// reset the attempt comes on the second tick; after an attempt with back-off n the next
// one n + 2 ticks later, the back-off growing by one up to 31.
bool ConnectAttemptDue(int& countdown, int& backoff);
// The restore rule: the first entry from 1 on whose text equals stored (case ignored),
// else entry 0 when it equals, else 0. The choice is the result minus 1.
int FindStoredEntry(const std::vector<CString>& entries, const CString& stored);
// The sensor entries of each reader, in the reader's order (entry 0 not included).
std::vector<CString> HwinfoEntries(const CHwinfoSharedMemory& reader);
std::vector<CString> GpuzEntries(const CGpuzSharedMemory& reader);
std::vector<CString> OpenHmEntries(const COpenHm& reader);

class CDlgExtern : public CPropertyPage, public CExternSources {
public:
    enum { kTimerId = 19, kTimerPeriod = 1000 };

    CDlgExtern();
    ~CDlgExtern() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);

    void StartHwinfo();
    void StartGpuz();
    void StartOpenHm();
    bool ConnectHwinfo();
    void StopHwinfo();
    void StopGpuz();
    void StopOpenHm();
    void ShowHwinfoValues();
    void ShowGpuzValues();
    void ShowOpenHmValues();
    void ShowOpenHmStatus(bool connected);

    // Check boxes 1900-1902 and the fourteen lists.
    void OnHwinfoClicked();
    void OnGpuzClicked();
    void OnOpenHmClicked();
    void OnChoiceChanged(int row);

    // Open Hardware Monitor's WMI calls; tests give a scripted one. Null: the real WMI.
    void SetOpenHmWmiFactory(std::function<std::unique_ptr<COpenHmWmi>()> factory) { m_openHmWmi = std::move(factory); }

    int m_iConnectCountdown = 0;
    int m_iConnectBackoff = 0;
    CString m_strHwinfoRunning;
    CString m_strHwinfo;
    CString m_strGpuzRunning;
    CString m_strGpuz;
    CString m_strDeactivated;
    CString m_strOpenHmRunning;
    CString m_strOpenHm;

    CButton m_checkSource[EXTERN_SOURCES];
    CComboBox m_list[kExternRows];
    CStatic m_label[kExternRows];
    CStatic m_value[kExternRows];

protected:
    DECLARE_MESSAGE_MAP()

private:
    int& Choice(int row);
    CButton& Check(ExternSource s) { return m_checkSource[s]; }
    void SetSourceCaption(ExternSource s, const CString& caption);
    // Fills every list of the source with entry 0 and the entries, restores the
    // stored choices, shows the rows and logs the connection.
    void FillSource(ExternSource s, const std::vector<CString>& entries);
    // Empties and hides every row of the source.
    void HideSource(ExternSource s);
    void ShowValue(int row, int degrees);
    void SwitchClicked(ExternSource s, bool& on, const wchar_t* key);
    COpenHm* NewOpenHm();
    // A line for the Logging page (when it exists).
    static void Log(const CString& text);

    std::function<std::unique_ptr<COpenHmWmi>()> m_openHmWmi;
};

// Hands the Extern page's state to the temperature store and the GPU arbiter of the
// application object (start-up, once the page exists). The exit step deletes the store
// before the page, and nothing reads the arbiter once the windows are gone.
class CZandrelCpuApp;
void ConnectExternSources(CZandrelCpuApp& app);
