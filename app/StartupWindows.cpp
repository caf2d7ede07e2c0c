/*
 * Builds the secondary dialogs, writes the start-up diagnostics to the Logging page, links to
 * BOINC and builds the main window with its pages. StartWindowsAndDiagnostics runs these steps in
 * a fixed order. It creates the hidden tool windows and runs the update reminder. A second
 * instance returns at that point. Otherwise CStartupDiagnostics reads the sensing objects on the
 * application object and writes their findings to the log. Then the BOINC finder runs, and
 * CreateMainWindow adds the pages that MainWindowPages selects. The helpers that decide something
 * are free functions, so they can be called on their own.
 */
#include "app/StartupWindows.h"

#include "core/DlgLogging.h"
#include "core/OsDescription.h"
#include "core/StartupLog.h"
#include "core/Translation.h"
#include "framework/App.h"
#include "res/resource.h"
#include "sensing/AmdAdl.h"
#include "sensing/CpuId.h"
#include "sensing/DlgExtern.h"
#include "sensing/DlgPci.h"
#include "sensing/DlgTemperature.h"
#include "sensing/Nvidia.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "throttle/Boinc.h"
#include "throttle/DlgBOINC.h"
#include "throttle/DlgGeneral.h"
#include "throttle/DlgMail.h"
#include "throttle/DlgPrograms.h"
#include "throttle/ThreadRpc.h"
#include "ui/AboutDlg.h"
#include "ui/DlgColor.h"
#include "ui/DlgColorFloater.h"
#include "ui/DlgExpert.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"
#include "ui/DlgUpdate.h"


namespace {

const DWORD kMainStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// Creates a modeless tool window from its template and hides it; the object is kept
// also when the template cannot be created (its users skip a missing window).
template <class T>
void CreateHidden(T* dialog, UINT templateId) {
    // The dialog has no parent. It is hidden only when Create succeeds, so a failed template
    // leaves an object with no window.
    if (dialog->Create(templateId, nullptr)) dialog->ShowWindow(SW_HIDE);
}

// Writes the diagnostics block of the log from the sensing objects already on the application
// object. It is built, run once and dropped. Each step returns early when its object is missing.
class CStartupDiagnostics {
public:
    // The Logging page is dereferenced here, so it must exist before construction;
    // StartWindowsAndDiagnostics creates it first.
    explicit CStartupDiagnostics(CZandrelCpuApp& app) : m_app(app), m_log(*app.m_pDlgLogging) {}

    void Run(const wchar_t* osText) {
        Program(osText);
        Language();
        Nvidia();
        Amd();
        ProcessorIdentity();
        ModelTables();
        // This must come before CoresAndGroups, which checks m_bUsable. When CPUID reports no
        // temperature support, the driver is marked unusable and the core and group report is
        // skipped.
        if (m_app.m_pCpuId && !m_app.m_pCpuId->m_bTemperatureSupported && m_app.m_pSystemDriver)
            m_app.m_pSystemDriver->m_bUsable = false;
        Corrections();
        FirstReading();
        AmdRegisterDump();
        CoresAndGroups();
        CString line;
        line.Format(L"Regulator threads used for the CPU: %d\r\n", m_app.m_iCpuThreads);
        m_log.AddDebugLine(line, false);
    }

private:
    void Add(const CString& text, bool stamp = false) { m_log.AddLine(text, stamp); }
    void Add(const wchar_t* text, bool stamp = false) { m_log.AddLine(CString(text), stamp); }
    void AddDebug(const CString& text) { m_log.AddDebugLine(text, false); }
    void AddCount(int position, int value) { m_log.AddViewText(TranslatedText(position), value); }
    static const wchar_t* T(int position) { return TranslatedText(position); }

