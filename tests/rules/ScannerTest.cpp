// The process scanner on real processes: busy helpers are listed with their share,
// the never-throttle names are not, and the thread answers a scan request. What the
// scanner measures is held against the helper's own thread times over the same seconds.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "standins/ThermalPlant.h"  // the thread times, and the Toolhelp snapshot
#include "tests/common/TestSupport.h"
#include "tests/common/BusyProcess.h"
#include "throttle/ProcessList.h"
#include "throttle/ThreadProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace {

int RowOf(const CProcessList& list, int pid) {
    for (int r = 0; r < list.m_iCount; ++r)
        if (list.m_iPid[r] == pid) return r;
    return -1;
}

// Scans until the process shows up with at least that many threads (a new process takes
// a moment to reach the snapshot, and to start its threads).
int ScanFor(CProcessList& list, int pid, int threads = 1) {
    kvtest::WaitFor([&] {
        CThreadProcess::ScanProcesses(&list);
        const int row = RowOf(list, pid);
        return row >= 0 && list.m_iThreads[row] >= threads;
    });
    return RowOf(list, pid);
}

// A process's processor time in the scanner's 20 ms units, summed over its threads: the
// reference that the scanner's reading of the system's process table is held to. The
// threads are opened once, so that a reading costs this program next to nothing (it is
// measured too, and must stay idle).
class ThreadClock {
public:
    // Waits until the process has at least that many threads, and opens them.
    ThreadClock(int pid, size_t threads) {
        m_ok = kvtest::WaitFor([&] {
            Close();
            HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
            THREADENTRY32 te{};
            te.dwSize = sizeof te;
            for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
                if (te.th32OwnerProcessID == DWORD(pid))
                    if (HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID)) m_threads.push_back(h);
            CloseHandle(snap);
            return m_threads.size() >= threads;
        });
    }
    ~ThreadClock() { Close(); }
    bool ok() const { return m_ok; }
    double Units() const {
        ULONGLONG total = 0;
        for (HANDLE h : m_threads) {
            FILETIME created, exited, kernel, user;
            if (GetThreadTimes(h, &created, &exited, &kernel, &user))
                total += standin::FileTimeUnits(kernel) + standin::FileTimeUnits(user);
        }
        return double(total) / 200000.0;
    }

private:
    void Close() {
        for (HANDLE h : m_threads) CloseHandle(h);
        m_threads.clear();
    }
    std::vector<HANDLE> m_threads;
    bool m_ok = false;
};

