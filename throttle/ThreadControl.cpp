/*
 * Walks Toolhelp snapshots to find processes by name, to open suspendable handles to the busy
 * threads of given processes, and to write a listing of every process with its access results and
 * thread ids. Snapshots and handles sit in scoped wrappers, so only the handles OpenThreads places
 * in the caller's table outlive a call.
 */
#include "throttle/ThreadControl.h"

#include "framework/Scoped.h"
#include "throttle/ProcessList.h"

#include <tlhelp32.h>

namespace {

// Joins a FILETIME into one count of 100 ns units, the unit of kCpuTimeThreshold.
ULONGLONG ToUnits(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

}  // namespace

bool CThreadControl::BusyEnough(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return false;
    // Kernel and user time are compared apart, not summed. A thread whose times cannot be read
    // counts as not busy.
    return ToUnits(kernel) >= kCpuTimeThreshold || ToUnits(user) >= kCpuTimeThreshold;
}

bool CThreadControl::OpenThreads(const int* processIds, int n, int& count, HANDLE* table) {
    if (n == 0) return false;
    // A negative n opens nothing and still reports success.
    if (n < 0) return true;
    bool result = true;
    const DWORD self = GetCurrentProcessId();
    // Each process gets its own snapshot. A failure for one process makes the result false but
    // does not stop the others.
    for (int k = 0; k < n; ++k) {
        const DWORD pid = DWORD(processIds[k]);
        // The program never suspends itself, whatever a list says.
        if (pid == self) {
            result = false;
            continue;
        }
        CScopedFileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        if (!snap) {
            result = false;
            continue;
        }
        bool failed = false;
        int kept = 0;
        THREADENTRY32 te;
        te.dwSize = sizeof te;
        for (BOOL ok = Thread32First(snap.get(), &te); ok; ok = Thread32Next(snap.get(), &te)) {
            if (te.th32OwnerProcessID != pid) continue;
            CScopedHandle h(OpenThread(THREAD_SUSPEND_RESUME | THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION,
                                       FALSE, te.th32ThreadID));
            if (!h) {
                failed = true;
                continue;
            }
            // A kept handle passes to the table, whose owner closes it.
            if (count < kMaxHandles && BusyEnough(h.get())) {
                table[count++] = h.release();
                ++kept;
            }
        }
        if (failed || kept == 0) result = false;
    }
    return result;
}

bool CThreadControl::FindProcesses(const wchar_t* name, CProcessList* list) {
    CScopedFileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return false;
    const CString part(name ? name : L"");
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe)) {
        // An empty name adds nothing yet returns true. The test is a substring search in the
        // lower-cased file name, so name must already be lower case.
        if (part.IsEmpty() || pe.th32ProcessID == self) continue;
        CString exe(pe.szExeFile);
        exe.MakeLower();
        if (exe.Find(part) >= 0) list->Add(int(pe.th32ProcessID), int(pe.cntThreads), -1, exe, 0);
    }
    return true;
}

bool CThreadControl::ListProcesses(CString& text) {
    CScopedFileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) {
        text = L"ERROR: CreateToolhelp32Snapshot (of processes)\r\n";
        return false;
    }
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    if (!Process32FirstW(snap.get(), &pe)) {
        text = L"Process32First";
        return false;
    }
    // Text is appended to what the caller passed, except the two errors, which replace it.
    do {
        text.AppendFormat(L"%s", pe.szExeFile);
        // Each open is only a probe whose handle closes at once; the text records which access
        // could be had.
        if (CScopedHandle h(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pe.th32ProcessID)); h) {
            if (GetPriorityClass(h.get()) == 0) text += L"GetPriorityClass";
        } else {
            text += L" - Denied";
        }
        if (CScopedHandle(OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pe.th32ProcessID))) text += L" OPsr";
        if (CScopedHandle(OpenProcess(MAXIMUM_ALLOWED, FALSE, pe.th32ProcessID))) text += L" OPmx";
        text.AppendFormat(L" PID:0x%08X", pe.th32ProcessID);
        text.AppendFormat(L" - Threads: %d", int(pe.cntThreads));
        CString threads;
        ListThreads(int(pe.th32ProcessID), threads);
        text += threads;
        text += L"\r\n\r\n";
    } while (Process32NextW(snap.get(), &pe));
    return true;
}

bool CThreadControl::ListThreads(int processId, CString& text) {
    text.Empty();
    CScopedFileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap) return false;
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    if (!Thread32First(snap.get(), &te)) {
        text = L"ERROR: Thread32First\r\n";
        return false;
    }
    int n = 0;
    do {
        // continue in a do-while jumps to the condition, so the next entry is still fetched.
        if (te.th32OwnerProcessID != DWORD(processId)) continue;
        if (n % 10 == 9) text += L"\r\n";  // before the 10th, 20th, ... id
        text.AppendFormat(n == 0 ? L"(0x%08X" : L", 0x%08X", te.th32ThreadID);
        ++n;
    } while (Thread32Next(snap.get(), &te));
    if (n > 0) text += L")";
    return true;
}