    void Program(const wchar_t* osText) {
        CString version;
        version.LoadString(IDS_VERSION);
        Add(T(TEXT_LOGGING_PROGRAM_VERSION), true);
        Add(version + L",");
        Add(T(TEXT_LOGGING_64_BIT));
        Add(L"\r\n");
        Add(osText);
        Add(L"\r\n");
    }

    static CString Abbreviation(int language) {
        wchar_t name[4] = {};
        // The buffer holds three letters plus the terminator. Language 0 skips the lookup and
        // gives an empty text.
        if (language) GetLocaleInfoW(MAKELCID(WORD(language), SORT_DEFAULT), LOCALE_SABBREVLANGNAME, name, 4);
        return name;
    }

    void Language() {
        int user = GetUserDefaultLangID();
        // A user language of 0 is logged as 1033.
        if (user == 0) user = 1033;
        const int system = GetSystemDefaultLangID();
        int selected = m_app.GetProfileInt(L"settings", L"language", 0);
        // Stored values of 20 or less count as no selection, so they are logged as 0 with an empty
        // abbreviation.
        if (selected <= 20) selected = 0;
        const int used = m_app.m_pTranslation ? m_app.m_pTranslation->m_iLanguageId : 0;
        CString line;
        line.Format(L"User: %d (%s), System: %d (%s), Selected: %d (%s) Used: %d (%s)", user,
                    Abbreviation(user).GetString(), system, Abbreviation(system).GetString(), selected,
                    selected ? Abbreviation(selected).GetString() : L"", used, Abbreviation(used).GetString());
        line = L"Language: " + line + L"\r\n";
        Add(line);
        WriteStartupLogLine(line);
    }

    static void WriteStartupLogLine(const CString& line) { WriteStartupLog(line, false); }

    void Nvidia() {
        Cnvidia* nv = m_app.m_pNvidia;
        if (!nv) return;
        CString text;
        nv->GetLog(text);
        AddDebug(text);
        // The NVIDIA library's own log is written even when it found no logical GPU.
        if (nv->m_iLogicalGpuCount <= 0) return;
        AddCount(TEXT_LOGGING_NVIDIA_LOGICAL, nv->m_iLogicalGpuCount);
        AddCount(TEXT_LOGGING_NVIDIA_PHYSICAL, int(nv->m_iPhysicalGpuCount));
        for (uint32_t i = 0; i < nv->m_iPhysicalGpuCount; ++i) {
            int value = 0, maximum = 0;
            CString read;
            const int status = nv->ReadTemperature(i, value, &maximum, &read);
            AddDebug(read);
            // A nonzero status means the reading succeeded; a failed GPU adds only its debug text.
            if (status != 0) {
                CString line;
                line.Format(T(TEXT_LOGGING_NVIDIA_TEMPERATURE), value, maximum);
                Add(line);
            }
        }
        Add(L"\r\nnvidia: ");
        Add(nv->m_strNames);
        Add(L"\r\n");
    }

    void Amd() {
        CAmdAdl* amd = m_app.m_pAmdAdl;
        if (!amd) return;
        CString text;
        amd->GetLog(text);
        AddDebug(text);
        // As with NVIDIA, the ADL log is written first, and the device lines follow only when
        // positions were found.
        if (amd->m_iPositionCount <= 0) return;
        m_log.AddViewText(L"Amd/Ati: found %d devices\r\n", amd->m_iPositionCount);
        for (int p = 0; p < amd->m_iPositionCount; ++p) {
            Add(L"Amd/Ati: ");
            Add(amd->GetAdapterName(p));
            Add(L"\r\n");
            int value = 0;
            CString read;
            amd->ReadTemperature(p, value, read);
            Add(read, true);
            Add(L"\r\n");
            CString line;
            line.Format(L"Pos: %d, Temperature: %d\r\n", p, value);
            Add(line);
        }
    }