// Each count of the table is divided on its own and read at a moment a little apart
// from the reference's: they may differ by this many units.
const double kUnitSlack = 3;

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

    // The window opens with a reading of the table between two readings of the helper's
    // threads, and closes the same way once the helper has used 10 units by its own
    // count: however busy the machine, it has then been busy for the scanner's rule.
    const ThreadClock clock(busy.pid(), 2);
    ASSERT_TRUE(clock.ok());
    CThreadProcess::MeasureCpuTime(list.get(), false);  // takes the scan's own reading
    const double outerStart = clock.Units();
    CThreadProcess::MeasureCpuTime(list.get(), false);
    const double innerStart = clock.Units();
    double innerEnd = innerStart;
    const ULONGLONG until = GetTickCount64() + kvtest::kWaitMs;
    while ((innerEnd = clock.Units()) - innerStart < 10 && GetTickCount64() < until) Sleep(100);
    ASSERT_GE(innerEnd - innerStart, 10) << "the helper did not run";
    const int total = CThreadProcess::MeasureCpuTime(list.get(), true);
    const double outerEnd = clock.Units();
    const int used = list->m_iCpuTimeUsed[row];
    EXPECT_GE(used, innerEnd - innerStart - kUnitSlack) << "within " << innerStart << " .. " << innerEnd;
    EXPECT_LE(used, outerEnd - outerStart + kUnitSlack) << "within " << outerStart << " .. " << outerEnd;
    EXPECT_GT(used, 4);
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
    std::wstring cmd = L"\"" + exe + L"\" 1 " + std::to_wstring(kvtest::kHelperSeconds);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    kvtest::AtExit end([&] {
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, kvtest::kWaitMs);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    });

    auto list = std::make_unique<CProcessList>(1);
    list->Add(int(pi.dwProcessId), 1, -1, L"kvstill.exe", 0);
    list->Add(0x7FFFFFF0, 1, -1, L"gone.exe", 0);  // no such process
    list->m_iCpuTimeUsed[1] = 55;
    list->m_iCpuTimeLast[1] = 1234;
    CThreadProcess::MeasureCpuTime(list.get(), false);
    EXPECT_EQ(list->m_iCpuTimeUsed[0], list->m_iCpuTimeLast[0]);  // the first pass takes all time so far
    // The new process may still be setting itself up, and a busy machine may hold it
    // back for a while: the exact counts below need its count to have stopped, so wait
    // until it has stood still for a whole second.
    int last = list->m_iCpuTimeLast[0];
    ULONGLONG stillSince = GetTickCount64();
    ASSERT_TRUE(kvtest::WaitFor([&] {
        CThreadProcess::MeasureCpuTime(list.get(), false);
        if (list->m_iCpuTimeLast[0] != last) {
            last = list->m_iCpuTimeLast[0];
            stillSince = GetTickCount64();
        }
        return GetTickCount64() - stillSince >= 1000;
    })) << "the held child's processor time never stood still";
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

    // A reading of the table that lists the new helper: a scan that starts from the
    // last reading finds it.
    auto warm = std::make_unique<CProcessList>(1);
    warm->Add(busy.pid(), 1, -1, L"busy.exe", 0);
    CThreadProcess::MeasureCpuTime(warm.get(), false);
    const ThreadClock clock(busy.pid(), 2);
    ASSERT_TRUE(clock.ok());
    auto list = std::make_unique<CProcessList>(2);
    CThreadProcess* scanner = AfxBeginThread<CThreadProcess>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(scanner);
    scanner->m_bAutoDelete = false;
    scanner->ResumeThread();
    // The helper's time by its own threads' count, read all along while a scan is under
    // way, each reading between two clock readings.
    struct Sample {
        ULONGLONG before, after;
        double units;
    };
    auto scan = [&](CProcessList* into) {
        answer = ScanAnswer{};
        std::vector<Sample> samples;
        auto sample = [&] {
            const ULONGLONG before = GetTickCount64();
            const double units = clock.Units();
            samples.push_back({before, GetTickCount64(), units});
        };
        sample();
        ASSERT_TRUE(scanner->PostThreadMessage(UWM_SCAN_PROCESSES, WPARAM(window), LPARAM(into)));
        ULONGLONG answered = 0;
        ASSERT_TRUE(kvtest::WaitFor([&] {
            kvtest::Pump();
            if (answer.done) answered = GetTickCount64();
            else sample();
            return answer.done;
        })) << "no answer to the scan request";
        // The scanner waits for the next request now, so its window can be read: it
        // opened with the reading the scan started from and closes no earlier than the
        // measuring time after it.
        const DWORD span = 600000;
        const DWORD left = CThreadProcess::WindowLeft(span);
        const ULONGLONG opened = GetTickCount64() - (span - left);
        const ULONGLONG closes = opened + scanner->m_dwMeasureMs;
        EXPECT_GE(answered + 20, closes) << "the answer came " << closes - answered << " ms before the window closed";
        // What the helper used by its own count while the window was open for certain.
        const Sample* first = nullptr;
        const Sample* last = nullptr;
        for (const Sample& s : samples) {
            if (!first && s.before >= opened) first = &s;
            if (s.after + 20 <= closes) last = &s;
        }
        const double inside = first && last && last > first ? last->units - first->units : 0;
        const int row = RowOf(*into, busy.pid());
        ASSERT_GE(row, 0);
        const int used = into->m_iCpuTimeUsed[row];
        EXPECT_GE(used, inside - kUnitSlack) << "the helper used " << inside << " units inside the window";
        EXPECT_EQ(int(into->m_bIdle[row]), used < 4 ? 1 : 0);
        EXPECT_GE(int(answer.total), used);
    };
    scan(list.get());
    // A request right after an answer starts from the reading that closed the last
    // window; its own window still spans the full time, so the helper is busy again.
    auto next = std::make_unique<CProcessList>(2);
    scan(next.get());

    ASSERT_TRUE(scanner->PostThreadMessage(UWM_THREAD_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(scanner->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
    delete scanner;
    DestroyWindow(window);
}
