// The process scanner's cost with many running processes, under Wine.
//   kv_bench_scanner.exe [processes (300)] [scans (10)]
// Starts that many idle child processes (copies of itself that only sleep), then runs
// the real scanner thread at the Rules page's fastest pace: each request goes out as
// soon as the answer to the one before has arrived. Reports the processor time the
// scanning process spent per scan and as a share of one core over the run. The lines
// "measuring" and "measured" bracket the run, so that bench/scanner.sh can add what
// the wineserver spent for it.
#include "core/Messages.h"
#include "framework/Thread.h"
#include "throttle/ProcessList.h"
#include "throttle/ThreadProcess.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

ULONGLONG OwnCpu100ns() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto t = [](const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return t(k) + t(u);
}

double NowMs() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

bool g_answered = false;
int g_total = 0;

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == UWM_SCAN_DONE) {
        g_answered = true;
        g_total = int(w);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

std::vector<PROCESS_INFORMATION> StartIdleChildren(int count) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<PROCESS_INFORMATION> started;
    for (int i = 0; i < count; ++i) {
        wchar_t cmd[MAX_PATH + 32];
        swprintf(cmd, MAX_PATH + 32, L"\"%ls\" --child 600", self);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) break;
        started.push_back(pi);
    }
    return started;
}

void EndChildren(std::vector<PROCESS_INFORMATION>& started) {
    for (auto& pi : started) {
        TerminateProcess(pi.hProcess, 0);
        CloseHandle(pi.hThread);
    }
    for (auto& pi : started) {
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
    }
}

// One request to the scanner and its answer, with the window's messages pumped.
bool ScanOnce(CThreadProcess* scanner, HWND window, CProcessList* list) {
    g_answered = false;
    if (!scanner->PostThreadMessage(UWM_SCAN_PROCESSES, WPARAM(window), LPARAM(list))) return false;
    // Sleeps until a message comes, so that the waiting costs nothing; at most 60 s.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (!g_answered && GetTickCount64() < deadline) {
        MSG msg;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT) == WAIT_OBJECT_0)
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return g_answered;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"--child") == 0) {
        Sleep(DWORD(_wtoi(argc > 2 ? argv[2] : L"600")) * 1000);
        return 0;
    }
    const int children = argc > 1 ? _wtoi(argv[1]) : 300;
    const int scans = argc > 2 ? _wtoi(argv[2]) : 10;
    std::vector<PROCESS_INFORMATION> started = StartIdleChildren(children);
    std::printf("started %zu idle processes\n", started.size());

    auto list = std::make_unique<CProcessList>(16);
    // Wait until the children have reached the process table (bounded).
    for (int i = 0; i < 600; ++i) {
        CThreadProcess::ScanProcesses(list.get());
        if (list->m_iCount >= int(started.size())) break;
        Sleep(100);
    }
    std::printf("the scan lists %d processes\n", list->m_iCount);

    WNDCLASSW wc{};
    wc.lpfnWndProc = AnswerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvScanBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"KvScanBench", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    CThreadProcess* scanner = AfxBeginThread<CThreadProcess>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    scanner->m_bAutoDelete = false;
    scanner->ResumeThread();

    int ok = 0;
    std::printf("measuring\n");
    std::fflush(stdout);
    const ULONGLONG cpu0 = OwnCpu100ns();
    const double wall0 = NowMs();
    for (int s = 0; s < scans; ++s) {
        if (!ScanOnce(scanner, window, list.get())) break;
        ++ok;
    }
    const double cpuMs = double(OwnCpu100ns() - cpu0) / 10000.0;
    const double wallMs = NowMs() - wall0;
    std::printf("measured\n");
    std::fflush(stdout);

    if (ok < scans) std::printf("the scanner answered only %d of %d requests\n", ok, scans);
    std::printf("%d scans of %d rows in %.0f ms: %.2f ms processor time and %.0f ms wall per scan\n", ok,
                list->m_iCount, wallMs, ok ? cpuMs / ok : 0.0, ok ? wallMs / ok : 0.0);
    std::printf("the scanning process: %.3f%% of one core (goal below 1%%)\n", wallMs > 0 ? cpuMs / wallMs * 100 : 0);

    scanner->PostThreadMessage(UWM_THREAD_QUIT, 0, 0);
    WaitForSingleObject(scanner->m_hThread, 10000);
    delete scanner;
    DestroyWindow(window);
    EndChildren(started);
    return ok == scans ? 0 : 1;
}
