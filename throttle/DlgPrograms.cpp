/*
 * Runs the control loop of the programs page and keeps its temperature targets, CPU duty limits
 * and program list. Each OnTimer tick gathers readings and settings into a ControlTickInput, lets
 * ControlTick advance the regulator state kept in theApp, and shows the results in the fields, the
 * tray and the floater. It then rebuilds the targets when asked and checks the Rules page. Targets
 * come from the named-program list or, while the RPC worker reports a connection, from task
 * results it posts back to the OnRpc handlers. Field edits write to the profile unless
 * m_bKeepStoredText is set during loading. Column widths and order are saved as the user changes
 * them.
 */
#include "throttle/DlgPrograms.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "res/resource.h"
#include "sensing/AmdAdl.h"
#include "sensing/Nvidia.h"
#include "sensing/Temperature.h"
#include "gridwire/Gridwire.h"
#include "sensing/Gpu.h"
#include "throttle/Boinc.h"
#include "throttle/BoincResults.h"
#include "throttle/DlgBOINC.h"
#include "throttle/ControlLaw.h"
#include "throttle/DlgGeneral.h"
#include "throttle/ControlTick.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/TargetFields.h"
#include "throttle/ThreadControl.h"
#include "throttle/ThreadRpc.h"

#include <tlhelp32.h>

namespace {

// The first tick comes 100 ms after OnInitDialog, and the first tick switches the timer to 500 ms.
const UINT_PTR kTimerId = 4;
// The program list holds at most 20 names, stored under the keys process-a to process-t.
const int kMaxPrograms = 20;
const int kColumns = 9;
// Default widths in pixels of the nine task-list columns. InitColumns raises any stored width
// below 30 to 30.
const int kDefaultWidth[kColumns] = {50, 34, 34, 34, 50, 30, 40, 200, 260};
const wchar_t* const kSection = L"settings";
const wchar_t* const kColumnSection = L"column";

// Example: ("process-", 2) gives "process-c". Only indexes up to 25 map to letters.
CString Key(const wchar_t* prefix, int i) {
    CString k;
    k.Format(L"%s%c", prefix, wchar_t(L'a' + i));
    return k;
}

// False whenever there is no temperature object.
bool Fahrenheit() { return theApp.m_pTemperature && theApp.m_pTemperature->m_bFahrenheit; }

// What each text field holds: the duty handlers read 9 characters, a target is one
// integer, the GPU list eight of them with separators, a program name a file name.
const int kDutyChars = 9;
// Room for a sign and the ten digits of an int.
const int kTargetChars = 11;
// Eight targets of 11 characters, 7 separators and 16 spare characters: 111 in all.
const int kTargetListChars = 8 * kTargetChars + 7 + 16;
const int kProgramNameChars = MAX_PATH;
struct FieldLimit {
    int id;
    int maxChars;
};
// Applied with EM_SETLIMITTEXT before any field text is set.
const FieldLimit kFieldLimits[] = {
    {IDC_PROGRAMS_MIN_CPU, kDutyChars},        {IDC_PROGRAMS_MAX_CPU, kDutyChars},
    {IDC_PROGRAMS_SET_CORE, kTargetChars},     {IDC_PROGRAMS_SET_GPU, kTargetListChars},
    {IDC_PROGRAMS_NAME, kProgramNameChars},
};

// settings/<key> cut to what its field holds, with one log line when it was longer.
CString FieldText(const wchar_t* key, const wchar_t* defaultValue, int maxChars, bool* wasCut = nullptr) {
    bool cut = false;
    // GetProfileText reports through cut whether the stored text was longer than maxChars. The
    // message is logged on every read of such a value.
    CString text = theApp.GetProfileText(kSection, key, defaultValue, maxChars, &cut);
    if (wasCut) *wasCut = cut;
    if (cut) {
        CString line;
        line.Format(L"Profile value %s/%s is longer than its field: the first %d characters are used\r\n", kSection,
                    key, maxChars);
        ThrottleLog(line, true);
    }
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgPrograms, CPropertyPage)
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_PROGRAMS_LIST, &CDlgPrograms::OnListProcesses)
    ON_BN_CLICKED(IDC_PROGRAMS_ADD, &CDlgPrograms::OnAddProgram)
    ON_BN_CLICKED(IDC_PROGRAMS_REMOVE, &CDlgPrograms::OnRemoveProgram)
    ON_BN_CLICKED(IDC_PROGRAMS_AUTO_ACTIVE, &CDlgPrograms::OnAutoActive)
    ON_BN_CLICKED(IDC_PROGRAMS_ACTIVE, &CDlgPrograms::OnActive)
    ON_EN_CHANGE(IDC_PROGRAMS_MAX_CPU, &CDlgPrograms::OnDutyMaxChange)
    ON_EN_CHANGE(IDC_PROGRAMS_MIN_CPU, &CDlgPrograms::OnDutyMinChange)
    ON_EN_CHANGE(IDC_PROGRAMS_SET_CORE, &CDlgPrograms::OnCpuTargetChange)
    ON_EN_CHANGE(IDC_PROGRAMS_SET_GPU, &CDlgPrograms::OnGpuTargetChange)
    ON_PAGE_HIDE_COMMAND()
    ON_BN_CLICKED(IDC_PROGRAMS_EXPERT, &CDlgPrograms::OnExpert)
    ON_MESSAGE(UWM_REMOTE_SETTINGS, &CDlgPrograms::OnRemoteSettings)
    ON_MESSAGE(UWM_RPC_RESULTS_READY, &CDlgPrograms::OnRpcResults)
    ON_MESSAGE(UWM_RPC_DEVICE_POS_READY, &CDlgPrograms::OnRpcDevicePos)
    ON_MESSAGE(UWM_RPC_VERSION_READY, &CDlgPrograms::OnRpcVersion)
    ON_MESSAGE(UWM_RPC_THREAD_ENDED, &CDlgPrograms::OnRpcThreadEnded)
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == HDN_ENDDRAG &&
        m_listTasks.m_hWnd && reinterpret_cast<NMHDR*>(lParam)->hwndFrom == m_listTasks.GetHeaderCtrl()) {
        // The end of a drag on the task list's header goes to OnColumnDragged. The new order is
        // saved on the next tick.
        OnColumnDragged(reinterpret_cast<NMHDR*>(lParam), &result);
        return true;
    }
END_MESSAGE_MAP()

CDlgPrograms::CDlgPrograms()
    : CPropertyPage(IDD_DLG_PROGRAMS),
      m_iRescanCounter(m_targets.m_iRescanCounter),
      m_iRuleNumber(m_targets.m_iRuleNumber),
      m_pGpuTargets(m_targets.m_pGpuTargets),
      m_pCpuTargets(m_targets.m_pCpuTargets),
      m_targets(this, theApp.m_iCpuThreads) {}

