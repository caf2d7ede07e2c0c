// A record of the threads that the regulators hold suspended, kept in a mapped file in
// the per-user folder. Its pages reach the disk even when the process is killed, so the
// next start can resume what a killed program left suspended. Each suspend and resume
// costs a store into the mapping, never a file write.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class CSuspendJournal {
public:
    static const int kTables = 64;     // as many as live handle tables
    static const int kEntries = 6000;  // as many as a table has handles

    struct Entry {
        uint32_t pid;
        std::atomic<uint32_t> tid;  // 0: free; written last, cleared first
        uint64_t created;           // the thread's creation time (FILETIME units)
    };
    struct Header {
        uint32_t magic;
        uint32_t version;
        uint32_t tables;
        uint32_t entries;
    };
    static const uint32_t kMagic = 0x4A53564Bu;  // "KVSJ"
    static const uint32_t kVersion = 1;
    static constexpr size_t kFileSize = sizeof(Header) + sizeof(Entry) * size_t(kTables) * kEntries;

    CSuspendJournal() = default;
    ~CSuspendJournal();
    CSuspendJournal(const CSuspendJournal&) = delete;
    CSuspendJournal& operator=(const CSuspendJournal&) = delete;

    // Maps the journal file, creating it when missing. A file of another size or with a
    // foreign header is not trusted: it is reset, and Recover finds nothing in it.
    bool Open(const wchar_t* path);
    void Close();
    bool IsOpen() const { return m_entries != nullptr; }

    // After a successful suspend of ours.
    void Record(int table, int index, uint32_t pid, uint32_t tid, uint64_t created);
    // Before the resume of that suspend.
    void Clear(int table, int index);

    // Resumes, once, each recorded thread that still exists in the same process with the
    // same creation time, and clears the journal. Returns how many it resumed.
    int Recover();

    // The journal the regulators write to; null when none is open (tests, or no folder).
    static CSuspendJournal* Active();
    static void SetActive(CSuspendJournal* journal);
    // What Open does between two refused tries (100 ms); null puts that back. Tests use
    // it to see a refused try.
    static void SetRetryPause(void (*pause)());

private:
    Entry* At(int table, int index) const;

    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
    Entry* m_entries = nullptr;
};

// The thread's identity for the journal; false when the handle tells nothing.
bool DescribeThread(HANDLE thread, uint32_t& pid, uint32_t& tid, uint64_t& created);

// Opens the program's journal at path, resumes what an earlier run left suspended and
// makes the journal the regulators' own. Call once, before any regulator runs. Returns
// how many threads it resumed; *opened tells whether the journal could be opened.
int StartSuspendJournal(const wchar_t* path, bool* opened);
