/*
 * Opens the system driver client, with further tries after a wait when the first fails. Unless
 * this is a second instance, it then asks the driver for its version and status. Whatever the
 * driver result, it builds the GPU, processor and temperature objects and starts the GPU
 * regulators, the process scanner and the CPU regulators. CSensingStartup::Run fixes this order:
 * the retries need the logging page, and the regulator counts need the sensing objects. Regulator
 * threads start only when AskStatus did not hand regulation to the driver. The result tells
 * whether the driver's version was accepted.
 */
#include "app/StartupSensing.h"

#include "core/DlgLogging.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "sensing/AmdAdl.h"
#include "sensing/CpuId.h"
#include "sensing/Gpu.h"
#include "sensing/Nvidia.h"
#include "sensing/Processor.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadProcess.h"

#include <cwchar>

const wchar_t kNewProcessorReason[] = L"New processor detected, check your settings!";

CSystemDriver* IDriverOpener::Create() { return new CSystemDriver; }

bool IDriverOpener::Manage(CSystemDriver* driver) { return ManageDriver(driver); }

// Inserts a dot before the last character: "25" gives "2.5 W7" with both flags true, and "24"
// gives "2.4 XP", recognised but not W7. A null or one-character reply gets no dot and is not
// recognised: "3" gives "3 XP".
CString DriverVersionText(const wchar_t* reply, bool& recognised, bool& w7) {
    CString text(reply ? reply : L"");
    if (text.GetLength() >= 2) {
        const int last = text.GetLength() - 1;
        text = text.Left(last) + L"." + text.Mid(last);
    }
    recognised = text == L"2.4" || text == L"2.5";
    w7 = text == L"2.5";
    text += w7 ? L" W7" : L" XP";
    return text;
}

int ClampGpuLimit(int value) {
    if (value > 100) return 100;
    if (value < 1) return 1;
    return value;
}

// 3 NVIDIA plus 2 AMD gives 5, and 0 plus 0 gives 1. A huge unsigned count such as 4294967295 is
// summed in 64 bits, so it clamps to 10 instead of wrapping.
int GpuRegulatorCount(uint32_t nvidiaPhysical, int amdPositions) {
    // Counts come from overrides too, so add them wide and clamp afterwards.
    long long n = static_cast<long long>(nvidiaPhysical) + amdPositions;
    if (n < 1) return 1;
    if (n > 10) return 10;
    return static_cast<int>(n);
}

// One regulator per two cores: 8 cores give 4 and 3 cores give 1. Zero or negative counts give 1,
// and 70 cores are capped at 32.
int CpuRegulatorCount(int cores) {
    if (cores <= 1) return 1;
    int n = cores / 2;
    return n > 32 ? 32 : n;
}

// -1 is the profile default for no override. Any value outside 70..120 is ignored.
bool TjMaxOverrideApplies(int value) { return value != -1 && value >= 70 && value <= 120; }

// Returns true only when a stored, nonzero signature differs from the current one. On a first run
// (stored 0) the signature is recorded silently.
bool CheckProcessorSignature(CZandrelCpuApp& app, uint32_t signature) {
    const int current = static_cast<int>(signature);
    const int stored = app.GetProfileInt(L"general", L"processor_signature", 0);
    if (stored == current) return false;
    app.WriteProfileInt(L"general", L"processor_signature", current);
    if (stored == 0) return false;
    app.m_strRecalibrateReason = CStringA(kNewProcessorReason);
    ShowStartupMessage(kNewProcessorReason, MB_ICONWARNING);
    // The store created next must find no valid calibration.
    app.WriteProfileInt(L"calibration", L"cores", -1);
    app.WriteProfileInt(L"calibration", L"core_delta", -1);
    return true;
}

namespace {

// Starts count regulator threads of class T: each suspended until its index and its
// running flag are set.
template <class T, int N>
void StartRegulators(int count, T* (&threads)[N], std::atomic<bool> (&running)[N]) {
    // The count is clamped to N, the size of the arrays. If a thread cannot be created, its slot
    // holds null and this call leaves its running flag as it was.
    for (int i = 0; i < count && i < N; ++i) {
        T* thread = AfxBeginThread<T>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        threads[i] = thread;
        if (!thread) continue;
        thread->m_iRegulatorIndex = i;
        // The flag is set before the resume, so the exit step's wait already sees the thread as
        // running.
        running[i] = true;
        thread->ResumeThread();
    }
}

class CSensingStartup {
public:
    // Uses the test's opener when the options carry one, otherwise its own. The options are held
    // by reference, so they must outlive this object.
    CSensingStartup(CZandrelCpuApp& app, const SensingStartupOptions& options)
        : m_app(app), m_options(options), m_opener(options.m_pOpener ? *options.m_pOpener : m_realOpener) {}

