/*
 * Handles the Expert property page, which writes each setting to the profile and to the
 * application object as soon as its control changes. OnInitDialog fills the controls from the
 * profile and the sensing objects, applying the GPU regulator and no-auto-rebuild settings once
 * more on the way. The command handlers check typed numbers with ReadNumber and the page's ranges,
 * and report bad input through the m_pfnMessageBox seam. The history-day settings request a
 * restart on this page; recalibration writes its calibration keys and requests a plain restart.
 */
#include "ui/DlgExpert.h"

#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/CpuId.h"
#include "sensing/DlgPci.h"
#include "sensing/Processor.h"
#include "sensing/Temperature.h"
#include "ui/DlgMain.h"

namespace {

const wchar_t kSettings[] = L"settings";
const wchar_t kCorrection[] = L"correction";
const wchar_t kGraphic[] = L"graphic";

}  // namespace

BEGIN_MESSAGE_MAP(CDlgExpert, CPropertyPage)
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_EXPERT_SET_TJMAX, &CDlgExpert::OnSetTjMax)
    ON_BN_CLICKED(IDC_EXPERT_DEFAULT_TJMAX, &CDlgExpert::OnDefaultTjMax)
    ON_BN_CLICKED(IDC_EXPERT_PCI, &CDlgExpert::OnPciScan)
    ON_BN_CLICKED(IDC_EXPERT_NO_AUTO_REBUILD, &CDlgExpert::OnNoAutoRebuild)
    ON_BN_CLICKED(IDC_EXPERT_GPU_DESKTOP, &CDlgExpert::OnGpuDesktop)
    ON_BN_CLICKED(IDC_EXPERT_GPU_NORMAL, &CDlgExpert::OnGpuNormal)
    ON_BN_CLICKED(IDC_EXPERT_GPU_LAPTOP, &CDlgExpert::OnGpuLaptop)
    ON_EN_CHANGE(IDC_EXPERT_REBUILD, &CDlgExpert::OnRebuildChanged)
    ON_BN_CLICKED(IDC_EXPERT_RECALIBRATE, &CDlgExpert::OnRecalibrate)
    ON_EN_CHANGE(IDC_EXPERT_OFFSET, &CDlgExpert::OnOffsetChanged)
    ON_CBN_SELCHANGE(IDC_EXPERT_DAYS, &CDlgExpert::OnGraphicDays)
    ON_BN_CLICKED(IDC_EXPERT_DAYS_DISK, &CDlgExpert::OnGraphicDaysDisk)
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

CDlgExpert::CDlgExpert()
    : CPropertyPage(IDD, TranslatedCaption(TEXT_DIALOG_EXPERT_TITLE)), m_pfnMessageBox(&AfxMessageBox) {}

CDlgExpert::~CDlgExpert() { theApp.m_bExitThreads = true; }

void CDlgExpert::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_EXPERT_TJMAX, m_editTjMax);
    DDX_Control(dx, IDC_EXPERT_TJMAX_ENTRY, m_editTjMaxEntry);
    DDX_Control(dx, IDC_EXPERT_OFFSET, m_editOffset);
    DDX_Control(dx, IDC_EXPERT_REBUILD, m_editRebuild);
    DDX_Control(dx, IDC_EXPERT_GPU_DESKTOP, m_radioDesktop);
    DDX_Control(dx, IDC_EXPERT_GPU_NORMAL, m_radioNormal);
    DDX_Control(dx, IDC_EXPERT_GPU_LAPTOP, m_radioLaptop);
    DDX_Control(dx, IDC_EXPERT_NO_AUTO_REBUILD, m_checkNoAutoRebuild);
    DDX_Control(dx, IDC_EXPERT_DAYS, m_comboDays);
    DDX_Control(dx, IDC_EXPERT_DAYS_DISK, m_checkDaysDisk);
}

// Only the first three characters are parsed: "105 °C" gives 105, "1234" gives 123, "-5" gives -5,
// and text without a leading number gives 0.
int CDlgExpert::ReadNumber(const CString& text) { return _wtoi(text.Left(3)); }

void CDlgExpert::ShowDegrees(int id, int value) {
    CString text;
    text.Format(L"%d \u00B0C", value);
    SetDlgItemText(id, text);
}

// For example, a stored INT_MIN fails the first test but passes the second, while a missing key
// fails both.
bool CDlgExpert::OffsetKeyExists() const {
    // A value that no default can produce tells a missing key.
    return theApp.GetProfileInt(kCorrection, L"temperature_offset", INT_MIN) != INT_MIN ||
           theApp.GetProfileInt(kCorrection, L"temperature_offset", INT_MAX) != INT_MAX;
}

