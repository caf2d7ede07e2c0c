#include "throttle/ThreadProcess.h"

#include "core/Messages.h"
#include "throttle/ProcessList.h"
#include "throttle/ProcessTable.h"

#include <iterator>
#include <unordered_map>

namespace {

const wchar_t* const kNeverThrottle[] = {
    L"kelvane",         L"quillfence.exe",  L"system",         L"smss.exe",
    L"wininit.exe",     L"csrss.exe",       L"winlogon.exe",   L"services.exe",
    L"lsass.exe",       L"lsm.exe",         L"vchost.exe",     L"explorer.exe",
    L"rundll",          L"nvvsvc.exe",      L"livesrv.exe",    L"seccenter.exe",
    L"vsserv.exe",      L"lmiguardian.exe", L"logmein",        L"unsecapp.exe",
    L"wmiprvse.exe",    L"trustedinstaller.exe", L"wmiadap.exe", L"lvprcsrv.exe",
    L"slsvc.exe",       L"taskeng.exe",     L"taskmgr.exe",    L"dwm.exe",
    L"sidebar.exe",     L"ctxfihlp.exe",    L"cthelper.exe",   L"ctxfispi.exe",
    L"ctaudsvc.exe",    L"nvvsvc.exe",      L"iaanotif.exe",   L"iaantmon.exe",
    L"taskhost.exe",    L"taskhost.exe",    L"conhost.exe",    L"mspdbsrv.exe",
    L"devenv.exe",
};

// Times come from the system's process table, one call for every process: under Wine a
// Toolhelp snapshot costs several times as much, and GetProcessTimes of another process
// leaves out most of its user time; on Windows both agree with the table.
//
// Only the scanner thread uses these readings (a test or benchmark in its place), so
// they need no lock. The exit does not wait for the scanner, which may still be measuring
// while the process ends: the readings and the openable cache are never freed, so the
// run-time's clean-up cannot pull them from under it.
struct Readings {
    CProcessTable baseline;  // the list's own reading, taken by the scan
    const CProcessList* baselineFor = nullptr;  // the list it still has to measure
    CProcessTable closing;   // the reading that closed the last measuring window
};
Readings& g_readings = *new Readings;

// A closing reading younger than this opens the next window too: the Rules page asks
// again within about a second of an answer, and one reading less halves the cost.
const ULONGLONG kReuseMs = 1500;

// Whether a process could be opened, by id and creation time: the answer does not change
// while the process lives, and opening every process twice a scan is most of the cost
// that remains.
struct Openable {
    ULONGLONG created;
    bool opened;
};
std::unordered_map<DWORD, Openable>& g_openable = *new std::unordered_map<DWORD, Openable>;

bool CanOpen(DWORD pid, ULONGLONG created) {
    const auto known = g_openable.find(pid);
    if (known != g_openable.end() && known->second.created == created) return known->second.opened;
    HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, pid);
    if (process) CloseHandle(process);
    g_openable[pid] = {created, process != nullptr};
    return process != nullptr;
}

// Forgets processes that have ended, once the cache has grown well past the table.
void PruneOpenable(const CProcessTable& table) {
    if (g_openable.size() <= table.Entries().size() + 256) return;
    for (auto it = g_openable.begin(); it != g_openable.end();)
        it = table.Find(it->first) ? std::next(it) : g_openable.erase(it);
}

void AddUnlessNeverThrottled(CProcessList* list, DWORD pid, DWORD threads, const wchar_t* name) {
    CString lower(name);
    lower.MakeLower();
    if (CThreadProcess::NeverThrottled(lower)) return;
    list->Add(int(pid), int(threads), -1, name, 0);
}

ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

bool CThreadProcess::NeverThrottled(const wchar_t* lowerName) {
    const std::wstring name(lowerName ? lowerName : L"");
    if (name.find(L"boinc") != std::wstring::npos) return true;
    for (const wchar_t* word : kNeverThrottle)
        if (name.find(word) != std::wstring::npos) return true;
    return false;
}

bool CThreadProcess::ScanProcesses(CProcessList* list) {
    list->Reset();
    Readings& r = g_readings;
    if (r.closing.Valid() && GetTickCount64() - r.closing.Tick() < kReuseMs)
        r.baseline = r.closing;
    else
        r.baseline.Read();
    r.baselineFor = r.baseline.Valid() ? list : nullptr;
    if (r.baseline.Valid()) {
        for (const CProcessTable::Entry& e : r.baseline.Entries())
            AddUnlessNeverThrottled(list, e.pid, e.threads, e.name.c_str());
        return !r.baseline.Entries().empty();
    }
    list->Reset();
    return WalkProcessSnapshot(
        [list](DWORD pid, DWORD threads, const wchar_t* name) { AddUnlessNeverThrottled(list, pid, threads, name); });
}

int CThreadProcess::MeasureCpuTime(CProcessList* list, bool mark) {
    // The pass that follows a scan measures against the scan's own reading; every other
    // pass reads the table now and closes a window.
    Readings& r = g_readings;
    const CProcessTable* table = &r.baseline;
    if (r.baselineFor == list) {
        r.baselineFor = nullptr;
    } else {
        r.closing.Read();
        PruneOpenable(r.closing);
        table = &r.closing;
    }
    int total = 0;
    for (int i = 0; i < list->m_iCount && i < CProcessList::kCapacity; ++i) {
        const DWORD pid = DWORD(list->m_iPid[i]);
        ULONGLONG current = 0;
        if (const CProcessTable::Entry* e = table->Find(pid)) {
            if (!CanOpen(pid, e->created)) continue;
            current = e->time;
        } else {
            // Not in the table (it could not be read, or the process is new or gone).
            HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, pid);
            if (!process) continue;
            FILETIME created, exited, kernel, user;
            if (GetProcessTimes(process, &created, &exited, &kernel, &user))
                current = Ticks(kernel) / 200000 + Ticks(user) / 200000;
            CloseHandle(process);
        }
        int used = int(current) - list->m_iCpuTimeLast[i];
        if (used < 0) used = 0;
        list->m_iCpuTimeLast[i] = int(current);
        list->m_iCpuTimeUsed[i] = used;
        total += used;
        if (mark && used < 4) list->m_bIdle[i] = 1;
    }
    return total;
}

DWORD CThreadProcess::WindowLeft(DWORD windowMs) {
    const Readings& r = g_readings;
    if (!r.baseline.Valid()) return windowMs;
    const ULONGLONG age = GetTickCount64() - r.baseline.Tick();
    return age < windowMs ? DWORD(windowMs - age) : 0;
}

BOOL CThreadProcess::InitInstance() {
    while (!m_bQuit) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == UWM_THREAD_QUIT) {
                m_bQuit = 1;
            } else if (msg.message == UWM_SCAN_PROCESSES) {
                CProcessList* list = reinterpret_cast<CProcessList*>(msg.lParam);
                int total = 0;
                if (list) {
                    ScanProcesses(list);
                    MeasureCpuTime(list, false);
                    Sleep(WindowLeft(m_dwMeasureMs));
                    total = MeasureCpuTime(list, true);
                }
                if (msg.wParam) ::PostMessageW(reinterpret_cast<HWND>(msg.wParam), UWM_SCAN_DONE, WPARAM(total), 0);
            }
        }
        if (!m_bQuit) Sleep(100);
    }
    return FALSE;
}
