// One reading of the system's process table: ids, names, thread counts and the
// processor time each process has used, all from one call.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CProcessTable {
public:
    struct Entry {
        DWORD pid = 0;
        DWORD threads = 0;
        ULONGLONG created = 0;  // 100 ns since 1601; tells a reused id from its owner
        ULONGLONG time = 0;     // kernel / 200000 + user / 200000: 20 ms units
        std::wstring name;
    };

    // Reads the table now; false (and empty) when it could not be read.
    bool Read();
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The entry of a process id, or null when the reading did not hold it.
    const Entry* Find(DWORD pid) const;
    bool Valid() const { return m_valid; }
    // GetTickCount64 at the reading.
    ULONGLONG Tick() const { return m_tick; }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<DWORD, size_t> m_index;
    ULONGLONG m_tick = 0;
    bool m_valid = false;
};

// Walks a Toolhelp snapshot of the processes, handing visit each one's id, thread count
// and executable name; true when the walk reached the snapshot's end.
bool WalkProcessSnapshot(const std::function<void(DWORD pid, DWORD threads, const wchar_t* name)>& visit);
