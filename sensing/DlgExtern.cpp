/*
 * Runs the Extern page: three switches turn the HWiNFO, GPU-Z and Open Hardware Monitor readers
 * on, and g_externRows ties each of the fourteen choice lists, labels and value fields to a source
 * and to a CPU or GPU target. A one-second timer drives everything. ConnectAttemptDue decides when
 * the Start functions retry sources that are switched on but not connected. While the page is
 * visible, the timer shows the chosen sensors' values or probes whether each source is present,
 * and it stops any reader that marked itself lost at the end of the tick. Start fills the lists
 * through FillSource, which restores the choices from the profile, and Stop deletes the reader and
 * hides the rows. The chosen indices live in the page, which ConnectExternSources hands to the
 * temperature store and the GPU arbiter.
 */
#include "sensing/DlgExtern.h"

#include "core/DlgLogging.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/DlgTemperature.h"
#include "sensing/Gpu.h"
#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "sensing/OpenHardwareMonitor.h"
#include "sensing/Temperature.h"

namespace {
// Profile section holding the three switches and the fourteen stored choices.
const wchar_t* const kSection = L"extern";
constexpr int kBackoffLimit = 30;  // the back-off grows while it is this or less
}  // namespace

// Rows are grouped by source, and FillSource, HideSource and the Show functions walk the whole
// table, filtering on m_source. An m_iTarget of -1 selects the source's CPU choice and 0 to 3 a
// GPU choice; m_pszKey names the profile value that holds the text of the chosen entry.
const ExternRow g_externRows[kExternRows] = {
    {EXTERN_HWINFO, -1, IDC_EXTERN_HWINFO_CPU, IDC_EXTERN_HWINFO_CPU_LABEL, IDC_EXTERN_HWINFO_CPU_VALUE, L"cpu"},
    {EXTERN_HWINFO, 0, IDC_EXTERN_HWINFO_GPU1, IDC_EXTERN_HWINFO_GPU1_LABEL, IDC_EXTERN_HWINFO_GPU1_VALUE, L"gpu1"},
    {EXTERN_HWINFO, 1, IDC_EXTERN_HWINFO_GPU2, IDC_EXTERN_HWINFO_GPU2_LABEL, IDC_EXTERN_HWINFO_GPU2_VALUE, L"gpu2"},
    {EXTERN_HWINFO, 2, IDC_EXTERN_HWINFO_GPU3, IDC_EXTERN_HWINFO_GPU3_LABEL, IDC_EXTERN_HWINFO_GPU3_VALUE, L"gpu3"},
    {EXTERN_HWINFO, 3, IDC_EXTERN_HWINFO_GPU4, IDC_EXTERN_HWINFO_GPU4_LABEL, IDC_EXTERN_HWINFO_GPU4_VALUE, L"gpu4"},
    {EXTERN_GPUZ, 0, IDC_EXTERN_GPUZ_GPU1, IDC_EXTERN_GPUZ_GPU1_LABEL, IDC_EXTERN_GPUZ_GPU1_VALUE, L"gpuz1"},
    {EXTERN_GPUZ, 1, IDC_EXTERN_GPUZ_GPU2, IDC_EXTERN_GPUZ_GPU2_LABEL, IDC_EXTERN_GPUZ_GPU2_VALUE, L"gpuz2"},
    {EXTERN_GPUZ, 2, IDC_EXTERN_GPUZ_GPU3, IDC_EXTERN_GPUZ_GPU3_LABEL, IDC_EXTERN_GPUZ_GPU3_VALUE, L"gpuz3"},
    {EXTERN_GPUZ, 3, IDC_EXTERN_GPUZ_GPU4, IDC_EXTERN_GPUZ_GPU4_LABEL, IDC_EXTERN_GPUZ_GPU4_VALUE, L"gpuz4"},
    {EXTERN_OPENHM, -1, IDC_EXTERN_OPENHM_CPU, IDC_EXTERN_OPENHM_CPU_LABEL, IDC_EXTERN_OPENHM_CPU_VALUE, L"cpu_hm"},
    {EXTERN_OPENHM, 0, IDC_EXTERN_OPENHM_GPU1, IDC_EXTERN_OPENHM_GPU1_LABEL, IDC_EXTERN_OPENHM_GPU1_VALUE, L"gpu_hm_1"},
    {EXTERN_OPENHM, 1, IDC_EXTERN_OPENHM_GPU2, IDC_EXTERN_OPENHM_GPU2_LABEL, IDC_EXTERN_OPENHM_GPU2_VALUE, L"gpu_hm_2"},
    {EXTERN_OPENHM, 2, IDC_EXTERN_OPENHM_GPU3, IDC_EXTERN_OPENHM_GPU3_LABEL, IDC_EXTERN_OPENHM_GPU3_VALUE, L"gpu_hm_3"},
    {EXTERN_OPENHM, 3, IDC_EXTERN_OPENHM_GPU4, IDC_EXTERN_OPENHM_GPU4_LABEL, IDC_EXTERN_OPENHM_GPU4_VALUE, L"gpu_hm_4"},
};