    void ProcessorIdentity() {
        const CcpuID* id = m_app.m_pCpuId;
        if (!id) return;
        Add(T(TEXT_LOGGING_VENDOR_ID));
        Add(id->m_strVendor);
        Add(T(TEXT_LOGGING_VENDOR_ID));
        // Vendor 2 is logged as AMD and 1 as INTEL; any other value adds no vendor line.
        if (id->m_iVendor == 2) Add(L"AMD\r\n");
        else if (id->m_iVendor == 1) Add(L"INTEL\r\n");
        AddCount(TEXT_LOGGING_CPU_HIGHEST_INT, int(id->m_iHighestFunction));
        AddCount(TEXT_LOGGING_CPU_SIG, int(id->m_iSignature));
        AddCount(TEXT_LOGGING_CPU_MISC, int(id->m_iMisc));
        AddCount(TEXT_LOGGING_CPU_FEATURE_1, int(id->m_iFeatures1));
        AddCount(TEXT_LOGGING_CPU_FEATURE_2, int(id->m_iFeatures2));
        CString line;
        line.Format(T(TEXT_LOGGING_CPU_BRAND), id->m_strBrand.GetString());
        Add(line);
        line.Format(T(TEXT_LOGGING_CPU_FAMILY), id->m_iFamily, id->m_iModel, id->m_iStepping);
        Add(line);
    }

    void ModelTables() {
        const CcpuID* id = m_app.m_pCpuId;
        const CProcessor* p = m_app.m_pProcessor;
        if (!id || !p) return;
        CString line;
        auto w = [](const CStringA& a) { return CString(a); };
        // Intel details appear only when the processor table matched. For AMD, the die lines need
        // a match, but the case line needs only a nonzero stored case maximum.
        if (id->m_iVendor == 1 && p->m_bMatched) {
            line.Format(T(TEXT_LOGGING_CPU_STEPPING_CORES), w(p->m_strModelNumber).GetString(),
                        w(p->m_strStepping).GetString(), p->m_iCoreCount);
            Add(line);
            line.Format(T(TEXT_LOGGING_CPU_MAX_CASE_I), p->m_dMaxCase, p->m_dTdp);
            Add(line);
            line.Format(T(TEXT_LOGGING_CPU_SPEED), w(p->m_strSpeed).GetString(), w(p->m_strBus).GetString());
            Add(line);
            line.Format(T(TEXT_LOGGING_CPU_SPEC), w(p->m_strSpec).GetString(), w(p->m_strProcess).GetString(),
                        w(p->m_strCache).GetString());
            Add(line);
            line.Format(T(TEXT_LOGGING_CPU_VOLT), p->m_dVidMin, p->m_dVidMax);
            Add(line);
        } else if (id->m_iVendor == 2) {
            if (p->m_bMatched) {
                line.Format(T(TEXT_LOGGING_CPU_REVISION), w(p->m_strRevision).GetString(),
                            w(p->m_strRevisionLetter).GetString());
                Add(line);
                line.Format(T(TEXT_LOGGING_CPU_SOCKET), w(p->m_strSocket).GetString(), w(p->m_strName).GetString());
                Add(line);
                line.Format(T(TEXT_LOGGING_CPU_DIE), p->m_dAmdMaxTemperature);
                Add(line);
                Add(T(TEXT_LOGGING_CPU_DIE_NOT));
                Add(T(TEXT_LOGGING_CPU_DIE_NOT_2));
                Add(T(TEXT_LOGGING_CPU_DIE_NOT_3));
            }
            if (p->m_dAmdMaxCase != 0) {
                line.Format(T(TEXT_LOGGING_CPU_MAX_CASE), p->m_dAmdMaxCase, p->m_dAmdTdp);
                Add(line);
            }
        }
        Add(L"\r\n");
    }

