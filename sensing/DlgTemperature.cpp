/*
 * Runs the Temperature page. Each one-second tick reads every sensor through the application's
 * CTemperature store and shows the latest value and running average of 32 cores and 8 GPUs. When
 * the store flags a new average, the tick also publishes the averages, run percentages and targets
 * to the graph, floater and preference windows. Neighbouring windows are reached only through an
 * ITemperaturePageSurroundings, which falls back to a do-nothing object until start-up installs
 * one. While the system driver is usable, a calibration first takes over the ticks, ending by
 * requesting a restart or when a stored layout is accepted. Values are held in Celsius and
 * converted to Fahrenheit only for display and targets.
 */
#include "sensing/DlgTemperature.h"

#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/SystemDriver.h"

namespace {

const wchar_t* const kSettings = L"settings";
// COLORREF is laid out as 0x00BBGGRR, so this is pure red and the next value pure blue.
const COLORREF kNoticeRed = 0x0000FF;
const COLORREF kNoticeBlue = 0xFF0000;

// Until the start-up installs the program's own, a page reaches no neighbour.
class CNoSurroundings : public ITemperaturePageSurroundings {
public:
    // Every query answers with no window, nothing present and no GPU reading, so a page with these
    // surroundings shows core values and posts nothing.
    HWND LogWindow() override { return nullptr; }
    bool MainWindowVisible() override { return false; }
    bool ReadGpu(int, int&) override { return false; }
    bool GpuPresent() override { return false; }
    bool GraphEnabled() override { return false; }
    HWND GraphPage() override { return nullptr; }
    HWND GraphWindow(int) override { return nullptr; }
    HWND Floater() override { return nullptr; }
    HWND PreferencePage() override { return nullptr; }
    TemperatureTargets Targets() override { return TemperatureTargets(); }
    void ConvertTargetsUnit(bool) override {}
    void RequestRestart() override {}
};

CNoSurroundings g_noSurroundings;
// Stays null until SetDefaultTemperaturePageSurroundings is called; until then DefaultSurroundings
// returns g_noSurroundings.
ITemperaturePageSurroundings* g_pDefaultSurroundings = nullptr;

ITemperaturePageSurroundings* DefaultSurroundings() {
    return g_pDefaultSurroundings ? g_pDefaultSurroundings : &g_noSurroundings;
}

// Rounds half up by adding 0.5 before truncating: 212 gives exactly 100, and 100 gives 37.78 +
// 0.5, so 38.
int ToCelsius(int fahrenheit) { return int((double(fahrenheit) - 32.0) * 5.0 / 9.0 + 0.5); }

}  // namespace

void SetDefaultTemperaturePageSurroundings(ITemperaturePageSurroundings* surroundings) {
    // A page keeps the pointer it took at construction, so this affects only pages built
    // afterwards and later SetSurroundings(nullptr) calls. Passing null restores the do-nothing
    // default.
    g_pDefaultSurroundings = surroundings;
}

void SetPageTabText(CPropertyPage& page, const wchar_t* text) {
    // The tab of this page; while the sheet is still creating it, the current one.
    HWND sheet = ::GetParent(page.m_hWnd);
    HWND tab = sheet ? reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)) : nullptr;
    if (!tab) return;
    int index = page.GetSheet() ? page.GetSheet()->GetPageIndex(&page) : -1;
    if (index < 0) index = int(::SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    // With no index at all, the tab text stays unchanged.
    if (index >= 0) ::SendMessageW(tab, TCM_SETITEMW, WPARAM(index), LPARAM(&item));
}

void TemperatureTargets::InForce(bool fahrenheit, int& cpu, int& gpu) const {
    // With Fahrenheit on, the normal targets are converted: a CPU target of 176 becomes 80.
    cpu = fahrenheit ? ToCelsius(m_iCpuTarget) : m_iCpuTarget;
    gpu = fahrenheit ? ToCelsius(m_iGpuTarget) : m_iGpuTarget;
    if (!m_bUseNormalTargets) {
        // The alternative targets are held in Celsius.
        if (m_iNotIdleCore > 0) cpu = m_iNotIdleCore;
        if (m_iNotIdleGpuCount > 0) gpu = m_iNotIdleGpu;
    }
}

BEGIN_MESSAGE_MAP(CDlgTemperature, CPropertyPage)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_TEMPERATURE_FAHRENHEIT, &CDlgTemperature::OnFahrenheit)
    ON_WM_DESTROY()
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

CDlgTemperature::CDlgTemperature() : CPropertyPage(IDD_DLG_TEMPERATURE), m_pSurroundings(DefaultSurroundings()) {
    // -1 marks a slot with no average; the floater and the preference page receive the array as it
    // is.
    for (float& f : m_TemperatureArray.m_fTemperature) f = -1.0f;
}

