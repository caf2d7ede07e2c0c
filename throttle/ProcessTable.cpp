/*
 * Read fetches every process record in one NtQuerySystemInformation call through ntdll, growing a
 * per-thread buffer until the records fit. It then walks the chained records into m_entries, with
 * m_index mapping each pid to its position for Find. Each Read replaces the previous reading
 * entirely. WalkProcessSnapshot is a separate Toolhelp enumeration that hands each process to a
 * callback.
 */
#include "throttle/ProcessTable.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>

namespace {

// Layout of one SystemProcessInformation record, as far as it is read here.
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

// STATUS_INFO_LENGTH_MISMATCH: the buffer was too small.
const LONG kInfoLengthMismatch = LONG(0xC0000004);

}  // namespace

bool CProcessTable::Read() {
    // Resolved once. If the export is missing, every Read fails.
    static const QueryFn query =
        reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    m_entries.clear();
    m_index.clear();
    // Cleared first, so a failed read leaves the table empty and invalid.
    m_valid = false;
    if (!query) return false;
    // Kept between readings: the table's size changes little from one to the next.
    static thread_local std::vector<BYTE> buffer(512 * 1024);
    ULONG needed = 0;
    LONG status = 0;
    // Up to four tries, growing to the larger of double the size or needed plus 64 KiB, because
    // processes may appear between calls. Example: 512 KiB with 600 KiB needed grows to 1 MiB.
    for (int tries = 0; tries < 4; ++tries) {
        status = query(5 /* SystemProcessInformation */, buffer.data(), ULONG(buffer.size()), &needed);
        if (status != kInfoLengthMismatch) break;
        buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 64 * 1024));
    }
    // Any other failure fails the read, and so does a buffer still too small after four tries.
    if (status != 0) return false;
    m_tick = GetTickCount64();
    size_t offset = 0;
    // No record header is ever read past the end of the buffer.
    while (offset + sizeof(SystemProcessEntry) <= buffer.size()) {
        const auto* e = reinterpret_cast<const SystemProcessEntry*>(buffer.data() + offset);
        Entry entry;
        entry.pid = DWORD(ULONG_PTR(e->UniqueProcessId));
        entry.threads = e->NumberOfThreads;
        entry.created = ULONGLONG(e->CreateTime.QuadPart);
        // Each count divided on its own, as the times of a process handle are.
        entry.time = ULONGLONG(e->KernelTime.QuadPart) / 200000 + ULONGLONG(e->UserTime.QuadPart) / 200000;
        // The idle pseudo-process has no image name; Toolhelp calls it "[System Process]".
        entry.name = entry.pid == 0 || !e->ImageName.Buffer
                         ? std::wstring(L"[System Process]")
                         : std::wstring(e->ImageName.Buffer, e->ImageName.Length / sizeof(wchar_t));
        // For a duplicate pid the index keeps the later record.
        m_index[entry.pid] = m_entries.size();
        m_entries.push_back(std::move(entry));
        // A zero offset marks the last record.
        if (!e->NextEntryOffset) break;
        offset += e->NextEntryOffset;
    }
    m_valid = true;
    return true;
}

const CProcessTable::Entry* CProcessTable::Find(DWORD pid) const {
    const auto found = m_index.find(pid);
    // The pointer stays valid only until the next Read.
    return found == m_index.end() ? nullptr : &m_entries[found->second];
}

bool WalkProcessSnapshot(const std::function<void(DWORD pid, DWORD threads, const wchar_t* name)>& visit) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool walked = false;
    if (Process32FirstW(snap, &entry)) {
        do visit(entry.th32ProcessID, entry.cntThreads, entry.szExeFile);
        while (Process32NextW(snap, &entry));
        // The walk counts as complete only when the enumeration ended with ERROR_NO_MORE_FILES.
        walked = GetLastError() == ERROR_NO_MORE_FILES;
    }
    CloseHandle(snap);
    return walked;
}