// Counts the countdown down by one on each call and fires only when the countdown was already
// negative. Trace from countdown 0 and back-off 0: the first call leaves -1 and returns false. The
// second finds -1, raises the back-off to 1, sets the countdown to 1 and returns true. Calls three
// and four pass 1 and 0, and call five fires with back-off 2. Attempts therefore land on calls 2,
// 5, 9 and so on.
bool ConnectAttemptDue(int& countdown, int& backoff) {
    const int c = countdown;
    countdown = c - 1;
    if (c >= 0) return false;
    // The increment happens only while the back-off is 30 or less, so it stops at 31 and the wait
    // between attempts settles at 33 ticks.
    if (backoff <= kBackoffLimit) ++backoff;
    countdown = backoff;
    return true;
}

// Index 0 is the deactivated entry, so the search starts at 1. No match returns 0, which callers
// turn into choice -1.
int FindStoredEntry(const std::vector<CString>& entries, const CString& stored) {
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].CompareNoCase(stored) == 0) return int(i);
    return 0;
}

std::vector<CString> HwinfoEntries(const CHwinfoSharedMemory& reader) {
    std::vector<CString> entries;
    // Entries follow the reader's reading order, so FillSource's choice (list index minus one) is
    // the reading index that ShowHwinfoValues passes to ReadTemperature.
    for (const auto& r : reader.m_readings) entries.push_back(r->m_strSensor + L" - " + r->m_strLabel);
    return entries;
}

std::vector<CString> GpuzEntries(const CGpuzSharedMemory& reader) {
    std::vector<CString> entries;
    for (const auto& r : reader.m_records) {
        CString e;
        // Each entry is prefixed with the record's own index: a record with index 3 shows as "3 -
        // " followed by its name.
        e.Format(L"%d - ", r->m_iIndex);
        entries.push_back(e + r->m_strName);
    }
    return entries;
}

std::vector<CString> OpenHmEntries(const COpenHm& reader) {
    std::vector<CString> entries;
    // Stops at the smaller of the reported sensor count and kMaxSensors, so a count above the
    // array size does not read past the arrays.
    for (int i = 0; i < reader.m_iSensorCount && i < COpenHm::kMaxSensors; ++i) {
        const int h = reader.m_iSensorHardware[i];
        const OpenHmHardware empty;
        // A sensor whose hardware index lies outside 0 to m_iHardwareCount-1 still gets an entry,
        // built from a default-constructed hardware record, so entry i still belongs to sensor i.
        const OpenHmHardware& hw = h >= 0 && h < reader.m_iHardwareCount ? reader.m_hardware[h] : empty;
        entries.push_back(hw.m_strIdentifier + L": " + hw.m_strName + L": " + reader.m_sensors[i].m_strName);
    }
    return entries;
}

BEGIN_MESSAGE_MAP(CDlgExtern, CPropertyPage)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_EXTERN_HWINFO, &CDlgExtern::OnHwinfoClicked)
    ON_BN_CLICKED(IDC_EXTERN_GPUZ, &CDlgExtern::OnGpuzClicked)
    ON_BN_CLICKED(IDC_EXTERN_OPENHM, &CDlgExtern::OnOpenHmClicked)
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        for (int row = 0; row < kExternRows; ++row) {
            if (LOWORD(wParam) == UINT(g_externRows[row].m_iList)) {
                OnChoiceChanged(row);
                result = 0;
                return true;
            }
        }
    }
END_MESSAGE_MAP()

CDlgExtern::CDlgExtern() : CPropertyPage(IDD_DLG_EXTERN) {
    const wchar_t* title = TranslatedText(TEXT_DIALOG_EXTERN_TITLE);
    // An empty translation leaves the caption that the dialog resource gives.
    if (*title) SetCaption(title);
}