    void Corrections() {
        const CTemperature* t = m_app.m_pTemperature;
        if (!t) return;
        if (t->m_dAmdFactor != 0) {
            CString line;
            line.Format(L"Special AMD 10h correction: multipier: %.1f offset: %.1f\r\n", t->m_dAmdFactor,
                        t->m_dAmdOffset);
            Add(line);
        }
        if (t->m_bTjMaxOverride) {
            AddCount(TEXT_LOGGING_CPU_T_JUCTION_ADJUSTED, t->m_iTjMax);
            Add(L"\r\n");
        }
        if (m_app.m_pCpuId && m_app.m_pCpuId->m_iVendor == 1) {
            if (t->m_iTjMaxDriver > 0) {
                AddCount(TEXT_LOGGING_T_JUNCTION_READ, t->m_iTjMaxDriver);
                Add(L", ");
            }
            AddCount(TEXT_LOGGING_T_JUNCTION_USING, t->m_iTjMax);
            Add(L"\r\n\r\n");
        }
    }

    void FirstReading() {
        CTemperature* t = m_app.m_pTemperature;
        if (!t) return;
        int32_t value = 0;
        uint32_t raw = 0;
        // When the single reading fails, the driver preparation and the core read are skipped too.
        if (!t->ReadOne(value, raw)) return;
        CString line;
        line.Format(T(TEXT_LOGGING_CPU_TEMP_RAW), value, int(raw));
        Add(line);
        t->PrepareDriver();
        // The pause comes between PrepareDriver and the core read.
        Sleep(500);
        int32_t readings[32] = {};
        int32_t numbers[32] = {};
        WCHAR reply[600] = {};
        t->ReadCores(readings, numbers, reply, true);
        // DriverReplyLines cuts the reply into fixed slices; each slice becomes one debug line.
        for (const CString& l : DriverReplyLines(CString(reply))) AddDebug(l + L"\r\n");
    }

    // One "A0" read of a 4-byte register on bus 0, device 24; status 1 with 4 bytes.
    // The count unit is unused but not 0, so the parameters start at unit 3.
    bool ReadPciRegister(int function, int reg, uint32_t& value) {
        value = 0;
        CSystemDriver* d = m_app.m_pSystemDriver;
        if (!d) return false;
        // Each unit is stored plus one, so no parameter is a 0 unit that would end the string. Bus
        // 0 is sent as 1, device 24 as 25, and register 0x94 as 0x95.
        const WCHAR params[] = {WCHAR(0 + 1), WCHAR(24 + 1), WCHAR(function + 1), WCHAR(reg + 1), WCHAR(4 + 1), 0};
        WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
        // The read counts only when the command succeeds and the first reply unit reports 4 bytes.
        if (!d->Command(L'A', L'0', 8, reply, params) || reply[0] != 4) return false;
        // The bytes arrive least significant first, each plus one. Units 0x35 and 0x13 in the
        // first two data places give 0x1234 in the low half.
        for (int i = 0; i < 4; ++i) value |= uint32_t((reply[1 + i] - 1) & 0xFF) << (8 * i);
        return true;
    }

    void AmdRegisterDump() {
        if (!m_app.m_pCpuId || m_app.m_pCpuId->m_iVendor != 2) return;
        struct Register {
            int function;
            int reg;
            const wchar_t* label;
        };
        static const Register kRegisters[] = {
            {2, 0x94, L"Status: %d, Bus: 0, Device: %d, Function: 2, F2x94, DRAM CHR:"},
            {3, 0x64, L"Status: %d, Bus: 0, Device: %d, Function: 3, F3x64, HTC:"},
            {3, 0xE8, L"Status: %d, Bus: 0, Device: %d, Function: 3, F3xE8, NBridge:"},
            {3, 0xE4, L"Status: %d, Bus: 0, Device: %d, Function: 3, F3xE4, Temperature (F):"},
            {3, 0xA4, L"Status: %d, Bus: 0, Device: %d, Function: 3, F3xA4, Temperature:"},
        };
        for (const Register& r : kRegisters) {
            uint32_t value = 0;
            // A failed read still logs its line, with status 0 and value 00000000.
            const int status = ReadPciRegister(r.function, r.reg, value) ? 1 : 0;
            CString label, hex;
            label.Format(r.label, status, 24);
            hex.Format(L"%.8X\t", value);
            AddDebug(label);
            AddDebug(hex);
            AddDebug(L"\r\n");
        }
    }