CDlgTemperature::~CDlgTemperature() {
    delete m_pCalibrate;
    m_pCalibrate = nullptr;
    // Raises the application's thread exit flag, which OnDestroy also sets.
    theApp.m_bExitThreads = true;
}

void CDlgTemperature::SetSurroundings(ITemperaturePageSurroundings* surroundings) {
    m_pSurroundings = surroundings ? surroundings : DefaultSurroundings();
}

void CDlgTemperature::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (int n = 0; n < 32; ++n) {
        DDX_Control(dx, IDC_TEMPERATURE_CORE_FIRST + n, m_editCore[n]);
        DDX_Control(dx, IDC_TEMPERATURE_CORE_AVERAGE_FIRST + n, m_editCoreAverage[n]);
        DDX_Control(dx, IDC_TEMPERATURE_CORE_LABEL_FIRST + n, m_textCore[n]);
    }
    for (int k = 0; k < 8; ++k) {
        // GPU value and average fields take every second control id from their first one, while
        // the GPU labels use consecutive ids.
        DDX_Control(dx, IDC_TEMPERATURE_GPU_FIRST + 2 * k, m_editGpu[k]);
        DDX_Control(dx, IDC_TEMPERATURE_GPU_AVERAGE_FIRST + 2 * k, m_editGpuAverage[k]);
        DDX_Control(dx, IDC_TEMPERATURE_GPU_LABEL_FIRST + k, m_textGpu[k]);
    }
    DDX_Control(dx, IDC_TEMPERATURE_FAHRENHEIT, m_checkFahrenheit);
    DDX_Control(dx, IDC_TEMPERATURE_WARNING_FAHRENHEIT, m_textWarningFahrenheit);
    DDX_Control(dx, IDC_TEMPERATURE_TICK_COUNTER, m_editTickCounter);
    // Subclassed only once: a later data exchange finds the handle set and skips this step.
    if (!m_labelWarningCore.m_hWnd) m_labelWarningCore.SubclassDlgItem(IDC_TEMPERATURE_WARNING_CORE, this);
}

BOOL CDlgTemperature::OnInitDialog() {
    CPropertyPage::OnInitDialog();

    SetPageTabText(*this, TranslatedText(TEXT_DIALOG_TEMPERATURE_TITLE));

    CString text;
    for (int n = 0; n < 32; ++n) {
        text.Format(L"%s %d", TranslatedText(TEXT_DIALOG_TEMPERATURE_CORE), n);
        SetDlgItemText(IDC_TEMPERATURE_CORE_LABEL_FIRST + n, text);
    }
    for (int k = 0; k < 8; ++k) {
        text.Format(L"%s %d", TranslatedText(TEXT_DIALOG_TEMPERATURE_GPU), k);
        SetDlgItemText(IDC_TEMPERATURE_GPU_LABEL_FIRST + k, text);
    }
    SetDlgItemText(IDC_TEMPERATURE_FAHRENHEIT, TranslatedText(TEXT_DIALOG_TEMPERATURE_FAHRENHEIT));
    SetDlgItemText(IDC_TEMPERATURE_WARNING_FAHRENHEIT, TranslatedText(TEXT_DIALOG_TEMPERATURE_WARNING_FAHRENHEIT));
    if (m_labelWarningCore.m_hWnd) m_labelWarningCore.ChangeText(TranslatedText(TEXT_DIALOG_TEMPERATURE_WARNING_CORE));

    const bool fahrenheit = theApp.GetProfileInt(kSettings, L"fahrenheit", 0) != 0;
    m_checkFahrenheit.SetCheck(fahrenheit ? BST_CHECKED : BST_UNCHECKED);
    // The store's unit is set from the profile before the first tick reads it.
    if (theApp.m_pTemperature) theApp.m_pTemperature->m_bFahrenheit = fahrenheit;
    m_textWarningFahrenheit.ShowWindow(fahrenheit ? SW_SHOW : SW_HIDE);

    // Calibration runs only when the application's system driver exists and reports itself usable.
    m_bCalibrationMode = theApp.m_pSystemDriver && theApp.m_pSystemDriver->m_bUsable;
    SetTimer(kTimerId, kTimerPeriod);
    return TRUE;
}

CString CDlgTemperature::FormatLatest(int celsius, bool fahrenheit) {
    CString s;
    if (fahrenheit) {
        // Converts to Fahrenheit and rounds half up: 45 gives 113, and 37 gives 98.6 + 0.5, so 99.
        s.Format(L"%d \u00B0F", int(double(celsius) * 9.0 / 5.0 + 32.0 + 0.5));
    } else {
        s.Format(L"%d \u00B0C", celsius);
    }
    return s;
}

