/*
 * Keeps the suspended-thread journal in a file of fixed size kFileSize mapped into memory: a
 * header, then kTables blocks of kEntries entries. Open waits for the file to be free, sizes and
 * maps it, and resets it unless the header matches; Record and Clear then write single entries,
 * with tid written last so a non-zero tid marks a complete entry. StartSuspendJournal runs Recover
 * once, before SetActive publishes the journal, to resume threads an earlier run left recorded.
 * Close unmaps, releases the handles and withdraws the journal from Active when it is the
 * published one.
 */
#include "throttle/SuspendJournal.h"

#include <cstring>

namespace {
std::atomic<CSuspendJournal*> g_active{nullptr};

void PauseBeforeRetry() { Sleep(100); }
void (*g_retryPause)() = PauseBeforeRetry;

uint64_t CreationTime(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
}  // namespace

bool DescribeThread(HANDLE thread, uint32_t& pid, uint32_t& tid, uint64_t& created) {
    tid = GetThreadId(thread);
    pid = GetProcessIdOfThread(thread);
    created = CreationTime(thread);
    return tid != 0 && pid != 0;
}

CSuspendJournal::~CSuspendJournal() { Close(); }

bool CSuspendJournal::Open(const wchar_t* path) {
    Close();
    // A program that ends for a restart starts its successor while it still holds the
    // journal: wait a while for it to let go rather than run without a journal.
    for (int tries = 0; tries < 100; ++tries) {
        // Share mode 0 gives this process sole access, so a predecessor still holding the file
        // causes ERROR_SHARING_VIOLATION; 100 tries with the default pause wait about 10 seconds,
        // and any other error ends the loop at once.
        m_file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        g_retryPause();
    }
    if (m_file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    const bool sized = GetFileSizeEx(m_file, &size) && uint64_t(size.QuadPart) == kFileSize;
    if (!sized) {
        LARGE_INTEGER end;
        end.QuadPart = LONGLONG(kFileSize);
        // A file of any other size, a new one included, is cut or extended to kFileSize and is
        // never trusted, so it is zeroed below.
        if (!SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file)) {
            Close();
            return false;
        }
    }
    m_mapping = CreateFileMappingW(m_file, nullptr, PAGE_READWRITE, DWORD(uint64_t(kFileSize) >> 32),
                                   DWORD(kFileSize & 0xFFFFFFFFu), nullptr);
    if (m_mapping) m_view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kFileSize);
    if (!m_view) {
        Close();
        return false;
    }
    Header* header = static_cast<Header*>(m_view);
    const bool trusted = sized && header->magic == kMagic && header->version == kVersion &&
                         header->tables == uint32_t(kTables) && header->entries == uint32_t(kEntries);
    if (!trusted) {
        // A torn or foreign file names nothing we can trust: start it afresh.
        std::memset(m_view, 0, kFileSize);
        header->magic = kMagic;
        header->version = kVersion;
        header->tables = kTables;
        header->entries = kEntries;
    }
    m_entries = reinterpret_cast<Entry*>(header + 1);
    return true;
}

void CSuspendJournal::Close() {
    if (g_active.load() == this) g_active = nullptr;
    m_entries = nullptr;
    if (m_view) UnmapViewOfFile(m_view);
    m_view = nullptr;
    if (m_mapping) CloseHandle(m_mapping);
    m_mapping = nullptr;
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

// The slot is table * kEntries + index, e.g. table 2, index 5 is entry 12005; out of range or
// closed gives null, which Record and Clear ignore.
CSuspendJournal::Entry* CSuspendJournal::At(int table, int index) const {
    if (!m_entries || table < 0 || table >= kTables || index < 0 || index >= kEntries) return nullptr;
    return &m_entries[size_t(table) * kEntries + size_t(index)];
}

void CSuspendJournal::Record(int table, int index, uint32_t pid, uint32_t tid, uint64_t created) {
    Entry* e = At(table, index);
    if (!e) return;
    e->pid = pid;
    e->created = created;
    // The release store follows pid and created, so a reader that sees the tid also sees that
    // identity.
    e->tid.store(tid, std::memory_order_release);
}

void CSuspendJournal::Clear(int table, int index) {
    if (Entry* e = At(table, index)) e->tid.store(0, std::memory_order_release);
}

int CSuspendJournal::Recover() {
    if (!m_entries) return 0;
    int resumed = 0;
    for (size_t i = 0; i < size_t(kTables) * kEntries; ++i) {
        Entry& e = m_entries[i];
        // Read before the exchange: an exchange writes, and would dirty every page.
        if (e.tid.load(std::memory_order_relaxed) == 0) continue;
        // The exchange clears the entry before the resume, so each recorded suspend is resumed at
        // most once.
        const uint32_t tid = e.tid.exchange(0);
        if (tid == 0) continue;
        HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, tid);
        if (!h) continue;  // the thread has ended
        // A reused thread id belongs to another thread: never resume what we did not suspend.
        if (GetProcessIdOfThread(h) == e.pid && CreationTime(h) == e.created && e.created != 0 &&
            ResumeThread(h) != DWORD(-1))
            ++resumed;
        CloseHandle(h);
    }
    return resumed;
}

CSuspendJournal* CSuspendJournal::Active() { return g_active.load(std::memory_order_acquire); }

void CSuspendJournal::SetActive(CSuspendJournal* journal) { g_active.store(journal, std::memory_order_release); }

void CSuspendJournal::SetRetryPause(void (*pause)()) { g_retryPause = pause ? pause : PauseBeforeRetry; }

int StartSuspendJournal(const wchar_t* path, bool* opened) {
    static CSuspendJournal journal;
    const bool ok = journal.Open(path);
    if (opened) *opened = ok;
    if (!ok) return 0;
    const int resumed = journal.Recover();
    CSuspendJournal::SetActive(&journal);
    return resumed;
}