// Raises the same exit flag as OnDestroy for the worker threads.
CDlgPrograms::~CDlgPrograms() { theApp.m_bExitThreads = true; }

void CDlgPrograms::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRAMS_PROGRAM_LIST, m_listPrograms);
    DDX_Control(dx, IDC_PROGRAMS_USAGE_CPU, m_barCpu);
    DDX_Control(dx, IDC_PROGRAMS_USAGE_GPU, m_barGpu);
    DDX_Control(dx, IDC_PROGRAMS_TASK_LIST, m_listTasks);
    // Only the first exchange subclasses the label; later calls find its handle already set.
    if (!m_labelCpuPercentage.m_hWnd) m_labelCpuPercentage.SubclassDlgItem(IDC_PROGRAMS_RUNNING_CPU, this);
}

BOOL CDlgPrograms::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CPropertySheet* sheet = GetSheet()) {
        if (CTabCtrl* tab = sheet->GetTabControl()) {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(TranslatedText(TEXT_DIALOG_PROGRAMS_TITLE));
            // Gives this page's tab in the sheet its translated title.
            tab->SendMessage(TCM_SETITEMW, WPARAM(sheet->GetPageIndex(this)), LPARAM(&item));
        }
    }
    struct Caption { int id; int text; };
    const Caption captions[] = {
        {IDC_PROGRAMS_GROUP_TEMPERATURE, TEXT_DIALOG_PROGRAMS_GROUP_TEMPERATURE},
        {IDC_PROGRAMS_CORE_LABEL, TEXT_DIALOG_PROGRAMS_CORE},
        {IDC_PROGRAMS_SET_CORE_LABEL, TEXT_DIALOG_PROGRAMS_SET_CORE},
        {IDC_PROGRAMS_GPU_LABEL, TEXT_DIALOG_PROGRAMS_GPU},
        {IDC_PROGRAMS_SET_GPU_LABEL, TEXT_DIALOG_PROGRAMS_SET_GPU},
        {IDC_PROGRAMS_GROUP_PERCENTAGE, TEXT_DIALOG_PROGRAMS_GROUP_PERCENTAGE},
        {IDC_PROGRAMS_RUNNING_CPU_LABEL, TEXT_DIALOG_PROGRAMS_RUNNING_CPU},
        {IDC_PROGRAMS_MAX_CPU_LABEL, TEXT_DIALOG_PROGRAMS_MAX_CPU},
        {IDC_PROGRAMS_MIN_CPU_LABEL, TEXT_DIALOG_PROGRAMS_MIN_CPU},
        {IDC_PROGRAMS_RUNNING_GPU_LABEL, TEXT_DIALOG_PROGRAMS_RUNNING_GPU},
        {IDC_PROGRAMS_AUTO_ACTIVE, TEXT_DIALOG_PROGRAMS_AUTO_ACTIVE},
        {IDC_PROGRAMS_ACTIVE, TEXT_DIALOG_PROGRAMS_ACTIVE},
        {IDC_PROGRAMS_EXPERT, TEXT_DIALOG_PROGRAMS_EXPERT},
        {IDC_PROGRAMS_LIST, TEXT_DIALOG_PROGRAMS_LIST},
        {IDC_PROGRAMS_DETAILS, TEXT_DIALOG_PROGRAMS_DETAILS},
        {IDC_PROGRAMS_GROUP_PROGRAMS, TEXT_DIALOG_PROGRAMS_PROGRAMS},
        {IDC_PROGRAMS_ADD, TEXT_BUTTONS_ADD},
        {IDC_PROGRAMS_REMOVE, TEXT_BUTTONS_REMOVE},
    };
    for (const Caption& c : captions) SetDlgItemText(c.id, TranslatedText(c.text));

    m_iRescanCounter = 0;
    RECT task, page;
    ::GetWindowRect(GetDlgItem(IDC_PROGRAMS_TASK_TEXT), &task);
    GetWindowRect(&page);
    // The text view's template position, measured from the page's top-left corner.
    // ShowExpertPanel(true) moves it back there.
    m_rcTaskText = {task.left - page.left, task.top - page.top, task.right - page.left, task.bottom - page.top};
    m_barCpu.SetRange32(0, 100);
    m_barGpu.SetRange32(0, 100);
    // Remembered so that OnTimer shows or hides the GPU controls only when presence changes.
    m_bGpuShown = GpuPresent();
    ShowGpuControls(m_bGpuShown != 0);
    // The per-GPU field appears once a tick regulates more than one GPU.
    ::ShowWindow(GetDlgItem(IDC_PROGRAMS_PER_GPU), SW_HIDE);
    m_strTaskText.Empty();

    const int autoActive = theApp.GetProfileInt(kSection, L"autoactive", 0);
    CheckDlgButton(IDC_PROGRAMS_AUTO_ACTIVE, UINT(autoActive));
    // Only a stored 1 turns automatic activation on.
    m_bAutoActive = autoActive == 1;
    // Setting a field's text runs its change handler, which fills the limits and targets.
    // A stored text longer than its field holds is cut for the field only: the profile
    // keeps it until the user changes the field.
    for (const FieldLimit& f : kFieldLimits) SendDlgItemMessage(f.id, EM_SETLIMITTEXT, WPARAM(f.maxChars));
    // The defaults are a minimum duty of 2, a maximum of 100 and a CPU target of 60.
    SetFieldFromProfile(IDC_PROGRAMS_MIN_CPU, L"dutymin", L"2", kDutyChars);
    SetFieldFromProfile(IDC_PROGRAMS_MAX_CPU, L"dutymax", L"100", kDutyChars);
    SetFieldFromProfile(IDC_PROGRAMS_SET_CORE, L"temperature", L"60", kTargetChars);
    bool cut = false;
    CString rewritten;
    // The GPU list is parsed here and shown in its rewritten form. With m_bKeepStoredText set, the
    // change handler fired by the text does not write that form back over a stored text that was
    // cut.
    m_iGpuTargetCount =
        ParseTemperatureList(m_iGpuTarget, FieldText(L"temperature_gpu", L"80", kTargetListChars, &cut), rewritten);
    m_bKeepStoredText = cut;
    SetDlgItemText(IDC_PROGRAMS_SET_GPU, rewritten);
    m_bKeepStoredText = 0;
    LoadProcessList();

    // Gives the rebuild counter a starting value. It reaches ControlTick through the tick state.
    theApp.m_iRebuildCounter = 100;
    SetTimer(kTimerId, 100);
    ThrottleWindows().TrayAddIcon();

    const bool boincFound = theApp.m_pBoinc && theApp.m_bBoincFound;
    // The expert checkbox decides the panel only when no programs are listed and BOINC was found.
    // Otherwise it is checked and hidden, so OnSize leaves the layout as the template has it.
    if (m_listPrograms.GetCount() == 0 && boincFound) {
        ShowExpertPanel(IsDlgButtonChecked(IDC_PROGRAMS_EXPERT) == BST_CHECKED);
    } else {
        CheckDlgButton(IDC_PROGRAMS_EXPERT, BST_CHECKED);
        ::ShowWindow(GetDlgItem(IDC_PROGRAMS_EXPERT), SW_HIDE);
    }
    m_iRuleNumber = 0;
    InitColumns();
    m_listTasks.ShowWindow(SW_HIDE);
    m_listTasks.SetExtendedStyle(m_listTasks.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // The answers come back to OnRpcVersion and OnRpcDevicePos as posted messages.
    if (CThreadRpc* worker = theApp.m_pThreadRpc) {
        worker->PostThreadMessage(UWM_RPC_VERSION, WPARAM(m_hWnd), 0);
        worker->PostThreadMessage(UWM_RPC_DEVICE_POS, WPARAM(m_hWnd), LPARAM(theApp.m_iBoincBusSlots));
    }
    return TRUE;
}