    bool Run(const CString& settingsLog) {
        const bool opened = OpenDriverFirstTry();
        // Created between the first try and the retries because RetryDriver writes its lines to
        // the logging page.
        CreateLogSink(settingsLog);
        // The retries run only when the first try failed.
        const bool open = opened || RetryDriver();
        g_strDriverLog += g_strDriverMessage;
        bool accepted = false;
        if (!m_app.m_bExitThreads) {  // a second instance asks the driver nothing
            if (open)
                accepted = AskDriver();
            else
                LogDriverMissing();
        }
        SetGpuLimits();
        CreateGpuObjects();
        StartGpuRegulators();
        StartProcessScanner();
        // Must come before the temperature store is created, so that a detected processor change
        // clears the calibration first.
        CreateProcessorObjects();
        CreateStoreAndStartCpuRegulators();
        // False when the driver did not open, when this is a second instance, or when its version
        // was not recognised.
        return accepted;
    }

    CString m_strDriverVersion;

private:
    // Dereferences the logging page without a check; valid only after CreateLogSink.
    CDlgLogging& Log() { return *m_app.m_pDlgLogging; }

    // Each try stores a fresh client in the application before Manage runs, so a failed client
    // stays there until it is deleted.
    bool TryDriver() {
        m_app.m_pSystemDriver = m_opener.Create();
        return m_opener.Manage(m_app.m_pSystemDriver);
    }

    bool OpenDriverFirstTry() { return TryDriver(); }

    void CreateLogSink(const CString& settingsLog) {
        if (!m_app.m_pDlgLogging) m_app.m_pDlgLogging = new CDlgLogging;
        if (settingsLog.IsEmpty()) return;
        Log().AddLine(settingsLog, false);
        Log().AddLine(L"\r\n\r\n", false);
    }

    // Two more tries 10 s apart; the client of the last one stays whatever its result.
    bool RetryDriver() {
        static const wchar_t* const kRetryLines[] = {
            L"Driver not loaded (yet?), retry in 10 seconds\r\n",
            L"Driver not loaded (yet?), retry in 10 seconds. (2)\r\n",
        };
        for (const wchar_t* line : kRetryLines) {
            // The failed client is deleted before the next try replaces the pointer.
            delete m_app.m_pSystemDriver;
            m_app.m_pSystemDriver = nullptr;
            Log().AddLine(line, true);
            // A blocking Win32 Sleep of m_dwRetryWaitMs; the environment seam can set this to 0 or
            // to a short value.
            Sleep(m_options.m_dwRetryWaitMs);
            if (TryDriver()) return true;
        }
        return false;
    }

    void AddDriverLog() {
        if (!g_strDriverLog.IsEmpty()) Log().AddLine(CString(g_strDriverLog), true);
    }

    void LogDriverMissing() {
        AddDriverLog();
        Log().AddLine(TranslatedText(TEXT_LOGGING_DRIVER_L01), true);
    }

    bool AskDriver() {
        AddDriverLog();
        Log().AddLine(TranslatedText(TEXT_LOGGING_DRIVER_OK), true);
        // The status is asked whatever the version result.
        const bool accepted = AskVersion();
        AskStatus();
        return accepted;
    }

    bool AskVersion() {
        CSystemDriver& driver = *m_app.m_pSystemDriver;
        WCHAR reply[CSystemDriver::kReplyUnits];
        reply[0] = 0;
        // A failed command clears the reply, so the version text becomes " XP" and the driver is
        // rejected.
        if (!driver.Command(L'1', 0, 8, reply)) reply[0] = 0;
        bool recognised = false;
        bool w7 = false;
        m_strDriverVersion = DriverVersionText(reply, recognised, w7);
        m_app.m_bDriverW7 = w7;
        Log().AddLine(m_strDriverVersion + L"\r\n", false);
        if (recognised) return true;
        // Every later request fails at once; the start goes on without the driver.
        driver.m_bUsable = false;
        CString message;
        message.Format(TranslatedText(TEXT_LOGGING_DRIVER_VERSION), m_strDriverVersion.GetString(), L"2.5");
        Log().AddLine(message, false);
        ShowStartupMessage(message, MB_ICONWARNING);
        return false;
    }

    void AskStatus() {
        CString status;
        CString line;
        // A successful status makes the driver regulate, which later stops the GPU and CPU
        // regulator threads from starting. The status text is replaced by "OK" for the debug line.
        if (m_app.m_pSystemDriver->CheckStatus(status)) {
            m_app.m_bDriverRegulates = true;
            status = L"OK";
            line = TranslatedText(TEXT_LOGGING_REGULATOR);
        } else {
            m_app.m_bDriverRegulates = false;
            line = TranslatedText(TEXT_LOGGING_DRIVER_REGULATOR_NOT);
        }
        Log().AddLine(line, true);
        Log().AddDebugLine(line + L" (" + status + L")", false);
        Log().AddLine(L"\r\n", false);
    }