BOOL CDlgExpert::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    static const struct {
        int id;
        int position;
    } kCaptions[] = {
        {IDC_EXPERT_TJMAX_LABEL, TEXT_DIALOG_EXPERT_TJUNCTION},
        {IDC_EXPERT_SET_TJMAX, TEXT_DIALOG_EXPERT_SET_TJUNCTION},
        {IDC_EXPERT_DEFAULT_TJMAX, TEXT_DIALOG_EXPERT_TJUCTION_DEFAULT},
        {IDC_EXPERT_RECALIBRATE, TEXT_DIALOG_EXPERT_RECALIBRATE},
        {IDC_EXPERT_PCI, TEXT_DIALOG_EXPERT_PCI_SCAN},
        {IDC_EXPERT_OFFSET_LABEL, TEXT_DIALOG_EXPERT_OFFSET},
        {IDC_EXPERT_GPU_GROUP, TEXT_DIALOG_EXPERT_GPU_THROTTLE},
        {IDC_EXPERT_GPU_DESKTOP, TEXT_DIALOG_EXPERT_DESKTOP},
        {IDC_EXPERT_GPU_NORMAL, TEXT_DIALOG_EXPERT_NORMAL},
        {IDC_EXPERT_GPU_LAPTOP, TEXT_DIALOG_EXPERT_LAPTOP},
        {IDC_EXPERT_REBUILD_LABEL, TEXT_DIALOG_EXPERT_REBUILD},
        {IDC_EXPERT_NO_AUTO_REBUILD, TEXT_DIALOG_EXPERT_AUTO_REBUILD},
        {IDC_EXPERT_DAYS_LABEL, TEXT_DIALOG_EXPERT_GRAPHIC_DAYS},
        {IDC_EXPERT_DAYS_DISK, TEXT_DIALOG_EXPERT_GRAPHIC_DAYS_DISK},
    };
    // A null caption leaves the template's text.
    for (const auto& c : kCaptions)
        if (const wchar_t* text = TranslatedCaption(c.position)) SetDlgItemText(c.id, text);

    CTemperature* t = theApp.m_pTemperature;
    // Shows 0 when no temperature store exists.
    ShowDegrees(IDC_EXPERT_TJMAX, t ? t->m_iTjMax : 0);

    m_iTemperatureOffset = theApp.GetProfileInt(kCorrection, L"temperature_offset", 0);
    // A zero or negative offset leaves the field as the template has it.
    if (m_iTemperatureOffset >= 1) ShowDegrees(IDC_EXPERT_OFFSET, m_iTemperatureOffset);

    const int noAuto = theApp.GetProfileInt(kSettings, L"noautobuild", 0);
    // OnNoAutoRebuild then copies the check into the application and writes the key back.
    m_checkNoAutoRebuild.SetCheck(noAuto ? BST_CHECKED : BST_UNCHECKED);
    OnNoAutoRebuild();

    // A missing key means Normal; SetGain copies the chosen gain into the application and rewrites
    // the key.
    switch (theApp.GetProfileInt(kSettings, L"gpuregulator", 2)) {
    case 1: OnGpuDesktop(); break;
    case 2: OnGpuNormal(); break;
    case 3: OnGpuLaptop(); break;
    default: break;  // no radio; the gain stays as it is
    }

    CString rebuild;
    rebuild.Format(L"%d", theApp.GetProfileInt(kSettings, L"rebuildinterval", kRebuildDefault));
    m_editRebuild.SetWindowText(rebuild);

    // Newer AMD processors read about 15 degrees high until the user sets an offset.
    const CcpuID* id = theApp.m_pCpuId;
    // Because the key is written here, this default applies only while the profile has no offset
    // key.
    if (m_iTemperatureOffset == 0 && id && id->m_iVendor == 2 && id->m_iFamily > 20 && !OffsetKeyExists()) {
        m_iTemperatureOffset = 15;
        ShowDegrees(IDC_EXPERT_OFFSET, 15);
        theApp.WriteProfileInt(kCorrection, L"temperature_offset", 15);
    }

    // The items are "1" to "7", so row r stands for r + 1 days.
    for (int d = 1; d <= 7; ++d) {
        wchar_t item[2] = {wchar_t(L'0' + d), 0};
        m_comboDays.AddString(item);
    }
    m_comboDays.SetCurSel(theApp.m_iGraphicDayBuffer - 1);
    m_checkDaysDisk.SetCheck(theApp.m_bGraphicDayBufferDisk ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDlgExpert::OnDestroy() {
    theApp.m_bExitThreads = true;
    Default();
}

void CDlgExpert::OnSetTjMax() {
    const CString typed = m_editTjMaxEntry.GetWindowText();
    const int value = ReadNumber(typed);
    // For example, "95" is accepted, while "130" or "abc" (read as 0) raise the box and change
    // nothing.
    if (value < kTjMin || value > kTjMax) {
        m_pfnMessageBox(TranslatedText(TEXT_DLG_EXPERT_TEXT_TJ), MB_OK);
        return;
    }
    // The edit shows the typed text, not the parsed number.
    m_editTjMax.SetWindowText(typed + L" \u00B0C");
    if (CTemperature* t = theApp.m_pTemperature) {
        t->m_iTjMax = value;
        t->m_bTjMaxOverride = true;
    }
    // OnDefaultTjMax writes -1 to this same key instead.
    theApp.WriteProfileInt(kSettings, L"tjunctionoverride", value);
}

void CDlgExpert::OnDefaultTjMax() {
    CTemperature* t = theApp.m_pTemperature;
    int shown = t ? t->m_iTjMaxDriver : 0;
    // Fallback chain: the driver's value when positive, else the processor table value, else the
    // store's current value, else 0.
    if (shown <= 0) shown = theApp.m_pProcessor ? theApp.m_pProcessor->m_iTableTjMax : (t ? t->m_iTjMax : 0);
    ShowDegrees(IDC_EXPERT_TJMAX, shown);
    if (t) t->SetTjMax();
    theApp.WriteProfileInt(kSettings, L"tjunctionoverride", -1);
}

void CDlgExpert::OnPciScan() {
    if (theApp.m_pDlgPci && theApp.m_pDlgPci->m_hWnd) theApp.m_pDlgPci->ShowWindow(SW_SHOW);
}

void CDlgExpert::OnNoAutoRebuild() {
    const bool on = m_checkNoAutoRebuild.GetCheck() == BST_CHECKED;
    theApp.m_bNoAutoRebuild = on;
    theApp.WriteProfileInt(kSettings, L"noautobuild", on ? 1 : 0);
}

void CDlgExpert::SetGain(int setting) {
    // Settings 1 to 3 select 0.02, 0.05 or 0.1; for example, Laptop (3) gives 0.1. The callers
    // pass only these three values.
    static const double kGain[] = {0.02, 0.05, 0.1};
    m_radioDesktop.SetCheck(setting == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_radioNormal.SetCheck(setting == 2 ? BST_CHECKED : BST_UNCHECKED);
    m_radioLaptop.SetCheck(setting == 3 ? BST_CHECKED : BST_UNCHECKED);
    theApp.m_dGpuRegulatorGain = kGain[setting - 1];
    theApp.WriteProfileInt(kSettings, L"gpuregulator", setting);
}

void CDlgExpert::OnGpuDesktop() { SetGain(1); }
void CDlgExpert::OnGpuNormal() { SetGain(2); }
void CDlgExpert::OnGpuLaptop() { SetGain(3); }

void CDlgExpert::OnRebuildChanged() {
    int value = ReadNumber(m_editRebuild.GetWindowText());
    // The accepted range is 10 to 300; any other value is replaced by 60 after the box.
    if (value < kRebuildMin || value > kRebuildMax) {
        m_pfnMessageBox(TranslatedText(TEXT_DLG_EXPERT_TEXT_REBUILD), MB_OK);
        value = kRebuildDefault;
    }
    theApp.m_iRebuildInterval = value;
    theApp.WriteProfileInt(kSettings, L"rebuildinterval", value);
}

void CDlgExpert::OnOffsetChanged() {
    m_iTemperatureOffset = ReadNumber(m_editOffset.GetWindowText());
    // An empty field never creates the key, so the AMD default keeps working.
    if (m_iTemperatureOffset != 0 || OffsetKeyExists())
        theApp.WriteProfileInt(kCorrection, L"temperature_offset", m_iTemperatureOffset);
}

void CDlgExpert::RestartOnThisPage() { theApp.RequestRestart(7); }

void CDlgExpert::OnRecalibrate() {
    // The calibration keys and the reason text are stored before the restart is requested.
    theApp.WriteProfileInt(L"calibration", L"cores", -1);
    theApp.WriteProfileInt(L"calibration", L"core_delta", 1);
    theApp.m_strRecalibrateReason = "Callibration button";
    theApp.RequestRestart();
}

void CDlgExpert::OnGraphicDays() {
    // -1 means no selection and writes nothing; row 2 stores 3 days.
    const int row = m_comboDays.GetCurSel();
    if (row < 0) return;
    theApp.WriteProfileInt(kGraphic, L"graphic_day_buffer", row + 1);
    RestartOnThisPage();
}

void CDlgExpert::OnGraphicDaysDisk() {
    theApp.WriteProfileInt(kGraphic, L"graphic_day_buffer_disk", m_checkDaysDisk.GetCheck() == BST_CHECKED ? 1 : 0);
    RestartOnThisPage();
}
