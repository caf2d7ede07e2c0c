// The suspend journal with real threads of this process: what it records, what a later
// start resumes from it, and what it must never resume.
#include <gtest/gtest.h>

#include "tests/common/TestSupport.h"
#include "throttle/Regulators.h"
#include "throttle/SuspendJournal.h"

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// A thread that only waits for its end; its suspend count is read by suspending it once.
class Sleeper {
public:
    Sleeper() { m_thread = CreateThread(nullptr, 0, &Run, this, 0, &m_tid); }
    ~Sleeper() {
        while (ResumeThread(m_thread) > 1) {}
        m_stop = true;
        WaitForSingleObject(m_thread, kvtest::kWaitMs);
        CloseHandle(m_thread);
    }
    HANDLE handle() const { return m_thread; }
    DWORD tid() const { return m_tid; }
    // The suspend count that others hold.
    DWORD SuspendCount() const {
        const DWORD before = SuspendThread(m_thread);
        ResumeThread(m_thread);
        return before;
    }
    uint64_t Created() const {
        uint32_t pid, tid;
        uint64_t created = 0;
        DescribeThread(m_thread, pid, tid, created);
        return created;
    }

private:
    static DWORD WINAPI Run(LPVOID p) {
        auto* self = static_cast<Sleeper*>(p);
        while (!self->m_stop) Sleep(5);
        return 0;
    }
    HANDLE m_thread = nullptr;
    DWORD m_tid = 0;
    std::atomic<bool> m_stop{false};
};

class SuspendJournalTest : public ::testing::Test {
protected:
    std::wstring Path() const { return m_dir.file(L"suspended.journal"); }
    kvtest::TempDir m_dir;
};

TEST_F(SuspendJournalTest, ALaterStartResumesExactlyTheRecordedThreads) {
    Sleeper held, foreign;
    {
        CSuspendJournal journal;
        ASSERT_TRUE(journal.Open(Path().c_str()));
        ASSERT_NE(SuspendThread(held.handle()), DWORD(-1));
        journal.Record(3, 17, GetCurrentProcessId(), held.tid(), held.Created());
        // BOINC's own suspend of another thread: not ours, not in the journal.
        ASSERT_NE(SuspendThread(foreign.handle()), DWORD(-1));
        // The program dies here; the journal is closed without a resume.
    }
    CSuspendJournal next;
    ASSERT_TRUE(next.Open(Path().c_str()));
    EXPECT_EQ(next.Recover(), 1);
    EXPECT_EQ(held.SuspendCount(), 0u);
    EXPECT_EQ(foreign.SuspendCount(), 1u) << "a thread the journal does not name stays as it is";
    EXPECT_EQ(next.Recover(), 0) << "the journal is cleared once it is recovered";
    ResumeThread(foreign.handle());
}

// Set at the successor's first refused try, which then waits until the ending program
// has let go: the successor is refused at least once, however the threads are scheduled.
HANDLE g_refused = nullptr;
HANDLE g_letGo = nullptr;
void PauseAtARefusedTry() {
    SetEvent(g_refused);
    WaitForSingleObject(g_letGo, kvtest::kWaitMs);
}

TEST_F(SuspendJournalTest, ASuccessorWaitsForTheEndingProgramToLetGoOfTheJournal) {
    Sleeper held;
    auto ending = std::make_unique<CSuspendJournal>();
    ASSERT_TRUE(ending->Open(Path().c_str()));
    ASSERT_NE(SuspendThread(held.handle()), DWORD(-1));
    ending->Record(0, 0, GetCurrentProcessId(), held.tid(), held.Created());
    g_refused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CSuspendJournal::SetRetryPause(PauseAtARefusedTry);
    kvtest::AtExit restore([&] {
        CSuspendJournal::SetRetryPause(nullptr);
        for (HANDLE* e : {&g_refused, &g_letGo, &opened}) {
            CloseHandle(*e);
            *e = nullptr;
        }
    });
    // The ending program lets go once its successor has been refused.
    bool refused = false;
    std::thread closer([&] {
        const HANDLE either[] = {g_refused, opened};
        refused = WaitForMultipleObjects(2, either, FALSE, 2 * kvtest::kWaitMs) == WAIT_OBJECT_0;
        ending.reset();
        SetEvent(g_letGo);
    });
    CSuspendJournal next;
    EXPECT_TRUE(next.Open(Path().c_str()));
    SetEvent(opened);
    closer.join();
    EXPECT_TRUE(refused) << "the successor opened the journal while the ending program held it";
    EXPECT_EQ(next.Recover(), 1);
    EXPECT_EQ(held.SuspendCount(), 0u);
}