    // The expert settings were read before this; without them the built-in values hold.
    const CXml& Settings() { return m_app.m_pSettings ? *m_app.m_pSettings : m_defaults; }

    void SetGpuLimits() {
        // Each limit is clamped to 1..100 on its own; the code does not check that the minimum is
        // below the maximum.
        m_app.m_iGpuLimitMin = ClampGpuLimit(Settings().m_iGpuPercentageMin);
        m_app.m_iGpuLimitMax = ClampGpuLimit(Settings().m_iGpuPercentageMax);
    }

    void CreateGpuObjects() {
        const CXml& settings = Settings();
        m_app.m_pGpu = new CGpu;
        m_app.m_bGpuPositions = m_app.m_pGpu->SetPositions(GpuPositions::From(settings.m_iDevicePosition));
        m_app.m_pNvidia = new Cnvidia(settings.m_iNvidiaNumberGpuLog, settings.m_iNvidiaNumberGpuPhys);
        m_app.m_pAmdAdl = new CAmdAdl(settings.m_iAtiNotActive, settings.m_iAtiNumberGpu);
    }

    void StartGpuRegulators() {
        // The count is stored even when the driver regulates; only the thread start is skipped.
        m_app.m_iGpuThreads = GpuRegulatorCount(m_app.m_pNvidia->m_iPhysicalGpuCount, m_app.m_pAmdAdl->m_iPositionCount);
        if (m_app.m_bDriverRegulates) return;
        StartRegulators(m_app.m_iGpuThreads, m_app.m_pThreadRegulatorGpu, m_app.m_bGpuThreadRunning);
    }

    void StartProcessScanner() { m_app.m_pThreadProcess = AfxBeginThread<CThreadProcess>(THREAD_PRIORITY_NORMAL); }

    void CreateProcessorObjects() {
        m_app.m_pCpuId = new CcpuID;
        m_app.m_pProcessor = new CProcessor(m_app.m_pCpuId->m_strBrand, m_app.m_pCpuId->m_iModelSignature);
        CheckProcessorSignature(m_app, m_app.m_pCpuId->m_iSignature);
    }

    void CreateStoreAndStartCpuRegulators() {
        m_app.m_pTemperature = new CTemperature;
        // -1 is returned when no override is stored, and TjMaxOverrideApplies rejects it.
        const int tjMax = m_app.GetProfileInt(L"settings", L"tjunctionoverride", -1);
        if (TjMaxOverrideApplies(tjMax)) {
            m_app.m_pTemperature->m_iTjMax = tjMax;
            m_app.m_pTemperature->m_bTjMaxOverride = true;
        }
        m_app.m_iCpuThreads = CpuRegulatorCount(m_app.m_pTemperature->m_iCores);
        if (m_app.m_bDriverRegulates) return;
        StartRegulators(m_app.m_iCpuThreads, m_app.m_pThreadRegulatorCpu, m_app.m_bCpuThreadRunning);
    }

    CZandrelCpuApp& m_app;
    const SensingStartupOptions& m_options;
    IDriverOpener m_realOpener;
    IDriverOpener& m_opener;
    CXml m_defaults;
};

}  // namespace

bool StartDriverAndSensing(CZandrelCpuApp& app, const CString& settingsLog, CString* driverVersion) {
    SensingStartupOptions options;
    // Test seam: KV_DRIVER_RETRY_MS replaces the 10 s wait before each further driver try.
    // The tests that start the real program run it in prefixes without the driver, or as
    // a second instance that cannot open the exclusive device: without the seam every
    // such start waits 20 s, which nothing else in the program can shorten.
    wchar_t ms[16] = {};
    // A nonzero n below 16 means the value fitted, since a larger value returns the size it needs.
    // For example, "250" waits 250 ms, and text that is not a number gives 0, so there is no wait.
    const DWORD n = GetEnvironmentVariableW(L"KV_DRIVER_RETRY_MS", ms, 16);
    if (n > 0 && n < 16) options.m_dwRetryWaitMs = DWORD(wcstoul(ms, nullptr, 10));
    return StartDriverAndSensing(app, settingsLog, options, driverVersion);
}

bool StartDriverAndSensing(CZandrelCpuApp& app, const CString& settingsLog, const SensingStartupOptions& options,
                           CString* driverVersion) {
    CSensingStartup startup(app, options);
    const bool accepted = startup.Run(settingsLog);
    // The version text stays empty when the driver was never asked.
    if (driverVersion) *driverVersion = startup.m_strDriverVersion;
    return accepted;
}