CString CDlgTemperature::FormatAverage(float celsius, bool fahrenheit) {
    CString s;
    if (fahrenheit) {
        // Averages keep one decimal, so no rounding is added: 40.5 shows as 104.9 °F.
        const float f = celsius * 9.0f / 5.0f + 32.0f;
        s.Format(L"%.1f \u00B0F", double(f));
    } else {
        s.Format(L"%.1f \u00B0C", double(celsius));
    }
    return s;
}

void CDlgTemperature::SetText(CWnd& field, const CString& text) {
    if (field.m_hWnd) field.SetWindowText(text);
}

void CDlgTemperature::OnTimer(UINT_PTR id) {
    if (id != kTimerId) {
        CPropertyPage::OnTimer(id);
        return;
    }
    CTemperature* store = theApp.m_pTemperature;
    if (!store) return;
    CTemperature& t = *store;

    // Cleared on every tick, so any slot that gets no average this tick is published as -1.
    for (float& f : m_TemperatureArray.m_fTemperature) f = -1.0f;
    const bool graph = m_pSurroundings->GraphEnabled();

    // While calibrating, CalibrationTick consumes the tick and the display, counter and notice are
    // skipped. On a tick where it returns false, the normal reading goes ahead.
    if (m_bCalibrationMode && !CalibrationTick(t)) return;

    const bool fahrenheit = t.m_bFahrenheit;
    if (t.ReadAll()) {
        // The changed flag of slot 0 gates publishing for every core and GPU, and it is cleared
        // only after a successful ReadAll.
        const bool publish = t.m_bAverageChanged[0];
        ShowCores(t, publish, graph, fahrenheit);
        ShowGpus(t, publish, graph, fahrenheit);
        if (publish) PublishSecond(graph, fahrenheit);
        t.m_bAverageChanged[0] = false;
    }

    // Counts 2, 4 and so on up to 598, then wraps to 0 on reaching 600.
    m_iTickCounter += 2;
    if (m_iTickCounter >= 600) m_iTickCounter = 0;
    CString counter;
    counter.Format(L"%d", m_iTickCounter);
    SetText(m_editTickCounter, counter);

    ShowOverrideNotice(t);
    // Runs on every tick that gets past calibration, after the display, whether or not ReadAll
    // succeeded.
    t.PrepareDriver();
}

bool CDlgTemperature::CalibrationTick(CTemperature& t) {
    if (t.m_bCalibrationValid) {
        // A stored layout was accepted: this tick only leaves the calibration mode.
        m_bCalibrationMode = false;
        return false;
    }
    // Created on the first calibrating tick, sharing the store and the page's surroundings.
    if (!m_pCalibrate) m_pCalibrate = new CCalibrate(&t, m_pSurroundings);
    if (m_pCalibrate->m_bDone) {
        delete m_pCalibrate;
        m_pCalibrate = nullptr;
        m_bCalibrationMode = false;
        // Start again with the new layout.
        m_pSurroundings->RequestRestart();
    } else {
        m_pCalibrate->Step();
    }
    return true;
}

void CDlgTemperature::PostSample(HWND to, int series, int value10) {
    if (to) ::PostMessageW(to, UWM_GRAPH_SAMPLE, WPARAM(series), LPARAM(value10));
}

void CDlgTemperature::PostAverage(int series, float average) {
    // Graph samples are in tenths and truncated: 45.67 becomes 456.
    const int value10 = int(average * 10.0f);
    PostSample(m_pSurroundings->GraphPage(), series, value10);
    PostSample(m_pSurroundings->GraphWindow(0), series, value10);
    PostSample(m_pSurroundings->GraphWindow(1), series, value10);
}

void CDlgTemperature::ShowCores(CTemperature& t, bool publish, bool graph, bool fahrenheit) {
    for (int i = 0; i < 32; ++i) {
        // The latest value is shown only for a present core with a non-negative reading, but a
        // valid average is shown even when the latest value is missing.
        if (t.m_bPresent[i] && t.m_iTemperature[i] >= 0)
            SetText(m_editCore[i], FormatLatest(t.m_iTemperature[i], fahrenheit));
        if (!t.m_bAverageValid[i]) continue;
        const float a = t.m_fAverage[i];
        if (publish) {
            m_TemperatureArray[i] = a;
            if (graph) PostAverage(GRAPH_SERIES_CORE_FIRST + i, a);
        }
        SetText(m_editCoreAverage[i], FormatAverage(a, fahrenheit));
    }
}

