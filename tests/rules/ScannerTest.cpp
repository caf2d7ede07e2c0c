// The process scanner on real processes: busy helpers are listed with their share,
// the never-throttle names are not, and the thread answers a scan request.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "throttle/ProcessList.h"
#include "throttle/ThreadProcess.h"

#include <memory>
#include <string>

namespace {

int RowOf(const CProcessList& list, int pid) {
    for (int r = 0; r < list.m_iCount; ++r)
        if (list.m_iPid[r] == pid) return r;
    return -1;
}

// Scans until the process shows up with at least that many threads (a new process takes
// a moment to reach the snapshot, and to start its threads).
int ScanFor(CProcessList& list, int pid, int threads = 1) {
    for (int i = 0; i < 300; ++i) {
        CThreadProcess::ScanProcesses(&list);
        const int row = RowOf(list, pid);
        if (row >= 0 && list.m_iThreads[row] >= threads) return row;
        Sleep(100);
    }
    return RowOf(list, pid);
}

}  // namespace

TEST(Scanner, NeverThrottleNamesAsSubstrings) {
    const struct {
        const wchar_t* name;
        bool never;
    } cases[] = {
        {L"kelvane.exe", true},        {L"mykelvane_test.exe", true}, {L"boinc.exe", true},
        {L"boincmgr.exe", true},       {L"xboincx.exe", true},        {L"system", true},
        {L"[system process]", true},   {L"mysystemtool.exe", true},   {L"xlogmeinx.exe", true},
        {L"explorer.exe", true},       {L"rundll32.exe", true},       {L"conhost.exe", true},
        {L"devenv.exe", true},         {L"quillfence.exe", true},     {L"einstein_o3.exe", false},
        {L"render.exe", false},        {L"setiathome.exe", false},    {L"explorer2.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CThreadProcess::NeverThrottled(c.name), c.never) << c.name;
}

TEST(Scanner, BusyHelperIsListedWithItsShareAndNeverThrottledOnesAreNot) {
    BusyProcess busy(1);
    ASSERT_TRUE(busy.ok());
    BusyProcess boinc(L"MyBoincTask", 1);
    BusyProcess system(L"xsystemx", 1);
    ASSERT_TRUE(boinc.ok());
    ASSERT_TRUE(system.ok());

    auto list = std::make_unique<CProcessList>(4);
    ASSERT_GE(ScanFor(*list, busy.pid(), 2), 0);
    EXPECT_EQ(RowOf(*list, boinc.pid()), -1);
    EXPECT_EQ(RowOf(*list, system.pid()), -1);
    const int row = RowOf(*list, busy.pid());
    EXPECT_EQ(std::wstring(list->m_strName[row].GetString()), busy.name() + L".exe");
    EXPECT_GE(list->m_iThreads[row], 2);  // its main thread and the busy one
    EXPECT_EQ(list->m_iGpu[row], -1);
    EXPECT_EQ(list->m_bIdle[row], 0);

    // A new process takes a while to start spinning: wait until it has used 200 ms.
    for (int i = 0; i < 300; ++i) {
        CThreadProcess::MeasureCpuTime(list.get(), false);
        if (list->m_iCpuTimeLast[row] >= 10) break;
        Sleep(100);
    }
    Sleep(2000);
    const int total = CThreadProcess::MeasureCpuTime(list.get(), true);
    // One fully busy processor gives 100 units in 2 s; a loaded machine gives less,
    // but more than the 4 units that make a process busy for a throttle rule.
    EXPECT_GT(list->m_iCpuTimeUsed[row], 4);
    EXPECT_LE(list->m_iCpuTimeUsed[row], 130);
    EXPECT_EQ(list->m_bIdle[row], 0);
    EXPECT_GE(total, list->m_iCpuTimeUsed[row]);
    // The test program itself waited: it is marked idle.
    const int self = RowOf(*list, int(GetCurrentProcessId()));
    ASSERT_GE(self, 0);
    EXPECT_EQ(list->m_bIdle[self], 1);
}

TEST(Scanner, MeasureMarksBelowFourUnitsAndKeepsRowsItCannotOpen) {
    // A suspended child uses no processor time, so its count stays put.
    kvtest::TempDir dir;
    const std::wstring exe = dir.file(L"kvstill.exe");
    ASSERT_TRUE(CopyFileW((kvtest::ProgramFolder() + L"\\kv_busy.exe").c_str(), exe.c_str(), FALSE));
    std::wstring cmd = L"\"" + exe + L"\" 1 60";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));

    auto list = std::make_unique<CProcessList>(1);
    list->Add(int(pi.dwProcessId), 1, -1, L"kvstill.exe", 0);
    list->Add(0x7FFFFFF0, 1, -1, L"gone.exe", 0);  // no such process
    list->m_iCpuTimeUsed[1] = 55;
    list->m_iCpuTimeLast[1] = 1234;
    CThreadProcess::MeasureCpuTime(list.get(), false);
    EXPECT_EQ(list->m_iCpuTimeUsed[0], list->m_iCpuTimeLast[0]);  // the first pass takes all time so far
    // The new process may still be setting itself up: wait until its count stands still.
    for (int i = 0; i < 100; ++i) {
        CThreadProcess::MeasureCpuTime(list.get(), false);
        if (list->m_iCpuTimeUsed[0] == 0) break;
        Sleep(100);
    }
    const int now = list->m_iCpuTimeLast[0];

    list->m_iCpuTimeLast[0] = now - 3;
    EXPECT_EQ(CThreadProcess::MeasureCpuTime(list.get(), true), 3);
    EXPECT_EQ(list->m_bIdle[0], 1);
    list->m_bIdle[0] = 0;
    list->m_iCpuTimeLast[0] = now - 4;
    EXPECT_EQ(CThreadProcess::MeasureCpuTime(list.get(), true), 4);
    EXPECT_EQ(list->m_bIdle[0], 0);
    list->m_iCpuTimeLast[0] = now + 50;  // a count that went back reads as 0
    CThreadProcess::MeasureCpuTime(list.get(), false);
    EXPECT_EQ(list->m_iCpuTimeUsed[0], 0);

    EXPECT_EQ(list->m_iCpuTimeUsed[1], 55);
    EXPECT_EQ(list->m_iCpuTimeLast[1], 1234);
    EXPECT_EQ(list->m_bIdle[1], 0);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

namespace {

struct ScanAnswer {
    bool done = false;
    WPARAM total = 0;
};

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == UWM_SCAN_DONE) {
        auto* a = reinterpret_cast<ScanAnswer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        a->done = true;
        a->total = w;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

TEST(Scanner, ThreadAnswersAScanRequestAndEndsOnQuit) {
    BusyProcess busy(1);
    ASSERT_TRUE(busy.ok());
    WNDCLASSW wc{};
    wc.lpfnWndProc = AnswerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvScanAnswer";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"KvScanAnswer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    ScanAnswer answer;
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(&answer));

    // Until the new helper spins, a 2 s window may find it still starting.
    auto warm = std::make_unique<CProcessList>(1);
    warm->Add(busy.pid(), 1, -1, L"busy.exe", 0);
    for (int i = 0; i < 300; ++i) {
        CThreadProcess::MeasureCpuTime(warm.get(), false);
        if (warm->m_iCpuTimeLast[0] >= 10) break;
        Sleep(100);
    }
    auto list = std::make_unique<CProcessList>(2);
    CThreadProcess* scanner = AfxBeginThread<CThreadProcess>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(scanner);
    scanner->m_bAutoDelete = false;
    scanner->ResumeThread();
    auto scan = [&](CProcessList* into) {
        answer = ScanAnswer{};
        ASSERT_TRUE(scanner->PostThreadMessage(UWM_SCAN_PROCESSES, WPARAM(window), LPARAM(into)));
        for (int i = 0; i < 600 && !answer.done; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (!answer.done) Sleep(50);
        }
        ASSERT_TRUE(answer.done);
        const int row = RowOf(*into, busy.pid());
        ASSERT_GE(row, 0);
        EXPECT_GT(into->m_iCpuTimeUsed[row], 4);
        EXPECT_EQ(into->m_bIdle[row], 0);
        EXPECT_GE(int(answer.total), into->m_iCpuTimeUsed[row]);
    };
    scan(list.get());
    // A request right after an answer starts from the reading that closed the last
    // window; its own window still spans the full time, so the helper is busy again.
    auto next = std::make_unique<CProcessList>(2);
    scan(next.get());

    ASSERT_TRUE(scanner->PostThreadMessage(UWM_THREAD_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(scanner->m_hThread, 30000), WAIT_OBJECT_0);
    delete scanner;
    DestroyWindow(window);
}