TEST_F(SuspendJournalTest, StaleAndTornJournalsResumeNothing) {
    Sleeper reused;
    ASSERT_NE(SuspendThread(reused.handle()), DWORD(-1));  // held by someone else
    struct Case {
        const char* what;
        uint32_t pid, tid;
        uint64_t created;
    } cases[] = {
        {"the thread's id was reused: another creation time", GetCurrentProcessId(), reused.tid(), reused.Created() + 1},
        {"the thread's id now lives in another process", GetCurrentProcessId() + 4, reused.tid(), reused.Created()},
        {"the thread is gone", GetCurrentProcessId(), 0x7FFFFFF0u, 1},
    };
    for (const Case& c : cases) {
        {
            CSuspendJournal journal;
            ASSERT_TRUE(journal.Open(Path().c_str()));
            journal.Record(0, 0, c.pid, c.tid, c.created);
        }
        CSuspendJournal next;
        ASSERT_TRUE(next.Open(Path().c_str()));
        EXPECT_EQ(next.Recover(), 0) << c.what;
        EXPECT_EQ(reused.SuspendCount(), 1u) << c.what;
    }

    // A journal of the wrong size, cut or grown, names nothing: it is reset.
    for (size_t size : {size_t(0), size_t(100), CSuspendJournal::kFileSize - 8, CSuspendJournal::kFileSize + 4096}) {
        {
            CSuspendJournal journal;
            ASSERT_TRUE(journal.Open(Path().c_str()));
            journal.Record(1, 2, GetCurrentProcessId(), reused.tid(), reused.Created());
        }
        std::string bytes = kvtest::ReadFileBytes(Path());
        bytes.resize(size, '\x01');
        ASSERT_TRUE(kvtest::WriteFileBytes(Path(), bytes));
        CSuspendJournal next;
        ASSERT_TRUE(next.Open(Path().c_str())) << size;
        EXPECT_EQ(next.Recover(), 0) << size;
        EXPECT_EQ(reused.SuspendCount(), 1u) << size;
        next.Close();
        EXPECT_EQ(kvtest::ReadFileBytes(Path()).size(), CSuspendJournal::kFileSize) << "reset to its own size";
    }
    ResumeThread(reused.handle());
}

// The regulators' handle table records each of its suspends and clears it on resume;
// once suspending is stopped it suspends nothing more.
TEST_F(SuspendJournalTest, HandleTablesMirrorTheirHoldsInTheJournal) {
    CSuspendJournal journal;
    ASSERT_TRUE(journal.Open(Path().c_str()));
    CSuspendJournal::SetActive(&journal);
    Sleeper a, b;
    {
        CThreadInfo table;
        for (const Sleeper* s : {&a, &b}) {
            HANDLE h = nullptr;
            ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), s->handle(), GetCurrentProcess(), &h, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS));
            table.m_hThread[table.m_iCount++] = h;
        }
        table.SuspendAll();
        EXPECT_EQ(a.SuspendCount(), 1u);
        EXPECT_EQ(b.SuspendCount(), 1u);
        // A forced kill now: a second journal on the same file sees both, but must not act
        // while this process still holds them, so only look.
        EXPECT_EQ(table.ResumeAll(), 2);
        EXPECT_EQ(a.SuspendCount(), 0u);

        table.SuspendAll();
        EXPECT_EQ(ReleaseAllThrottling(), 2) << "a crash or the end of the session releases every hold";
        EXPECT_EQ(b.SuspendCount(), 0u);
        table.SuspendAll();
        EXPECT_EQ(a.SuspendCount(), 0u) << "no suspend after the stop";
        AllowSuspending();
        table.SuspendAll();
        EXPECT_EQ(a.SuspendCount(), 1u) << "suspending again once the session goes on";
        // The table's holds are in the journal until they are resumed: a killed program's
        // next start resumes them.
        CSuspendJournal::SetActive(nullptr);
        journal.Close();
        CSuspendJournal next;
        ASSERT_TRUE(next.Open(Path().c_str()));
        EXPECT_EQ(next.Recover(), 2);
        EXPECT_EQ(a.SuspendCount(), 0u);
        EXPECT_EQ(b.SuspendCount(), 0u);
        // The table still believes it holds them; its resume must not resume twice, and
        // with both resumed already it resumes only its own bookkeeping.
        table.ResumeAll();
    }
    EXPECT_EQ(a.SuspendCount(), 0u);
}

}  // namespace