    void CoresAndGroups() {
        CTemperature* t = m_app.m_pTemperature;
        CSystemDriver* d = m_app.m_pSystemDriver;
        if (!t || !d || !d->m_bUsable) return;
        int32_t cores = 0, step = 0;
        if (!t->LoadCalibration(cores, step)) return;
        CString line;
        // Groups are cores divided by step, and at least 1. For example, 8 cores with step 4 gives
        // 2, and 2 cores with step 4 gives 0, which is shown as 1. A step of 0 or less also gives
        // 1.
        line.Format(T(TEXT_LOGGING_PROCESSOR_CORES), cores, step > 0 ? (cores / step > 0 ? cores / step : 1) : 1);
        Add(line);
        // Group sizes are queried only from a driver that is both the W7 build and regulating.
        if (!(m_app.m_bDriverW7 && m_app.m_bDriverRegulates)) return;
        for (int g = 0; g < 32; ++g) {
            WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
            // Group numbers 0 to 31 are asked in turn. The loop stops at the first failed command
            // or at a group reporting zero processors.
            if (!d->Command(L'P', L'0', WCHAR(g), reply)) break;
            // The reply is hexadecimal text, so "10" is 16 processors.
            const long n = wcstol(reply, nullptr, 16);
            if (n == 0) break;
            line.Format(L"Processor group: %d, Processors: %d\r\n", g, int(n));
            AddDebug(line);
        }
    }

    CZandrelCpuApp& m_app;
    CDlgLogging& m_log;
};

}  // namespace

int RunUpdateReminder(CZandrelCpuApp& app, const std::function<INT_PTR()>& showUpdateDialog) {
    // A missing key reads as 200, so the first start gets 201 and shows the dialog. Once it is
    // shown, 0 is stored, and the start that reads 100 reaches 101 and shows it again.
    int c = app.GetProfileInt(L"general", L"updatecount", 200) + 1;
    if (c > 100) {
        const INT_PTR shown = showUpdateDialog ? showUpdateDialog() : -1;
        // When the dialog cannot be shown, the count is kept above 100, so the next start tries
        // again.
        if (shown != -1) c = 0;
    }
    app.WriteProfileInt(L"general", L"updatecount", c);
    return c;
}

CString BoincApplicationText(const CString* names, int count) {
    CString text;
    for (int i = 0; i < count; ++i)
        if (names[i] != L"Slot") text += names[i] + L"\r\n";
    return text;
}

std::vector<CString> DriverReplyLines(const CString& reply) {
    std::vector<CString> lines;
    // Four 72-character lines cover characters 0-287.
    for (int at = 0; at < 288; at += 72) lines.push_back(reply.Mid(at, 72));
    // The remainder line, then characters 360-431 once more.
    lines.push_back(reply.Mid(288));
    lines.push_back(reply.Mid(360, 72));
    return lines;
}

std::vector<CPropertyPage*> MainWindowPages(const CZandrelCpuApp& a) {
    // The BOINC page is listed only when the finder found BOINC's data folder. m_bBoincFound must
    // therefore be set before this runs.
    CPropertyPage* const order[] = {
        a.m_pDlgPrograms,
        a.m_bBoincFound ? a.m_pDlgBoinc : nullptr,
        a.m_pDlgTemperature,
        a.m_pDlgGraphic,
        a.m_pDlgGeneral,
        a.m_pDlgPreference,
        a.m_pDlgExtern,
        a.m_pDlgExpert,
        a.m_pDlgLogging,
    };
    std::vector<CPropertyPage*> pages;
    for (CPropertyPage* p : order)
        if (p) pages.push_back(p);
    return pages;
}

