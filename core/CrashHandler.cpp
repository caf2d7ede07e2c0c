// The filter cannot stop other code from installing its own filter later without
// patching system code, which is riskier than the crash it guards against. Instead it is
// installed once at start-up and ReassertCrashHandler (from the pump's idle step) puts
// it back should a library have replaced it. std::terminate and abort do not reach a filter by themselves, so
// they are routed into it directly.
#include "core/CrashHandler.h"

#include "core/AppFiles.h"
#include "framework/App.h"

#include <dbghelp.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <string>

namespace {
DWORD g_dwDumpWait = 50000;
bool g_bInstalled = false;
void (*g_pfnReleaseHolds)() = nullptr;
std::atomic<bool> g_bCrashing{false};

// Fixed at installation, so the handler itself needs no heap for the restart.
std::wstring g_strProgramPath;
std::wstring g_strProgramFolder;
std::wstring g_strRestartArguments;
std::wstring g_strRestartCommandLine;  // writable, as CreateProcessW wants it

const DWORD kTerminateCode = 0xE0000100;  // our own code for std::terminate and abort
const MINIDUMP_TYPE kDumpType = MINIDUMP_TYPE(0x1826);
MINIDUMP_TYPE g_dumpType = kDumpType;

void BuildRestartCommandLine() {
    g_strRestartCommandLine.clear();
    if (!g_strRestartArguments.empty())
        g_strRestartCommandLine = L"\"" + g_strProgramPath + L"\" " + g_strRestartArguments;
}

void CrashWithoutException() {
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = kTerminateCode;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    CONTEXT context = {};
    RtlCaptureContext(&context);
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    EXCEPTION_POINTERS pointers = {&record, &context};
    CrashHandler(&pointers);
    TerminateProcess(GetCurrentProcess(), 3);
}

void OnTerminate() { CrashWithoutException(); }
void OnAbortSignal(int) { CrashWithoutException(); }
}  // namespace

CString GetCrashDumpPath() {
    CString version = GetVersionText();
    version.Remove(L'.');
    SYSTEMTIME t;
    GetSystemTime(&t);
    CString name;
    name.Format(L"Kelvane_%s_%02d-%02d-%04d_%02d_%02d_%02d.dmp", version.GetString(), t.wDay, t.wMonth, t.wYear,
                t.wHour, t.wMinute, t.wSecond);
    return GetUserProgramFolder(L"\\crash\\") + name;
}

void WriteCrashDump(EXCEPTION_POINTERS* info) {
    HANDLE file = CreateFileW(GetCrashDumpPath(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), info, FALSE};
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, g_dumpType, info ? &exception : nullptr,
                          nullptr, nullptr);
        CloseHandle(file);
    }
    Sleep(g_dwDumpWait);
}

LONG WINAPI CrashHandler(EXCEPTION_POINTERS* info) {
    // A second crash while the first is handled (another thread, or the handler itself)
    // must not write a second dump or start a second instance: it waits for the end.
    if (g_bCrashing.exchange(true)) {
        Sleep(INFINITE);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    // Never leave a volunteer's task suspended: what holds tasks lets go before the long
    // wait, since the regulators go on running during it.
    if (g_pfnReleaseHolds) g_pfnReleaseHolds();
    WriteCrashDump(info);

    if (g_strProgramPath.empty()) g_strProgramPath = AfxGetModulePath().str();
    size_t slash = g_strProgramPath.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 0) {
        if (g_strProgramFolder.empty()) g_strProgramFolder = g_strProgramPath.substr(0, slash);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi = {};
        wchar_t* commandLine = g_strRestartCommandLine.empty() ? nullptr : &g_strRestartCommandLine[0];
        if (CreateProcessW(g_strProgramPath.c_str(), commandLine, nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, g_strProgramFolder.c_str(), &si,
                           &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            std::wstring text = L"ERROR Unable to restart Kelvane: " + g_strProgramPath + L" in: " + g_strProgramFolder;
            MessageBoxW(nullptr, text.c_str(), L"Kelvane", MB_OK);
        }
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

bool InstallCrashHandler(void (*releaseHolds)()) {
    g_pfnReleaseHolds = releaseHolds;
    g_strProgramPath = AfxGetModulePath().str();
    size_t slash = g_strProgramPath.rfind(L'\\');
    g_strProgramFolder = slash != std::wstring::npos ? g_strProgramPath.substr(0, slash) : std::wstring();
    BuildRestartCommandLine();

    g_bInstalled = true;
    SetUnhandledExceptionFilter(CrashHandler);
    std::set_terminate(OnTerminate);
    signal(SIGABRT, OnAbortSignal);
    // Read back: the filter counts as installed only when it is really in place.
    LPTOP_LEVEL_EXCEPTION_FILTER now = SetUnhandledExceptionFilter(CrashHandler);
    return now == CrashHandler;
}

bool ReassertCrashHandler() {
    if (!g_bInstalled) return false;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CrashHandler);
    return previous != CrashHandler;
}

void SetCrashDumpWait(DWORD milliseconds) { g_dwDumpWait = milliseconds; }

void SetCrashDumpFullMemory(bool full) { g_dumpType = full ? kDumpType : MiniDumpNormal; }

void SetCrashRestartArguments(const wchar_t* arguments) {
    g_strRestartArguments = arguments ? arguments : L"";
    BuildRestartCommandLine();
}