void CDlgPrograms::SetFieldFromProfile(int id, const wchar_t* key, const wchar_t* defaultValue, int maxChars) {
    bool cut = false;
    const CString text = FieldText(key, defaultValue, maxChars, &cut);
    // The change handler fired by SetDlgItemText skips its profile write only for a cut text.
    // Example: a 15-character dutymax shows its first 9 characters while the profile keeps all 15.
    m_bKeepStoredText = cut;
    SetDlgItemText(id, text);
    m_bKeepStoredText = 0;
}

// ---- the control loop ----

void CDlgPrograms::ShowTemperature(int id, int celsius) {
    CString text;
    // A negative reading means none and leaves the field empty.
    if (celsius >= 0) {
        if (Fahrenheit()) text.Format(L"%d \u00b0F", CelsiusToFahrenheit(celsius));
        else text.Format(L"%d \u00b0C", celsius);
    }
    SetDlgItemText(id, text);
}

bool CDlgPrograms::AnyOpenError() const {
    // No open error is reported while the driver regulates or automatic rebuilding is off. At most
    // 32 CPU and 10 GPU regulator threads are examined.
    if (theApp.m_bDriverRegulates || theApp.m_bNoAutoRebuild) return false;
    for (int i = 0; i < theApp.m_iCpuThreads && i < 32; ++i)
        if (theApp.m_pThreadRegulatorCpu[i] && theApp.m_pThreadRegulatorCpu[i]->m_bOpenError) return true;
    for (int i = 0; i < theApp.m_iGpuThreads && i < 10; ++i)
        if (theApp.m_pThreadRegulatorGpu[i] && theApp.m_pThreadRegulatorGpu[i]->m_bOpenError) return true;
    return false;
}