// This list may hold null pages or pages that were never added, such as BOINC when it was not
// found. Its user skips those. Programs is listed twice, so it is the last page activated.
std::vector<CPropertyPage*> PageActivationOrder(const CZandrelCpuApp& a) {
    return {a.m_pDlgExpert, a.m_pDlgExtern,  a.m_pDlgPrograms,   a.m_pDlgTemperature, a.m_pDlgBoinc,
            a.m_pDlgGeneral, a.m_pDlgLogging, a.m_pDlgPreference, a.m_pDlgGraphic,     a.m_pDlgPrograms};
}

bool CreateMainWindow(CZandrelCpuApp& app) {
    // The window and the pages; the Logging page exists already.
    app.m_pDlgMain = new CDlgMain(CDlgMain::MainCaption(), nullptr, 0);
    app.m_pDlgMain->InitMembers();
    if (!app.m_pDlgPrograms) app.m_pDlgPrograms = new CDlgPrograms;
    if (!app.m_pDlgTemperature) app.m_pDlgTemperature = new CDlgTemperature;
    // The Expert page is created here when missing, so the SetExpertOffset call below always
    // receives a page member.
    if (!app.m_pDlgExpert) app.m_pDlgExpert = new CDlgExpert;
    if (!app.m_pDlgGraphic) app.m_pDlgGraphic = new CDlgGraphic;
    if (!app.m_pDlgPreference) app.m_pDlgPreference = new CDlgPreference;
    if (!app.m_pDlgGeneral) app.m_pDlgGeneral = new CDlgGeneral;
    if (!app.m_pDlgBoinc) app.m_pDlgBoinc = new CDlgBOINC;
    if (!app.m_pDlgExtern) app.m_pDlgExtern = new CDlgExtern;
    ConnectExternSources(app);
    if (!app.m_pDlgLogging) app.m_pDlgLogging = new CDlgLogging;
    // The Logging page's mail button goes through the mail window.
    app.m_pDlgLogging->m_pfnMailLog = &CDlgMail::MailLog;
    // The store adds the Expert page's offset to every reading while the page exists.
    if (app.m_pTemperature) app.m_pTemperature->SetExpertOffset(&app.m_pDlgExpert->m_iTemperatureOffset);

    // Tabs in order.
    CDlgMain& main = *app.m_pDlgMain;
    // MainWindowPages has already dropped the null pages, so AddPage never receives one.
    for (CPropertyPage* page : MainWindowPages(app)) main.AddPage(page);

    // The main window, created hidden without owner.
    app.m_pMainWnd = &main;
    if (!main.Create(nullptr, kMainStyle, 0)) {
        // When creation fails, m_pMainWnd is cleared again.
        app.m_pMainWnd = nullptr;
        return false;
    }

    // Every page once, so each page's window and timers exist; Programs ends in front.
    for (CPropertyPage* page : PageActivationOrder(app))
        if (page && main.GetPageIndex(page) >= 0) main.SetActivePage(page);

    // A restart reopens its page once.
    const int rebootTab = app.GetProfileInt(L"general", L"rebootTab", -1);
    // Tab value 5 opens Preference and 7 opens Expert. Any other non-negative value only shows the
    // window. The key is reset to -1, so the reopening happens once.
    if (rebootTab >= 0) {
        main.ShowWindow(SW_SHOW);
        if (rebootTab == 5) main.SetActivePage(app.m_pDlgPreference);
        else if (rebootTab == 7) main.SetActivePage(app.m_pDlgExpert);
        app.WriteProfileInt(L"general", L"rebootTab", -1);
        main.SetForegroundWindow();
    }
    // Shown unless the user hid it last time; without the tray icon a hidden window
    // could not be reached, so it shows then too.
    if (app.GetProfileInt(L"settings", L"showdlg", 1) != 0 || !main.TrayIconShown()) main.ShowWindow(SW_SHOW);
    return true;
}

