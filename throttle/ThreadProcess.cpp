#include "throttle/ThreadProcess.h"

#include "core/Messages.h"
#include "throttle/ProcessList.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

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

// The system's own table of processes: names, ids, thread counts and times in one
// call. Under Wine a Toolhelp snapshot costs several times as much (it walks the same
// table more than once), and GetProcessTimes of another process leaves out most of
// its user time; the table has it, and on Windows both agree.
struct SystemProcessEntry {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER Reserved[3];
    LARGE_INTEGER CreateTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER KernelTime;
    UNICODE_STRING ImageName;
    LONG BasePriority;
    HANDLE UniqueProcessId;
};

using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// Calls f(entry) for each process; false when the table could not be read. The
// buffer grows to the table's size once. Only the scanner thread reads the table (and
// a test or benchmark in its place), so the buffer needs no lock.
template <class F>
bool ForEachSystemProcess(F f) {
    static QueryFn query =
        reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query) return false;
    static std::vector<BYTE> buffer(512 * 1024);
    ULONG needed = 0;
    LONG status = 0;
    for (int tries = 0; tries < 4; ++tries) {
        status = query(5 /* SystemProcessInformation */, buffer.data(), ULONG(buffer.size()), &needed);
        if (status != LONG(0xC0000004)) break;  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 64 * 1024));
    }
    if (status != 0) return false;
    size_t offset = 0;
    while (offset + sizeof(SystemProcessEntry) <= buffer.size()) {
        const auto* e = reinterpret_cast<const SystemProcessEntry*>(buffer.data() + offset);
        f(*e);
        if (!e->NextEntryOffset) break;
        offset += e->NextEntryOffset;
    }
    return true;
}

using TimeTable = std::unordered_map<DWORD, ULONGLONG>;

// The times that the list's own reading of the table brought: the measuring pass that
// follows at once takes them instead of reading the whole table again.
struct ScanTimes {
    TimeTable times;
    ULONGLONG tick = 0;
    bool fresh = false;
};
ScanTimes g_scanTimes;
const ULONGLONG kScanTimesValidMs = 100;

void Remember(TimeTable& times, const SystemProcessEntry& e) {
    // Kernel and user time in 20 ms units, each divided on its own.
    times[DWORD(ULONG_PTR(e.UniqueProcessId))] =
        ULONGLONG(e.KernelTime.QuadPart) / 200000 + ULONGLONG(e.UserTime.QuadPart) / 200000;
}

TimeTable SystemProcessTimes() {
    if (g_scanTimes.fresh) {
        g_scanTimes.fresh = false;
        if (GetTickCount64() - g_scanTimes.tick < kScanTimesValidMs) return std::move(g_scanTimes.times);
    }
    TimeTable times;
    times.reserve(512);
    ForEachSystemProcess([&](const SystemProcessEntry& e) { Remember(times, e); });
    return times;
}

void AddUnlessNeverThrottled(CProcessList* list, DWORD pid, DWORD threads, const wchar_t* name) {
    CString lower(name);
    lower.MakeLower();
    if (CThreadProcess::NeverThrottled(lower)) return;
    list->Add(int(pid), int(threads), -1, name, 0);
}

bool ScanWithToolhelp(CProcessList* list) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool walked = false;
    if (Process32FirstW(snap, &entry)) {
        do AddUnlessNeverThrottled(list, entry.th32ProcessID, entry.cntThreads, entry.szExeFile);
        while (Process32NextW(snap, &entry));
        walked = GetLastError() == ERROR_NO_MORE_FILES;
    }
    CloseHandle(snap);
    return walked;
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
    int entries = 0;
    g_scanTimes.times.clear();
    const bool read = ForEachSystemProcess([&](const SystemProcessEntry& e) {
        ++entries;
        Remember(g_scanTimes.times, e);
        const DWORD pid = DWORD(ULONG_PTR(e.UniqueProcessId));
        // The idle pseudo-process has no image name; Toolhelp calls it "[System Process]".
        const std::wstring name = pid == 0 || !e.ImageName.Buffer
                                      ? std::wstring(L"[System Process]")
                                      : std::wstring(e.ImageName.Buffer, e.ImageName.Length / sizeof(wchar_t));
        AddUnlessNeverThrottled(list, pid, e.NumberOfThreads, name.c_str());
    });
    if (read) {
        g_scanTimes.tick = GetTickCount64();
        g_scanTimes.fresh = true;
        return entries > 0;
    }
    list->Reset();
    return ScanWithToolhelp(list);
}

int CThreadProcess::MeasureCpuTime(CProcessList* list, bool mark) {
    const TimeTable systemTimes = SystemProcessTimes();
    int total = 0;
    for (int i = 0; i < list->m_iCount && i < CProcessList::kCapacity; ++i) {
        HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, DWORD(list->m_iPid[i]));
        if (!process) continue;
        // The table's times; GetProcessTimes (another call per process) only for a
        // process that the table did not hold.
        ULONGLONG current = 0;
        const auto found = systemTimes.find(DWORD(list->m_iPid[i]));
        if (found != systemTimes.end()) {
            current = found->second;
        } else {
            FILETIME created, exited, kernel, user;
            if (GetProcessTimes(process, &created, &exited, &kernel, &user))
                current = Ticks(kernel) / 200000 + Ticks(user) / 200000;
        }
        CloseHandle(process);
        int used = int(current) - list->m_iCpuTimeLast[i];
        if (used < 0) used = 0;
        list->m_iCpuTimeLast[i] = int(current);
        list->m_iCpuTimeUsed[i] = used;
        total += used;
        if (mark && used < 4) list->m_bIdle[i] = 1;
    }
    return total;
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
                    Sleep(m_dwMeasureMs);
                    total = MeasureCpuTime(list, true);
                }
                if (msg.wParam) ::PostMessageW(reinterpret_cast<HWND>(msg.wParam), UWM_SCAN_DONE, WPARAM(total), 0);
            }
        }
        if (!m_bQuit) Sleep(100);
    }
    return FALSE;
}