void CDlgPrograms::GpuBranchInputs(GpuBranchInput& in) {
    const IdleTargets idle = ThrottleWindows().PreferenceIdleTargets();
    in.target = m_iGpuTarget;
    in.targetCount = m_iGpuTargetCount;
    in.fahrenheit = Fahrenheit();
    in.alternativeInForce = idle.alternativeInForce;
    in.alternativeCount = idle.notIdleGpuCount;
    // The pointer to the member array stays valid, and the loop below fills the array with this
    // tick's idle targets.
    in.alternative = m_iIdleGpuTarget;
    for (int i = 0; i < 8; ++i) m_iIdleGpuTarget[i] = idle.notIdleGpu[i];
    in.ifComputerNotUsed = idle.ifComputerNotUsed;
    in.gpuThreads = theApp.m_iGpuThreads;
    // Static, so the pointer stays valid after this method returns.
    static const int kNoReadings[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    in.gpuTemperature = theApp.m_pTemperature ? theApp.m_pTemperature->m_iGpuTemperature : kNoReadings;
    in.hottestGpu = theApp.m_pTemperature ? theApp.m_pTemperature->m_iHottestGpu : -1;

    // A tray preset replaces the single target.
    const int t1 = GpuSingleTarget(in);
    // Applies only with a single target that differs from the preset. The field text fires
    // OnGpuTargetChange, which writes the preset to the profile.
    if (m_bGpuPreset && m_iGpuTargetCount == 1 && t1 != m_iGpuPreset) {
        m_iGpuTarget[0] = m_iGpuPreset;
        CString s;
        s.Format(L"%d", m_iGpuPreset);
        SetDlgItemText(IDC_PROGRAMS_SET_GPU, s);
    }
}

void CDlgPrograms::ShowGpuStep(const GpuBranchResult& r, int hottestGpu, CString& tip) {
    ShowTemperature(IDC_PROGRAMS_GPU, hottestGpu);
    tip += TranslatedText(TEXT_TOOLBAR_TIP_TEMP_GPU);
    tip += GetDlgItemText(IDC_PROGRAMS_GPU);
    // The lowest and average GPU percentages are kept in theApp for other readers.
    theApp.m_iGpuPercentageLowest = r.lowest;
    theApp.m_iGpuPercentageAverage = r.average;
    SetDlgItemText(IDC_PROGRAMS_PER_GPU, r.perGpuText);
    ::ShowWindow(GetDlgItem(IDC_PROGRAMS_PER_GPU), r.showPerGpu ? SW_SHOW : SW_HIDE);
    CString m;
    m.Format(L"%d %%", r.average);
    SetDlgItemText(IDC_PROGRAMS_RUNNING_GPU, m);
    if (m_bAutoActive) {
        tip += TranslatedText(TEXT_TOOLBAR_TIP_RUN_GPU);
        tip += m;
    } else {
        tip += TranslatedText(TEXT_TOOLBAR_TIP_NOT);
    }
}

void CDlgPrograms::OnTimer(UINT_PTR) {
    CWnd* main = theApp.m_pMainWnd;
    const bool visible = main && main->IsWindowVisible();
    // The widths are compared only while the main window is visible and the list has rows. Any one
    // change saves all widths.
    if (visible && m_listTasks.m_hWnd && m_listTasks.GetItemCount() > 0) {
        for (int i = 0; i < kColumns; ++i) {
            if (m_listTasks.GetColumnWidth(i) != m_iColumnWidth[i]) {
                StoreColumnWidths();
                break;
            }
        }
    }
    if (m_bColumnsMoved) {
        m_bColumnsMoved = 0;
        StoreColumnOrder();
    }
    // Set by LayoutTaskArea, which moves the controls without redrawing them.
    if (m_bRedraw) {
        Invalidate(TRUE);
        m_bRedraw = 0;
    }

    ControlTickInput in;
    in.hottestCpu = theApp.m_pTemperature ? theApp.m_pTemperature->m_iHottestCpu : -1;
    in.cpuTarget = m_iCpuTarget;
    in.fahrenheit = Fahrenheit();
    const IdleTargets idle = ThrottleWindows().PreferenceIdleTargets();
    in.alternativeInForce = idle.alternativeInForce;
    in.notIdleCore = idle.notIdleCore;
    in.percentageMin = theApp.m_iCpuPercentageMin;
    in.percentageMax = theApp.m_iCpuPercentageMax;
    in.autoActive = m_bAutoActive != 0;
    in.ruleThrottle = m_bRuleThrottle != 0;
    in.gpuPresent = GpuPresent();
    // Presence is checked every tick, so GPU controls appear or vanish when a GPU does.
    if (in.gpuPresent != (m_bGpuShown != 0)) {
        m_bGpuShown = in.gpuPresent;
        ShowGpuControls(in.gpuPresent);
    }
    // Without a GPU, in.gpu keeps its defaults and h below is -1.
    if (in.gpuPresent) GpuBranchInputs(in.gpu);
    in.openError = AnyOpenError();
    in.rebuildInterval = theApp.m_iRebuildInterval;
    // A local copy for the tick state; theApp takes it back only when the GPU branch stepped.
    BYTE perDevice = theApp.m_bGpuPerDevice ? 1 : 0;
    ControlTickState state{theApp.m_dCpuRegulator, theApp.m_iRebuildCounter,
                           GpuLawState{theApp.m_dGpuRegulator, theApp.m_iGpuPercentage, theApp.m_dGpuRegulatorGain,
                                       theApp.m_iGpuLimitMin, theApp.m_iGpuLimitMax},
                           perDevice};
    const ControlTickResult r = ControlTick(in, state);
    theApp.m_iCpuPercentage = r.cpuPercentage;
    // CheckRules may set this again below; the next tick passes it in as in.ruleThrottle.
    m_bRuleThrottle = r.ruleThrottle;

    const int q = in.hottestCpu;
    ShowTemperature(IDC_PROGRAMS_CORE, q);
    CString tip = TranslatedText(TEXT_TOOLBAR_TIP_TEMP_CPU);
    tip += GetDlgItemText(IDC_PROGRAMS_CORE);
    CString run;
    run.Format(L"%d %%", r.cpuPercentage);
    if (m_labelCpuPercentage.m_hWnd) m_labelCpuPercentage.ChangeText(run);
    if (m_bAutoActive) {
        if (m_labelCpuPercentage.m_hWnd)
            m_labelCpuPercentage.ChangeBackground(m_bRuleThrottle ? RGB(255, 120, 120) : RGB(255, 255, 255));
        tip += TranslatedText(TEXT_TOOLBAR_TIP_RUN_CPU);
        tip += run;
    } else {
        if (m_labelCpuPercentage.m_hWnd) m_labelCpuPercentage.ChangeBackground(RGB(255, 255, 255));
        tip += TranslatedText(TEXT_TOOLBAR_TIP_NOT);
    }

    const int m = r.gpuAverage;
    const int h = in.gpuPresent ? in.gpu.hottestGpu : -1;
    if (r.gpuStepped) {
        theApp.m_bGpuPerDevice = perDevice != 0;
        ShowGpuStep(r.gpu, h, tip);
    }

    ThrottleWindows().TrayShowPercentages(r.cpuPercentage, m);
    ThrottleWindows().FloaterShowPercentages(r.cpuPercentage, m);

    if (r.rebuild) {
        // The Active box is checked before the targets are rebuilt.
        CheckDlgButton(IDC_PROGRAMS_ACTIVE, BST_CHECKED);
        RebuildTargets();
    }

    ThrottleWindows().TrayShowTip(tip);
    // The tick interval changes only once, from 100 ms to 500 ms.
    if (!m_bTimerSet) {
        SetTimer(kTimerId, 500);
        m_bTimerSet = 1;
    }
    // The Rules page gets this tick's hottest CPU and GPU readings and may set m_bRuleThrottle.
    CheckRules(q, h, m_iRuleNumber, &m_bRuleThrottle);
    if (visible) UsageBars();
    SendStatusPart(q, h, m);
}

void CDlgPrograms::UsageBars() {
    const int total = LastScanCpuTotal();
    int cores = theApp.m_pTemperature ? theApp.m_pTemperature->m_iCores : 1;
    if (cores < 1) cores = 1;
    // Example: a scan total of 300 over 4 cores sets the bar to 75. The core count is at least 1.
    m_barCpu.SetPos(total > 0 ? total / cores : 0);
    m_barGpu.SetPos(GpuUsage());
}

int CDlgPrograms::GpuUsage() {
    // Averages the NVAPI average and the ADL average over the sources present. Example: 80 and 40
    // give 60, and no source gives 0.
    int sum = 0, sources = 0;
    if (Cnvidia* nv = theApp.m_pNvidia; nv && nv->m_iPhysicalGpuCount > 0) {
        const int n = int(nv->m_iPhysicalGpuCount) < Cnvidia::kMaxPhysical ? int(nv->m_iPhysicalGpuCount)
                                                                          : Cnvidia::kMaxPhysical;
        int total = 0;
        for (int j = 0; j < n; ++j) {
            uint32_t usage[(nvapi::kUsageVersion & 0xFFFF) / 4] = {};  // 136 bytes
            // The version word must be set before the call. A failed read adds 0, but it is still
            // counted in the division by n.
            usage[0] = nvapi::kUsageVersion;
            if (nv->m_pGpuUsages && nv->m_pGpuUsages(nv->m_hPhysicalGpu[j], usage) == nvapi::kOk)
                total += int(usage[nvapi::kUsageWordPercent]);
        }
        sum += total / n;
        ++sources;
    }
    if (CAmdAdl* amd = theApp.m_pAmdAdl; amd && amd->m_iPositionCount > 0) {
        int total = 0;
        CString scratch;
        for (int i = 0; i < amd->m_iPositionCount; ++i) total += amd->ReadGpuUsage(i, scratch);
        sum += total / amd->m_iPositionCount;
        ++sources;
    }
    return sources ? sum / sources : 0;
}

void CDlgPrograms::SendStatusPart(int hottestCpu, int hottestGpu, int gpuAverage) {
    // Three ticks are skipped and the fourth sends, so with 500 ms ticks a status goes out every
    // two seconds.
    if (m_iStatusTicks < 3) {
        ++m_iStatusTicks;
        return;
    }
    CString version;
    version.LoadString(IDS_VERSION);
    const int nv = theApp.m_pNvidia ? int(theApp.m_pNvidia->m_iPhysicalGpuCount) : 0;
    const int na = theApp.m_pAmdAdl ? theApp.m_pAmdAdl->m_iPositionCount : 0;
    CStringA status;
    // Tags: program version, automatic activation, hottest CPU and GPU readings, NVAPI and ADL GPU
    // counts, then the CPU and GPU percentages.
    status.Format("<PV %s><AC %d><TC %d><TG %d><NV %d><NA %d><DC %d><DG %d>", CStringA(version).GetString(),
                  int(m_bAutoActive), hottestCpu, hottestGpu, nv, na, theApp.m_iCpuPercentage.load(), gpuAverage);
    ThrottleWindows().PreferenceProgramsStatus(status);
    // While the driver regulates, it also gets the percentages together with the Active state.
    if (theApp.m_bDriverRegulates) theApp.SendDriverPercentages(IsActiveChecked());
    m_iStatusTicks = 0;
}

void CDlgPrograms::ShowGpuControls(bool show) {
    for (int id : {IDC_PROGRAMS_GPU, IDC_PROGRAMS_SET_GPU, IDC_PROGRAMS_RUNNING_GPU, IDC_PROGRAMS_RUNNING_GPU_LABEL,
                   IDC_PROGRAMS_SET_GPU_LABEL, IDC_PROGRAMS_GPU_LABEL})
        ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
}

// ---- target lists ----

void CDlgPrograms::RebuildTargets() {
    CString text;
    // A rule throttle takes precedence over BOINC and the program list. Each path logs its text
    // only when it changed.
    if (m_bRuleThrottle) {
        BuildRuleTargets(text);
        SetDlgItemText(IDC_PROGRAMS_TASK_TEXT, text);
        if (text != m_strTaskText) {
            ThrottleLog(text, true);
            m_strTaskText = text;
        }
        return;
    }
    if (theApp.m_pDlgBoinc && theApp.m_pDlgBoinc->m_bRpcMode) {
        // Requests are posted only while none is pending. OnRpcResults and OnRpcThreadEnded clear
        // the flag.
        if (!m_bRpcPending && theApp.m_pThreadRpc) {
            theApp.m_pThreadRpc->PostThreadMessage(UWM_RPC_RESULTS, WPARAM(m_hWnd), 0);
            theApp.m_pThreadRpc->PostThreadMessage(UWM_RPC_DEVICE_POS, WPARAM(m_hWnd), LPARAM(theApp.m_iBoincBusSlots));
            m_bRpcPending = 1;
        }
        // While connected, the task list replaces the text view, the program panel is hidden, and
        // no application targets are built.
        if (theApp.m_bRpcConnected) {
            if (ThrottleDebugLogging()) ThrottleLog(L"Boinc RPC Active\r\n", true);
            ::ShowWindow(GetDlgItem(IDC_PROGRAMS_TASK_TEXT), SW_HIDE);
            m_listTasks.ShowWindow(SW_SHOW);
            CheckDlgButton(IDC_PROGRAMS_EXPERT, BST_UNCHECKED);
            ShowExpertPanel(false);
            ::ShowWindow(GetDlgItem(IDC_PROGRAMS_EXPERT), SW_HIDE);
            return;
        }
    } else {
        // RPC mode is off, so any earlier connection no longer counts.
        theApp.m_bRpcConnected = false;
    }
    // Reached also in RPC mode before a connection exists, so the program list still supplies
    // targets meanwhile.
    if (ThrottleDebugLogging()) ThrottleLog(L"Boinc RPC NOT Active\r\n", true);
    BuildApplicationTargets(text);
    SetDlgItemText(IDC_PROGRAMS_TASK_TEXT, text);
    if (text != m_strTaskText) {
        ThrottleLog(text, true);
        m_strTaskText = text;
    }
    ::ShowWindow(GetDlgItem(IDC_PROGRAMS_TASK_TEXT), SW_SHOW);
    m_listTasks.ShowWindow(SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_PROGRAMS_EXPERT), SW_SHOW);
}