BOOL StartWindowsAndDiagnostics(CZandrelCpuApp& app) { return StartWindowsAndDiagnostics(app, StartupWindowsOptions()); }

BOOL StartWindowsAndDiagnostics(CZandrelCpuApp& app, const StartupWindowsOptions& options) {
    // Dialog objects.
    if (!app.m_pAboutDlg) app.m_pAboutDlg = new CAboutDlg;
    for (int i = 0; i < 2; ++i) {
        if (app.m_pDlgGraphicScalable[i]) continue;
        app.m_pDlgGraphicScalable[i] = new CDlgGraphicScalable(i + 1);
        // The two scalable graph windows get the numbers 1 and 2 and their own templates.
        CreateHidden(app.m_pDlgGraphicScalable[i], i == 0 ? 10110 : 10112);
    }
    if (!app.m_pDlgColor) {
        app.m_pDlgColor = new CDlgColor;
        CreateHidden(app.m_pDlgColor, CDlgColor::IDD);
    }
    app.m_pDlgMail = nullptr;
    app.m_pDlgMail = new CDlgMail;
    CreateHidden(app.m_pDlgMail, CDlgMail::IDD);
    app.m_pDlgPci = new CDlgPCI;
    app.m_pDlgPci->m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    CreateHidden(app.m_pDlgPci, CDlgPCI::IDD);
    // The update dialog object is only constructed here; its window is not created.
    if (!app.m_pDlgUpdate) app.m_pDlgUpdate = new CDlgUpdate;
    app.m_pDlgColorFloater = new CDlgColorFloater;
    CreateHidden(app.m_pDlgColorFloater, CDlgColorFloater::IDD);

    // Update reminder.
    RunUpdateReminder(app, options.m_showUpdateDialog);

    // Operating-system description.
    wchar_t os[256] = {};
    CSystemVersion version;
    version.GetVersionText(os);

    // A second instance stops before anything is logged.
    if (app.m_bExitThreads) return TRUE;
    // The diagnostics constructor dereferences the Logging page, so the page must exist first.
    if (!app.m_pDlgLogging) app.m_pDlgLogging = new CDlgLogging;

    // Diagnostics of the start.
    CStartupDiagnostics(app).Run(os);

    // BOINC link: the finder, and the worker when BOINC's data folder is known.
    app.m_pBoinc = new Cboinc;
    // The worker thread starts only when the data folder is found.
    app.m_bBoincFound = app.m_pBoinc->ReadDataDir();
    if (app.m_bBoincFound) {
        app.m_pBoinc->Scan(true);
        const int n = app.m_pBoinc->m_iApplications;
        app.m_pDlgLogging->AddLine(L"\r\n", false);
        app.m_pDlgLogging->AddLine(L"BOINC:\r\n", false);
        // At most 4001 application names are passed to the log.
        app.m_pDlgLogging->AddLine(BoincApplicationText(app.m_pBoinc->m_strApplication, n < 4001 ? n : 4001), false);
        app.m_pThreadRpc = AfxBeginThread<CThreadRpc>(THREAD_PRIORITY_NORMAL);
    }
    // A blank line ends the diagnostics block of the log.
    app.m_pDlgLogging->AddLine(L"\r\n", false);

    // The running-process window, hidden until the Rules page shows it.
    if (!app.m_pDlgGeneralFloat) {
        app.m_pDlgGeneralFloat = new CDlgGeneralFloat;
        CreateHidden(app.m_pDlgGeneralFloat, CDlgGeneralFloat::IDD);
    }

    // The BOINC flag set above decides whether the BOINC tab is added. The result is not checked;
    // the start returns TRUE either way.
    CreateMainWindow(app);
    // An empty line marks the end of the start in the log.
    app.m_pDlgLogging->AddLine(L"", false);
    return TRUE;
}
