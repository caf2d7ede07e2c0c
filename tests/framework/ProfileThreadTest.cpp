/*
 * Checks the application's profile storage and its worker-thread start-up. Ints and strings read
 * back as written, and a missing key or a value of the wrong type gives the caller's default. A
 * thread created suspended gets its fields set before it runs, and it receives messages posted
 * right after ResumeThread.
 */
#include <gtest/gtest.h>

#include "framework/afx.h"
#include "tests/common/TestSupport.h"

#include <atomic>

namespace {
// The registry key is set before any profile call, so the reads and writes below go under it.
CWinApp* TestApp() {
    CWinApp* app = AfxGetApp();
    app->SetRegistryKey(L"Zandrel");
    return app;
}
}  // namespace

TEST(Profile, IntsAndStringsRoundTrip) {
    CWinApp* app = TestApp();
    EXPECT_EQ(app->GetProfileInt(L"test", L"missing", -7), -7);
    ASSERT_TRUE(app->WriteProfileInt(L"test", L"neg", -42));
    EXPECT_EQ(app->GetProfileInt(L"test", L"neg", 0), -42);
    ASSERT_TRUE(app->WriteProfileString(L"test", L"text", L"h\u00e9llo"));
    EXPECT_EQ(app->GetProfileString(L"test", L"text", L"x"), L"h\u00e9llo");
    // A string is not an int: the default answers.
    EXPECT_EQ(app->GetProfileInt(L"test", L"text", 3), 3);
}

namespace {
class CQueueThread : public CWinThread {
public:
    std::atomic<int> received{0};
    int expected = 0;
    // The thread runs its own GetMessage loop inside InitInstance. WM_USER+1 adds wParam times
    // expected to received, and WM_USER+2 leaves the loop. Returning FALSE then ends the thread.
    BOOL InitInstance() override {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_USER + 1) received += int(msg.wParam) * expected;
            if (msg.message == WM_USER + 2) break;
        }
        return FALSE;
    }
};
}  // namespace

TEST(WorkerThread, FieldsSetBeforeRunAndQueueReadyOnStart) {
    // Starting suspended lets expected be set before InitInstance reads it. Clearing m_bAutoDelete
    // keeps the object alive after the thread ends, so received can be read and the test deletes
    // it itself.
    auto* t = AfxBeginThread<CQueueThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = false;
    t->expected = 3;
    t->ResumeThread();
    // The queue exists once ResumeThread returns, so nothing posted is lost.
    ASSERT_TRUE(t->PostThreadMessage(WM_USER + 1, 2, 0));
    ASSERT_TRUE(t->PostThreadMessage(WM_USER + 2, 0, 0));
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, kvtest::kWaitMs), WAIT_OBJECT_0);
    // One WM_USER+1 with wParam 2 and expected 3 gives 2 × 3 = 6.
    EXPECT_EQ(t->received.load(), 6);
    delete t;
}