void CDlgTemperature::ShowGpus(CTemperature& t, bool publish, bool graph, bool fahrenheit) {
    for (int k = 0; k < 8; ++k) {
        int v = 0;
        // A GPU the surroundings cannot read is skipped entirely and feeds no reading into the
        // store.
        if (!m_pSurroundings->ReadGpu(k, v)) continue;
        if (v >= 0) SetText(m_editGpu[k], FormatLatest(v, fahrenheit));
        const int p = CTemperature::kGpuFirst + k;
        // Every value read, negative ones included, goes to the store. The GPU slots start at
        // kGpuFirst there, and the published array uses the same index.
        t.AddReading(p, v);
        if (!t.m_bAverageValid[p]) continue;
        const float a = t.m_fAverage[p];
        if (publish) {
            m_TemperatureArray[p] = a;
            if (graph) PostAverage(GRAPH_SERIES_GPU_FIRST + k, a);
        }
        SetText(m_editGpuAverage[k], FormatAverage(a, fahrenheit));
    }
}

void CDlgTemperature::PublishSecond(bool graph, bool fahrenheit) {
    m_TemperatureArray.m_bFahrenheit = fahrenheit ? 1 : 0;
    // The floater receives the array synchronously through SendMessage, while the preference page
    // receives a posted pointer to the same member array.
    if (HWND floater = m_pSurroundings->Floater())
        ::SendMessageW(floater, UWM_FLOATER_TEMPERATURES, reinterpret_cast<WPARAM>(&m_TemperatureArray), 0);
    if (HWND preference = m_pSurroundings->PreferencePage())
        ::PostMessageW(preference, UWM_STATUS_TEMPERATURES, reinterpret_cast<WPARAM>(&m_TemperatureArray), 0);

    const bool gpu = m_pSurroundings->GpuPresent();
    // Percentages and targets are multiplied by 10 to match the tenths used by the temperature
    // samples.
    const int cpuPercentage10 = theApp.m_iCpuPercentage * 10;
    const int gpuPercentage10 = theApp.m_iGpuPercentageAverage * 10;
    int cpuTarget = 0, gpuTarget = 0;
    m_pSurroundings->Targets().InForce(fahrenheit, cpuTarget, gpuTarget);

    // The run percentages and targets reach the Graph page whatever the Enable box says.
    const HWND page = m_pSurroundings->GraphPage();
    PostSample(page, GRAPH_SERIES_CPU_PERCENTAGE, cpuPercentage10);
    if (gpu) PostSample(page, GRAPH_SERIES_GPU_PERCENTAGE, gpuPercentage10);
    PostSample(page, GRAPH_SERIES_CPU_TARGET, cpuTarget * 10);
    if (gpu) PostSample(page, GRAPH_SERIES_GPU_TARGET, gpuTarget * 10);

    // The two graph windows receive these series only while the Enable box is on.
    if (!graph) return;
    for (int i = 0; i < 2; ++i) {
        const HWND window = m_pSurroundings->GraphWindow(i);
        PostSample(window, GRAPH_SERIES_CPU_PERCENTAGE, cpuPercentage10);
        PostSample(window, GRAPH_SERIES_CPU_TARGET, cpuTarget * 10);
        if (gpu) {
            PostSample(window, GRAPH_SERIES_GPU_PERCENTAGE, gpuPercentage10);
            PostSample(window, GRAPH_SERIES_GPU_TARGET, gpuTarget * 10);
        }
    }
}

void CDlgTemperature::ShowOverrideNotice(const CTemperature& t) {
    if (!m_labelWarningCore.m_hWnd) return;
    if (!t.m_bTjMaxOverride) {
        m_labelWarningCore.ShowWindow(SW_HIDE);
        return;
    }
    m_labelWarningCore.ShowWindow(SW_SHOW);
    // Blinks the notice. When the counter passes 20 the text turns red and the counter restarts,
    // and at 2 it turns blue, so each 22-tick cycle shows red for 3 ticks and blue for 19.
    const int c = m_iBlinkCounter++;
    if (c > 20) {
        m_labelWarningCore.ChangeTextColor(kNoticeRed);
        m_iBlinkCounter = 0;
    }
    if (c == 2) m_labelWarningCore.ChangeTextColor(kNoticeBlue);
}

void CDlgTemperature::OnFahrenheit() {
    const bool f = m_checkFahrenheit.GetCheck() == BST_CHECKED;
    // The Programs page reads the old unit from the store, so it converts first.
    m_pSurroundings->ConvertTargetsUnit(f);
    if (theApp.m_pTemperature) theApp.m_pTemperature->m_bFahrenheit = f;
    m_textWarningFahrenheit.ShowWindow(f ? SW_SHOW : SW_HIDE);
    theApp.WriteProfileInt(kSettings, L"fahrenheit", f ? 1 : 0);
}

void CDlgTemperature::ClearGpuFields() {
    // Called by the Extern page when an Open Hardware Monitor GPU row is deactivated.
    for (int k = 0; k < 8; ++k) {
        SetText(m_editGpu[k], L"");
        SetText(m_editGpuAverage[k], L"");
    }
}

void CDlgTemperature::OnDestroy() {
    // The exit flag is raised before the base class tears the window down.
    theApp.m_bExitThreads = true;
    CPropertyPage::OnDestroy();
}