// 0 before the window exists.
int CDlgPrograms::ProgramCount() { return m_listPrograms.m_hWnd ? m_listPrograms.GetCount() : 0; }

CString CDlgPrograms::ProgramName(int i) {
    CString s;
    m_listPrograms.GetText(i, s);
    return s;
}

bool CDlgPrograms::GpuPresent() { return ThrottleGpuPresent(); }

bool CDlgPrograms::IsActiveChecked() {
    return m_hWnd && IsDlgButtonChecked(IDC_PROGRAMS_ACTIVE) == BST_CHECKED;
}

void CDlgPrograms::SetActiveChecked(bool checked) {
    if (m_hWnd) CheckDlgButton(IDC_PROGRAMS_ACTIVE, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgPrograms::RescanBoinc() {
    if (theApp.m_pBoinc) theApp.m_pBoinc->Scan(true);
}

CProcessList* CDlgPrograms::LastScan() { return LastProcessScan(); }

// ---- fields ----

void CDlgPrograms::OnAutoActive() {
    // The Active box follows automatic activation. m_bAutoActive changes only after the rebuild.
    const UINT c = IsDlgButtonChecked(IDC_PROGRAMS_AUTO_ACTIVE);
    CheckDlgButton(IDC_PROGRAMS_ACTIVE, c);
    RebuildTargets();
    theApp.WriteProfileInt(kSection, L"autoactive", int(c));
    m_bAutoActive = c == BST_CHECKED;
}

void CDlgPrograms::OnCpuTargetChange() {
    const CString text = GetDlgItemText(IDC_PROGRAMS_SET_CORE);
    // The field text is stored as typed, and the parsed value becomes the CPU target.
    if (!m_bKeepStoredText) theApp.WriteProfileString(kSection, L"temperature", text);
    m_iCpuTarget = ParseTargetField(text);
}

void CDlgPrograms::OnGpuTargetChange() {
    CString rewritten;
    m_iGpuTargetCount = ParseTemperatureList(m_iGpuTarget, GetDlgItemText(IDC_PROGRAMS_SET_GPU), rewritten);
    // The normalised text from the parser is stored, not the text as typed.
    if (!m_bKeepStoredText) theApp.WriteProfileString(kSection, L"temperature_gpu", rewritten);
}

void CDlgPrograms::OnDutyMaxChange() {
    const CString text = GetDlgItemText(IDC_PROGRAMS_MAX_CPU);
    // The value goes to theApp as well, where OnTimer reads it for ControlTick.
    m_iDutyMax = theApp.m_iCpuPercentageMax = ParseDutyField(text);
    if (!m_bKeepStoredText) theApp.WriteProfileString(kSection, L"dutymax", text);
}

void CDlgPrograms::OnDutyMinChange() {
    const CString text = GetDlgItemText(IDC_PROGRAMS_MIN_CPU);
    m_iDutyMin = theApp.m_iCpuPercentageMin = ParseDutyField(text);
    if (!m_bKeepStoredText) theApp.WriteProfileString(kSection, L"dutymin", text);
}

void CDlgPrograms::ConvertTargetsUnit(bool toFahrenheit) {
    // Fahrenheit() must still give the unit the field is in. Example: 140 in Fahrenheit with
    // toFahrenheit false becomes 60.
    int t = ParseTargetField(GetDlgItemText(IDC_PROGRAMS_SET_CORE));
    if (Fahrenheit()) t = FahrenheitToCelsius(t);
    if (toFahrenheit) {
        t = CelsiusToFahrenheit(t);
        for (int& g : m_iGpuTarget) g = CelsiusToFahrenheit(g);
    } else {
        for (int& g : m_iGpuTarget) g = FahrenheitToCelsius(g);
    }
    m_iCpuTarget = t;
    CString s;
    s.Format(L"%d", t);
    SetDlgItemText(IDC_PROGRAMS_SET_CORE, s);
    // Keep the converted entries past the count too: the change handler reparses only the count.
    int saved[8];
    for (int i = 0; i < 8; ++i) saved[i] = m_iGpuTarget[i];
    // The new text fires OnGpuTargetChange, which reparses the list and writes it to the profile.
    SetDlgItemText(IDC_PROGRAMS_SET_GPU, JoinTemperatureList(m_iGpuTarget, m_iGpuTargetCount));
    for (int i = m_iGpuTargetCount; i < 8; ++i) m_iGpuTarget[i] = saved[i];
}

// ---- program list ----

void CDlgPrograms::OnAddProgram() {
    // The same limit of 20 as the profile keys.
    if (m_listPrograms.GetCount() >= kMaxPrograms) {
        AfxMessageBox(TranslatedText(TEXT_DLG_PROGRAMS_TEXT_LIST_MAX));
        return;
    }
    CString name = GetDlgItemText(IDC_PROGRAMS_NAME);
    name.Trim();
    if (name.IsEmpty()) return;
    // LB_FINDSTRING with -1 searches the whole list for an entry that begins with the name,
    // ignoring case. Such an entry counts as already present.
    if (m_listPrograms.SendMessage(LB_FINDSTRING, WPARAM(-1), LPARAM(name.GetString())) == LB_ERR)
        m_listPrograms.AddString(name);
    SetDlgItemText(IDC_PROGRAMS_NAME, L"");
    SaveProcessList();
}

void CDlgPrograms::OnRemoveProgram() {
    const int sel = m_listPrograms.GetCurSel();
    if (sel != LB_ERR) {
        CString text;
        m_listPrograms.GetText(sel, text);
        m_listPrograms.DeleteString(sel);
        // The removed name goes back to the edit field.
        SetDlgItemText(IDC_PROGRAMS_NAME, text);
    }
    SaveProcessList();
}

void CDlgPrograms::SaveProcessList() {
    // All 20 keys are written, empty ones included, so a removed name leaves no stale key.
    for (int i = 0; i < kMaxPrograms; ++i) {
        CString item;
        if (i < m_listPrograms.GetCount()) m_listPrograms.GetText(i, item);
        theApp.WriteProfileString(kSection, Key(L"process-", i), item);
    }
}

void CDlgPrograms::LoadProcessList() {
    for (int i = 0; i < kMaxPrograms; ++i) {
        const CString item = FieldText(Key(L"process-", i), L"", kProgramNameChars);
        // Empty keys are skipped, and the stored order is kept.
        if (!item.IsEmpty()) m_listPrograms.AddString(item);
    }
}

void CDlgPrograms::OnListProcesses() {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    CString text;
    // The details checkbox chooses the thread-level listing; otherwise the list has one line per
    // process from a snapshot.
    if (IsDlgButtonChecked(IDC_PROGRAMS_DETAILS) == BST_CHECKED) {
        CThreadControl().ListProcesses(text);
    } else {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32W pe;
            pe.dwSize = sizeof pe;
            for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
                text.AppendFormat(L"PID %d - %s - Threads: %d\r\n", int(pe.th32ProcessID), pe.szExeFile,
                                  int(pe.cntThreads));
            CloseHandle(snap);
        }
    }
    SetDlgItemText(IDC_PROGRAMS_TASK_TEXT, text);
    SetCursor(old);
}

// ---- panel, layout, columns ----

void CDlgPrograms::ShowExpertPanel(bool show) {
    for (int id : {IDC_PROGRAMS_GROUP_PROGRAMS, IDC_PROGRAMS_LIST, IDC_PROGRAMS_DETAILS, IDC_PROGRAMS_NAME,
                   IDC_PROGRAMS_ADD, IDC_PROGRAMS_REMOVE, IDC_PROGRAMS_PROGRAM_LIST})
        ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
    // Returns the text view to its template place. The program-list controls take back their own
    // space.
    if (show) {
        // The text view goes back to the place the template gives it.
        if (HWND text = GetDlgItem(IDC_PROGRAMS_TASK_TEXT))
            ::MoveWindow(text, m_rcTaskText.left, m_rcTaskText.top, m_rcTaskText.right - m_rcTaskText.left,
                         m_rcTaskText.bottom - m_rcTaskText.top, TRUE);
        Invalidate();
        return;
    }
    WINDOWPLACEMENT wp = {};
    GetWindowPlacement(&wp);
    // With the panel hidden, the task area fills the page up to its normal-position right and
    // bottom edges.
    LayoutTaskArea(wp.rcNormalPosition.right, wp.rcNormalPosition.bottom);
}

void CDlgPrograms::OnExpert() { ShowExpertPanel(IsDlgButtonChecked(IDC_PROGRAMS_EXPERT) == BST_CHECKED); }

void CDlgPrograms::OnDestroy() {
    // Raised before the base class destroys the window.
    theApp.m_bExitThreads = true;
    CPropertyPage::OnDestroy();
}

void CDlgPrograms::OnSize(UINT type, int cx, int cy) {
    CPropertyPage::OnSize(type, cx, cy);
    // With the program-list panel shown the controls keep the places it leaves them.
    if (IsDlgButtonChecked(IDC_PROGRAMS_EXPERT) != BST_CHECKED) LayoutTaskArea(cx, cy);
}

void CDlgPrograms::LayoutTaskArea(int width, int height) {
    if (!m_listTasks.m_hWnd) return;
    // -1 marks a place not yet taken: the left and top come once from the list's first placement.
    if (m_iTaskLeft == -1) {
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof wp;
        ::GetWindowPlacement(m_listTasks.m_hWnd, &wp);
        m_iTaskLeft = wp.rcNormalPosition.left;
        m_iTaskTop = wp.rcNormalPosition.top;
    }
    // The page grows with the main window, whose tab strip lies above it: the bottom of
    // the first tab plus 10 pixels.
    int tabHeight = 0;
    CPropertySheet* sheet = GetSheet();
    CTabCtrl* tabs = sheet ? sheet->GetTabControl() : nullptr;
    RECT tab;
    if (tabs && tabs->GetItemRect(0, &tab)) tabHeight = tab.bottom + 10;
    // Example: a width of 600 with a left of 10 gives a width of 585.
    const int w = width - m_iTaskLeft - 5;
    const int h = height - m_iTaskTop - 5 - tabHeight;
    // Both views share one rectangle, and only the one shown is visible.
    m_listTasks.MoveWindow(m_iTaskLeft, m_iTaskTop, w, h, FALSE);
    if (HWND text = GetDlgItem(IDC_PROGRAMS_TASK_TEXT)) ::MoveWindow(text, m_iTaskLeft, m_iTaskTop, w, h, FALSE);
    // The next tick redraws the page once.
    m_bRedraw = 1;
}

void CDlgPrograms::InitColumns() {
    const wchar_t* headers[kColumns] = {L"",
                                        TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_CPU),
                                        TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_GPU),
                                        L"%",
                                        L"PID",
                                        L"T",
                                        L"Slot",
                                        TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_PROJECT),
                                        TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_TASK)};
    const int align[kColumns] = {LVCFMT_LEFT,   LVCFMT_CENTER, LVCFMT_RIGHT, LVCFMT_CENTER, LVCFMT_CENTER,
                                 LVCFMT_CENTER, LVCFMT_CENTER, LVCFMT_LEFT,  LVCFMT_LEFT};
    int order[kColumns];
    for (int i = 0; i < kColumns; ++i) {
        // A missing order key gives the column its own index.
        order[i] = theApp.GetProfileInt(kColumnSection, Key(L"program_column_order_", i), i);
        int w = theApp.GetProfileInt(kColumnSection, Key(L"program_column_", i), kDefaultWidth[i]);
        if (w < 30) w = 30;
        m_iColumnWidth[i] = w;
        m_listTasks.InsertColumn(i, headers[i], align[i], w);
    }
    // A damaged stored order (not a permutation of 0-8) would scramble the header.
    bool seen[kColumns] = {};
    bool valid = true;
    for (int i = 0; i < kColumns; ++i) {
        if (order[i] < 0 || order[i] >= kColumns || seen[order[i]]) valid = false;
        else seen[order[i]] = true;
    }
    // An invalid stored order leaves the columns in insertion order.
    if (valid) m_listTasks.SetColumnOrderArray(kColumns, order);
}