CDlgExtern::~CDlgExtern() {
    // The HWiNFO reader is closed and then deleted here, whereas Close on the GPU-Z reader does
    // its own deleting, so that reader is not deleted again.
    if (m_pHwinfo) m_pHwinfo->Close();
    delete m_pHwinfo;
    m_pHwinfo = nullptr;
    if (m_pGpuz) m_pGpuz->Close();  // deletes the reader
    m_pGpuz = nullptr;
    delete m_pOpenHm;
    m_pOpenHm = nullptr;
}

void CDlgExtern::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_EXTERN_HWINFO, m_checkSource[EXTERN_HWINFO]);
    DDX_Control(dx, IDC_EXTERN_GPUZ, m_checkSource[EXTERN_GPUZ]);
    DDX_Control(dx, IDC_EXTERN_OPENHM, m_checkSource[EXTERN_OPENHM]);
    for (int row = 0; row < kExternRows; ++row) {
        // The three control arrays are indexed by row, so m_list[row], m_label[row] and
        // m_value[row] belong to g_externRows[row].
        DDX_Control(dx, g_externRows[row].m_iList, m_list[row]);
        DDX_Control(dx, g_externRows[row].m_iLabel, m_label[row]);
        DDX_Control(dx, g_externRows[row].m_iValue, m_value[row]);
    }
}