void CDlgPrograms::StoreColumnWidths() {
    const int n = m_listTasks.GetColumnCount();
    for (int i = 0; i < n && i < kColumns; ++i) {
        // Updating m_iColumnWidth too keeps OnTimer from seeing a difference again on the next
        // tick.
        m_iColumnWidth[i] = m_listTasks.GetColumnWidth(i);
        theApp.WriteProfileInt(kColumnSection, Key(L"program_column_", i), m_iColumnWidth[i]);
    }
}

void CDlgPrograms::StoreColumnOrder() {
    int order[kColumns];
    if (!m_listTasks.GetColumnOrderArray(order, kColumns)) return;
    // Nothing is saved when the order cannot be read.
    for (int i = 0; i < kColumns; ++i) theApp.WriteProfileInt(kColumnSection, Key(L"program_column_order_", i), order[i]);
}

void CDlgPrograms::OnColumnDragged(NMHDR*, LRESULT* result) {
    // Returning 0 lets the header finish the drag. The order is read on a later tick, after the
    // header has applied it.
    m_bColumnsMoved = 1;
    *result = 0;
}

// ---- remote settings ----

LRESULT CDlgPrograms::OnRemoteSettings(WPARAM wParam, LPARAM) {
    const auto* request = reinterpret_cast<const CStringA*>(wParam);
    // wParam carries a pointer to the request text; a null pointer is ignored.
    if (!request) return 0;
    const RemoteSettings r = ParseRemoteSettings(*request);
    // A missing AA tag reads as -1 and so switches automatic activation off.
    CheckDlgButton(IDC_PROGRAMS_AUTO_ACTIVE, r.autoActive == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_bAutoActive = r.autoActive == 1;
    // OnAutoActive reads the checkbox just set, rebuilds the targets and stores the choice.
    OnAutoActive();
    // Targets arrive in whole degrees Celsius; the fields show the display unit.
    auto displayText = [](int celsius) {
        CString t;
        // Example: 60 °C shows as 60 × 9 / 5 + 32 + 0.5 = 140.5, cut to 140.
        t.Format(L"%d", Fahrenheit() ? int(celsius * 9.0 / 5.0 + 32.0 + 0.5) : celsius);
        return t;
    };
    // Targets outside 1 to 199 are ignored. The field text fires the change handler, which
    // reparses it and writes the profile.
    if (r.cpuTarget >= 1 && r.cpuTarget <= 199) {
        m_iCpuTarget = r.cpuTarget;
        SetDlgItemText(IDC_PROGRAMS_SET_CORE, displayText(r.cpuTarget));
    }
    if (r.gpuTarget >= 1 && r.gpuTarget <= 199) {
        // Only the first GPU target is replaced, and the field then holds that single value.
        m_iGpuTarget[0] = r.gpuTarget;
        SetDlgItemText(IDC_PROGRAMS_SET_GPU, displayText(r.gpuTarget));
    }
    CString t;
    // Duty values below 0 mean absent. The field text also updates theApp through the change
    // handlers.
    if (r.dutyMax >= 0) {
        m_iDutyMax = r.dutyMax;
        t.Format(L"%d", r.dutyMax);
        SetDlgItemText(IDC_PROGRAMS_MAX_CPU, t);
    }
    if (r.dutyMin >= 0) {
        m_iDutyMin = r.dutyMin;
        t.Format(L"%d", r.dutyMin);
        SetDlgItemText(IDC_PROGRAMS_MIN_CPU, t);
    }
    return 0;
}

// ---- BOINC worker answers ----

CString CDlgPrograms::FormatTaskRow(const RpcTask& task, int row, COLORREF colour, const CString& status) {
    CString cells[9];
    boincresults::TaskCells(task, status, cells);
    m_listTasks.InsertItem(row, L"");
    for (int i = 0; i < kColumns; ++i) m_listTasks.SetItemText(row, i, cells[i]);
    // The item data holds the row colour.
    m_listTasks.SetItemData(row, DWORD_PTR(colour));
    return boincresults::TaskLine(cells);
}

void CDlgPrograms::FormatChildRow(const RpcTask& child, int row) {
    CString cells[9];
    boincresults::ChildCells(child, cells);
    m_listTasks.InsertItem(row, L"");
    // A child row fills only the first six columns.
    for (int i = 0; i < 6; ++i) m_listTasks.SetItemText(row, i, cells[i]);
    m_listTasks.SetItemData(row, DWORD_PTR(boincresults::kChildColour));
}

LRESULT CDlgPrograms::OnRpcResults(WPARAM wParam, LPARAM) {
    const CRpcData* r = reinterpret_cast<const CRpcData*>(wParam);
    // Both target lists are emptied on every answer, so a failed answer leaves no targets.
    m_pCpuTargets->Reset();
    m_pGpuTargets->Reset();
    if (!r) {
        m_bRpcPending = 0;
        theApp.m_bRpcConnected = false;
        return 0;
    }
    if (r->m_iStatus != 0) {
        m_bRpcPending = 0;
        if (theApp.m_bRpcConnected) ThrottleLog(L"No longer connected with BOINC client\r\n", true);
        theApp.m_bRpcConnected = false;
        return 0;
    }
    if (!theApp.m_bRpcConnected) {
        theApp.m_bRpcConnected = true;
        // The first good answer after a disconnection sets the rebuild counter to 1000 and is
        // logged once.
        theApp.m_iRebuildCounter = 1000;
        m_bRpcPending = 0;
        ThrottleLog(L"Connected with BOINC client\r\n", true);
    }
    const int n = int(r->m_tasks.size());
    if (ThrottleDebugLogging()) {
        CString line;
        line.Format(L"Tasks, status: %d, size: %d\r\n", int(r->m_iStatus), n);
        ThrottleLog(line, true);
    }
    // The sum returned by FillTargets lets a change in the task set be noticed below.
    const int sum = boincresults::FillTargets(*r, *m_pCpuTargets, *m_pGpuTargets);

    // The list view and the task text, from scratch.
    CString text = TranslatedText(TEXT_DIALOG_BOINC_CONNECT);
    text += L"\r\n\r\n";
    if (m_listTasks.m_hWnd) m_listTasks.DeleteAllItems();
    int row = 0;
    for (const RpcTask* t : r->m_tasks) {
        if (!t) continue;
        const boincresults::RowLook look = boincresults::TaskLook(*t);
        // Without the list view, task lines are built from the cells alone and no rows are
        // inserted.
        if (m_listTasks.m_hWnd) {
            text += FormatTaskRow(*t, row++, look.colour, look.status) + L"\r\n";
            for (const RpcTask* c : t->m_children)
                if (c) FormatChildRow(*c, row++);
        } else {
            CString cells[9];
            boincresults::TaskCells(*t, look.status, cells);
            text += boincresults::TaskLine(cells) + L"\r\n";
        }
    }
    if (text != m_strTaskText) m_strTaskText = text;

    if (sum != m_iTaskPidSum) {
        m_iTaskPidSum = sum;
        // The task count is logged only when the sum changed and the count differs.
        if (n != m_iTaskCount) {
            m_iTaskCount = n;
            CString line;
            line.Format(TranslatedText(TEXT_DLG_PROGRAMS_TEXT_MATCHING), n);
            ThrottleLog(line, true);
        }
    }
    const bool active = IsActiveChecked();
    const bool unknown = AssignGpuIndexes(m_pGpuTargets);
    // Per-device GPU regulation needs a connection, a known index for every GPU target and GPU
    // positions that were set.
    theApp.m_bGpuPerDevice = theApp.m_bRpcConnected && !unknown && theApp.m_bGpuPositions;
    HandOverTargets(active);
    // Clearing the flag lets RebuildTargets post the next request.
    m_bRpcPending = 0;
    return 0;
}

LRESULT CDlgPrograms::OnRpcDevicePos(WPARAM count, LPARAM) {
    int32_t slots[8];
    for (int i = 0; i < 8; ++i) slots[i] = theApp.m_iBoincBusSlots[i];
    CString text;
    text.Format(L"Gpu's found: %d, bus slots used by BOINC: ", int(count));
    for (int i = 0; i < 8; ++i) text.AppendFormat(L"%d ", int(slots[i]));
    const Cnvidia* nv = theApp.m_pNvidia;
    int positions[8];
    // Bus slots count only when NVAPI is present with at least one logical GPU.
    const bool gpusFound = nv && nv->m_bNvapiPresent && nv->m_iLogicalGpuCount > 0;
    boincresults::DevicePositions(slots, gpusFound, nv ? nv->m_iBusSlot : nullptr, Cnvidia::kBusSlots, positions);
    text += L"\r\n";
    // Positions matter only with more than one GPU. Positions already in force are kept, and
    // otherwise the computed ones are applied, with their success recorded.
    if (int(count) > 1) {
        if (theApp.m_bGpuPositions) {
            text += L"Warning: BOINC bus slots not used. Using user defined positions.\r\n";
        } else {
            text += L"Kelvane is using GPU device position: ";
            for (int p : positions) text.AppendFormat(L"%d ", p);
            theApp.m_bGpuPositions = theApp.m_pGpu && theApp.m_pGpu->SetPositions(GpuPositions::From(positions));
        }
    }
    text += L"\r\n\r\n";
    // The message is logged only while debug logging is on.
    if (ThrottleDebugLogging()) ThrottleLog(text, false);
    return 0;
}

LRESULT CDlgPrograms::OnRpcVersion(WPARAM version, LPARAM) {
    const int v = int(version);
    CString line;
    if (v == GRIDWIRE_VERSION) {
        if (ThrottleDebugLogging()) {
            line.Format(L"Gridwire.dll version found: %x.\r\n", GRIDWIRE_VERSION);
            ThrottleLog(line, true);
        }
        CXml* settings = theApp.m_pSettings;
        // The exclude list is logged only when the settings ask for it.
        if (theApp.m_pThreadRpc && settings && settings->m_bExcludeDebug) {
            CString list;
            for (int i = 0; i < CXml::kMaxExcludeProjects && settings->m_pszExcludeProject[i] &&
                            settings->m_pszExcludeProject[i][0];
                 ++i)
                list += boincresults::FromLibrary(settings->m_pszExcludeProject[i]) + L"\r\n";
            ThrottleLog(list.IsEmpty() ? CString(L"No Exclude projects found") : L"\r\nExclude projects:\r\n" + list,
                        true);
        }
        if (theApp.m_pThreadRpc)
            theApp.m_pThreadRpc->PostThreadMessage(UWM_RPC_EXCLUDE, WPARAM(m_hWnd),
                                                   LPARAM(settings ? settings->m_pszExcludeProject : nullptr));
        return 0;
    }
    // A version of 0 means the library was not found.
    if (v == 0) line = L"ERROR: Gridwire.dll not found.\r\n";
    else line.Format(L"ERROR: Gridwire.dll incorrect version. Needed: %x, Found: %x.\r\n", GRIDWIRE_VERSION, v);
    ThrottleLog(line, true);
    if (theApp.m_pThreadRpc) {
        // Any other version stops the worker and ends the connection.
        theApp.m_pThreadRpc->PostThreadMessage(UWM_THREAD_QUIT, WPARAM(m_hWnd), 0);
        theApp.m_bRpcConnected = false;
    }
    return 0;
}

LRESULT CDlgPrograms::OnRpcThreadEnded(WPARAM, LPARAM) {
    m_bRpcPending = 0;
    theApp.m_bRpcConnected = false;
    // Cleared so that no further requests are posted to the thread that ended.
    theApp.m_pThreadRpc = nullptr;
    ThrottleLog(L"ERROR: Gridwirl.dll shutting down.\r\n", true);
    return 0;
}