BOOL CDlgExtern::OnInitDialog() {
    CPropertyPage::OnInitDialog();

    const wchar_t* title = TranslatedText(TEXT_DIALOG_EXTERN_TITLE);
    if (*title) SetPageTabText(*this, title);

    const CString running = TranslatedText(TEXT_DIALOG_EXTERN_RUNNING);
    m_strHwinfoRunning = L"HWiNFO (" + running + L")";
    m_strHwinfo = L"HWiNFO";
    m_strGpuzRunning = L"GPU-Z (" + running + L")";
    m_strGpuz = L"GPU-Z";
    m_strDeactivated = TranslatedText(TEXT_DIALOG_EXTERN_DEACTIVATED);
    m_strOpenHm = L"Open Hardware Monitor";
    // Built without its closing parenthesis because ShowOpenHmStatus appends ", " plus the status
    // text and the ")".
    m_strOpenHmRunning = m_strOpenHm + L" (" + running;

    bool* const switches[EXTERN_SOURCES] = {&m_bHwinfo, &m_bGpuz, &m_bOpenHm};
    const wchar_t* const keys[EXTERN_SOURCES] = {L"hwinfo", L"gpuz", L"openhm"};
    for (int s = 0; s < EXTERN_SOURCES; ++s) {
        *switches[s] = theApp.GetProfileInt(kSection, keys[s], 0) == 1;
        m_checkSource[s].SetCheck(*switches[s] ? BST_CHECKED : BST_UNCHECKED);
    }

    // With both values at zero, the first connection attempt comes on the timer's second tick,
    // about two seconds after the page opens.
    m_iConnectCountdown = 0;
    m_iConnectBackoff = 0;
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

int& CDlgExtern::Choice(int row) {
    const ExternRow& r = g_externRows[row];
    switch (r.m_source) {
    // Returns a reference so that callers can both read and assign the choice. A GPU row's
    // m_iTarget indexes the GPU arrays directly, and any source other than HWiNFO and GPU-Z falls
    // through to the Open Hardware Monitor members.
    case EXTERN_HWINFO: return r.m_iTarget < 0 ? m_iHwinfoCpu : m_iHwinfoGpu[r.m_iTarget];
    case EXTERN_GPUZ: return m_iGpuzGpu[r.m_iTarget];
    default: return r.m_iTarget < 0 ? m_iOpenHmCpu : m_iOpenHmGpu[r.m_iTarget];
    }
}

void CDlgExtern::SetSourceCaption(ExternSource s, const CString& caption) {
    // Does nothing while the check box has no window handle, so captions can be set from timer
    // ticks without one.
    if (m_checkSource[s].m_hWnd) m_checkSource[s].SetWindowText(caption);
}

void CDlgExtern::Log(const CString& text) {
    if (theApp.m_pDlgLogging) theApp.m_pDlgLogging->AddLine(text, true);
}

void CDlgExtern::FillSource(ExternSource s, const std::vector<CString>& entries) {
    std::vector<CString> all;
    // Entry 0 is always the deactivated text, so sensor i sits at list index i+1.
    all.push_back(m_strDeactivated);
    all.insert(all.end(), entries.begin(), entries.end());
    for (int row = 0; row < kExternRows; ++row) {
        if (g_externRows[row].m_source != s) continue;
        CComboBox& list = m_list[row];
        list.ResetContent();
        for (const CString& e : all) list.AddString(e);
        // Restores the stored text. If it matches the third sensor entry, ignoring case, the list
        // selects index 3 and the choice becomes 2. With no match the list selects entry 0 and the
        // choice becomes -1.
        const int entry = FindStoredEntry(all, theApp.GetProfileString(kSection, g_externRows[row].m_pszKey, L""));
        list.SetCurSel(entry);
        Choice(row) = entry - 1;
        list.ShowWindow(SW_SHOW);
        m_label[row].ShowWindow(SW_SHOW);
        m_value[row].ShowWindow(SW_SHOW);
    }
    static const wchar_t* const kNames[EXTERN_SOURCES] = {L"HWiNFO", L"GPU-Z", L"Open Hardware Monitor"};
    CString line;
    // The logged count covers the sensor entries only, without the deactivated entry.
    line.Format(L"%s: connected, %d temperature sensors\r\n", kNames[s], int(entries.size()));
    Log(line);
}

void CDlgExtern::HideSource(ExternSource s) {
    for (int row = 0; row < kExternRows; ++row) {
        if (g_externRows[row].m_source != s) continue;
        m_list[row].ResetContent();
        m_list[row].ShowWindow(SW_HIDE);
        m_label[row].ShowWindow(SW_HIDE);
        m_value[row].ShowWindow(SW_HIDE);
    }
}

void CDlgExtern::ShowValue(int row, int degrees) {
    CString text;
    // A negative value means no reading and leaves the field empty.
    if (degrees >= 0) text.Format(L"%d \u00B0C", degrees);
    if (m_value[row].m_hWnd) m_value[row].SetWindowText(text);
}

// Without a factory, the reader gets null, which the header describes as the real WMI.
COpenHm* CDlgExtern::NewOpenHm() { return new COpenHm(m_openHmWmi ? m_openHmWmi() : nullptr); }

bool CDlgExtern::ConnectHwinfo() {
    // An already connected reader is kept as it is.
    if (m_bHwinfoConnected) return true;
    // Reuses a reader left over from a failed attempt or from a failed presence probe, creating
    // one only when none exists.
    if (!m_pHwinfo) m_pHwinfo = new CHwinfoSharedMemory;
    // On failure the reader stays allocated and unconnected, so the next due attempt calls Open on
    // it again.
    if (!m_pHwinfo->Open()) return false;
    m_bHwinfoConnected = true;
    return true;
}

void CDlgExtern::StartHwinfo() {
    if (!ConnectHwinfo()) {
        SetSourceCaption(EXTERN_HWINFO, m_strHwinfo);
        return;
    }
    FillSource(EXTERN_HWINFO, HwinfoEntries(*m_pHwinfo));
    SetSourceCaption(EXTERN_HWINFO, m_strHwinfoRunning);
}

void CDlgExtern::StartGpuz() {
    if (!m_bGpuzConnected) {
        if (!m_pGpuz) m_pGpuz = new CGpuzSharedMemory;
        // A mapping left open by an earlier attempt is reused rather than opened again.
        if (!m_pGpuz->m_hMapping && !m_pGpuz->OpenMapping()) {
            SetSourceCaption(EXTERN_GPUZ, m_strGpuz);
            return;
        }
        // A mapping without a temperature sensor counts as not connected, so the attempt repeats
        // on the next due tick.
        if (!m_pGpuz->FindTemperatureSensor()) {
            SetSourceCaption(EXTERN_GPUZ, m_strGpuz);
            return;
        }
        m_bGpuzConnected = true;
    }
    FillSource(EXTERN_GPUZ, GpuzEntries(*m_pGpuz));
    SetSourceCaption(EXTERN_GPUZ, m_strGpuzRunning);
}

void CDlgExtern::StartOpenHm() {
    if (!m_bOpenHmConnected) {
        if (!m_pOpenHm) m_pOpenHm = NewOpenHm();
        if (!m_pOpenHm->Connect()) {
            ShowOpenHmStatus(false);
            return;
        }
        m_bOpenHmConnected = true;
    }
    // Every Open Hardware Monitor GPU choice starts at -1 before FillSource restores the stored
    // ones.
    for (int& c : m_iOpenHmGpu) c = -1;
    FillSource(EXTERN_OPENHM, OpenHmEntries(*m_pOpenHm));
    ShowOpenHmStatus(true);
}

void CDlgExtern::StopHwinfo() {
    if (m_pHwinfo) m_pHwinfo->Close();
    delete m_pHwinfo;
    m_pHwinfo = nullptr;
    m_bHwinfoConnected = false;
    // Hiding also empties the lists, so a later Start refills them and restores the stored
    // choices.
    HideSource(EXTERN_HWINFO);
    SetSourceCaption(EXTERN_HWINFO, m_strHwinfo);
}

void CDlgExtern::StopGpuz() {
    if (m_pGpuz) m_pGpuz->Close();  // deletes the reader
    m_pGpuz = nullptr;
    m_bGpuzConnected = false;
    HideSource(EXTERN_GPUZ);
    SetSourceCaption(EXTERN_GPUZ, m_strGpuz);
}

void CDlgExtern::StopOpenHm() {
    delete m_pOpenHm;
    m_pOpenHm = nullptr;
    m_bOpenHmConnected = false;
    HideSource(EXTERN_OPENHM);
    SetSourceCaption(EXTERN_OPENHM, m_strOpenHm);
}

void CDlgExtern::ShowHwinfoValues() {
    for (int row = 0; row < kExternRows; ++row) {
        if (g_externRows[row].m_source != EXTERN_HWINFO) continue;
        int v = -1;
        // A row shows a value only while the source is connected and its reader is not lost;
        // otherwise the field is emptied.
        if (m_bHwinfoConnected && m_pHwinfo && !m_pHwinfo->m_bLost) v = m_pHwinfo->ReadTemperature(Choice(row));
        ShowValue(row, v);
    }
}

void CDlgExtern::ShowGpuzValues() {
    for (int row = 0; row < kExternRows; ++row) {
        if (g_externRows[row].m_source != EXTERN_GPUZ) continue;
        int v = -1;
        // A deactivated choice (-1) is not read at all.
        if (m_bGpuzConnected && m_pGpuz && !m_pGpuz->m_bLost && Choice(row) >= 0)
            v = m_pGpuz->ReadTemperature(Choice(row));
        ShowValue(row, v);
    }
}

void CDlgExtern::ShowOpenHmValues() {
    for (int row = 0; row < kExternRows; ++row) {
        if (g_externRows[row].m_source != EXTERN_OPENHM) continue;
        int v = -1;
        // The CPU row takes GetOpenHmCpuReading whether or not the reader is connected; only the
        // GPU rows depend on the connection.
        if (g_externRows[row].m_iTarget < 0)
            v = GetOpenHmCpuReading();
        else if (m_bOpenHmConnected && m_pOpenHm && !m_pOpenHm->m_bLost)
            v = m_pOpenHm->TakeValue(Choice(row));
        ShowValue(row, v);
    }
}

void CDlgExtern::ShowOpenHmStatus(bool connected) {
    // Without a reader the status reads "unable to open"; with one, GetInfo supplies the text
    // shown inside the caption's parentheses.
    const CString info = m_pOpenHm ? m_pOpenHm->GetInfo() : CString(L"unable to open");
    SetSourceCaption(EXTERN_OPENHM, connected ? m_strOpenHmRunning + L", " + info + L")"
                                        : m_strOpenHm + L" (Status: " + info + L")");
}

void CDlgExtern::OnTimer(UINT_PTR id) {
    if (id != kTimerId) {
        CPropertyPage::OnTimer(id);
        return;
    }
    // Connection attempts run even while the page is hidden; only the value display and the
    // presence probes below need the page visible.
    if (ConnectAttemptDue(m_iConnectCountdown, m_iConnectBackoff)) {
        if (m_bHwinfo && !m_bHwinfoConnected) StartHwinfo();
        if (m_bGpuz && !m_bGpuzConnected) StartGpuz();
        if (m_bOpenHm && !m_bOpenHmConnected) StartOpenHm();
    }

    if (IsWindowVisible()) {
        if (m_bHwinfoConnected) {
            ShowHwinfoValues();
        } else {
            // Presence test: the block exists, though the source is not connected.
            if (!m_pHwinfo) m_pHwinfo = new CHwinfoSharedMemory;
            // A block that opens counts as running, but the probe reader is removed at once, so
            // the real connection still happens through StartHwinfo on a due tick.
            if (m_pHwinfo->OpenMapping()) {
                m_pHwinfo->Close();
                delete m_pHwinfo;
                m_pHwinfo = nullptr;
                SetSourceCaption(EXTERN_HWINFO, m_strHwinfoRunning);
            } else {
                SetSourceCaption(EXTERN_HWINFO, m_strHwinfo);
            }
            // Only row 0, the HWiNFO CPU field, is emptied here.
            ShowValue(0, -1);
        }
        if (m_bGpuzConnected) {
            ShowGpuzValues();
        } else {
            if (!m_pGpuz) m_pGpuz = new CGpuzSharedMemory;
            // Same probe for GPU-Z. Close deletes the reader, so only the pointer is cleared.
            if (m_pGpuz->OpenMapping()) {
                m_pGpuz->Close();  // deletes the reader
                m_pGpuz = nullptr;
                SetSourceCaption(EXTERN_GPUZ, m_strGpuzRunning);
            } else {
                SetSourceCaption(EXTERN_GPUZ, m_strGpuz);
            }
        }
        if (m_bOpenHmConnected) {
            ShowOpenHmValues();
        } else {
            if (!m_pOpenHm) m_pOpenHm = NewOpenHm();
            // While the page is visible, an unconnected reader is asked to Connect on every tick
            // just to refresh the caption; only StartOpenHm sets m_bOpenHmConnected.
            ShowOpenHmStatus(m_pOpenHm->Connect());
        }
    }

    // Lost readers are dropped after the display, so a reader that marks itself lost while being
    // read is stopped in the same tick. With its switch still on, a later due attempt starts it
    // again.
    if (m_pHwinfo && m_pHwinfo->m_bLost) StopHwinfo();
    if (m_pGpuz && m_pGpuz->m_bLost) StopGpuz();
    if (m_pOpenHm && m_pOpenHm->m_bLost) StopOpenHm();
}

void CDlgExtern::SwitchClicked(ExternSource s, bool& on, const wchar_t* key) {
    // Switching on only zeroes the countdown, so the attempt comes on the second tick afterwards
    // while the back-off keeps its grown value. Switching off stops the reader at once.
    on = m_checkSource[s].GetCheck() == BST_CHECKED;
    if (on) {
        m_iConnectCountdown = 0;
    } else if (s == EXTERN_HWINFO) {
        StopHwinfo();
    } else if (s == EXTERN_GPUZ) {
        StopGpuz();
    } else {
        StopOpenHm();
    }
    // OnInitDialog reads this stored 1 or 0 back when the page is next created.
    theApp.WriteProfileInt(kSection, key, on ? 1 : 0);
}

void CDlgExtern::OnHwinfoClicked() { SwitchClicked(EXTERN_HWINFO, m_bHwinfo, L"hwinfo"); }
void CDlgExtern::OnGpuzClicked() { SwitchClicked(EXTERN_GPUZ, m_bGpuz, L"gpuz"); }
void CDlgExtern::OnOpenHmClicked() { SwitchClicked(EXTERN_OPENHM, m_bOpenHm, L"openhm"); }

void CDlgExtern::OnChoiceChanged(int row) {
    // Selection 0 is the deactivated entry: the choice becomes -1 and the profile gets an empty
    // text instead of the entry's own.
    const int selection = m_list[row].GetCurSel();
    Choice(row) = selection - 1;
    CString text;
    if (selection > 0) m_list[row].GetLBText(selection, text);
    theApp.WriteProfileString(kSection, g_externRows[row].m_pszKey, text);
    const ExternRow& r = g_externRows[row];
    // Deactivating an Open Hardware Monitor GPU row also empties all eight GPU latest and average
    // fields on the Temperature page.
    if (r.m_source == EXTERN_OPENHM && r.m_iTarget >= 0 && Choice(row) == -1 && theApp.m_pDlgTemperature)
        theApp.m_pDlgTemperature->ClearGpuFields();
}

void ConnectExternSources(CZandrelCpuApp& app) {
    CDlgExtern* page = app.m_pDlgExtern;
    // Does nothing before the page exists, and a missing store or arbiter is skipped.
    if (!page) return;
    if (app.m_pTemperature) app.m_pTemperature->SetOutsideSource(page);
    if (app.m_pGpu) app.m_pGpu->SetExternSources(page);
}
