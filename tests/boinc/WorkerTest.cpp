// The BOINC worker thread with the real Gridwire.dll against a scripted server: the
// requests it answers, the reconnects, the one-time device positions, a missing
// library and its end.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "app/Shutdown.h"
#include "core/ZandrelCpuApp.h"
#include "gridwire/Gridwire.h"
#include "gridwire/RpcConnection.h"
#include "tests/common/BoincTestSupport.h"
#include "tests/common/TestSupport.h"
#include "throttle/DlgBOINC.h"
#include "throttle/ThreadRpc.h"

#include <memory>
#include <vector>

using namespace boinctest;

namespace {

// A window that keeps every message of the worker's family it receives.
class ReplyWindow {
public:
    // Runs the CThreadRpc worker thread, with the library or with a table of fake calls, against
    // scripted servers, and collects its answers in a message-only window. Each request is posted
    // to the worker's thread with the window's handle as wParam. The worker answers with a *_READY
    // message that ReplyWindow stores until a test takes it. The fixture sets the port list on a
    // CDlgBOINC page that theApp points to and starts a thread per test. On teardown it posts
    // UWM_THREAD_QUIT, waits for the busy flag to drop, then restores the worker's static hooks.
    struct Message {
        UINT msg;
        WPARAM wParam;
    };
    ReplyWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvRpcReplyWindow";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // The pointer is stored only after creation, so any message arriving during CreateWindowW
        // finds no owner and gets default handling.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, LONG_PTR(this));
    }
    ~ReplyWindow() { DestroyWindow(m_hwnd); }
    HWND hwnd() const { return m_hwnd; }
    // Pumps until a message of that kind arrives (bounded); false when none came.
    bool WaitFor(UINT msg, WPARAM* wParam = nullptr, DWORD timeoutMs = kvtest::kWaitMs) {
        // Takes only the first stored message of that kind, so repeated answers are consumed one
        // per call and the rest stay visible to Has and Count.
        const bool got = boinctest::WaitFor(
            [&] {
                Pump();
                return Has(msg);
            },
            timeoutMs);
        if (got && wParam) *wParam = Take(msg);
        else if (got) Take(msg);
        return got;
    }
    bool Has(UINT msg) const {
        for (const Message& m : m_got)
            if (m.msg == msg) return true;
        return false;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const Message& m : m_got) n += m.msg == msg;
        return n;
    }
    void Forget() { m_got.clear(); }
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }

private:
    // Removes the first stored message of that kind and returns its wParam, or 0 when there is
    // none.
    WPARAM Take(UINT msg) {
        for (size_t i = 0; i < m_got.size(); ++i) {
            if (m_got[i].msg != msg) continue;
            const WPARAM w = m_got[i].wParam;
            m_got.erase(m_got.begin() + long(i));
            return w;
        }
        return 0;
    }
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<ReplyWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        // Keeps only ids from UWM_THREAD_QUIT to UWM_RPC_RECONNECT, which assumes the worker's ids
        // lie in one contiguous range; everything else gets default handling.
        if (self && msg >= UWM_THREAD_QUIT && msg <= UWM_RPC_RECONNECT) {
            self->m_got.push_back({msg, w});
            return 0;
        }
        return DefWindowProcW(h, msg, w, l);
    }
    HWND m_hwnd;
    std::vector<Message> m_got;
};

class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        key = std::make_unique<DataDirKey>(data.path());
        page = std::make_unique<CDlgBOINC>();
        // Set before any Start so the worker can reach the page and the ports that UsePort writes
        // there.
        theApp.m_pDlgBoinc = page.get();
    }
    void TearDown() override {
        Quit();
        theApp.m_pDlgBoinc = nullptr;
        // Restores the static call table and library presence name that the no-library test
        // changes.
        CThreadRpc::s_pCalls = nullptr;
        CThreadRpc::s_pszPresenceName = L"gridwire.dll";
        key.reset();
        kvtest::RemoveTestProfile();
    }
    void Start() {
        worker = AfxBeginThread<CThreadRpc>();
        ASSERT_TRUE(worker);
        // The busy flag is already set when AfxBeginThread returns; Quit waits for it to drop.
        ASSERT_TRUE(theApp.m_bRpcThreadBusy);
    }
    // wParam carries the window that should receive the answer.
    void Post(UINT msg, LPARAM l = 0) { worker->PostThreadMessage(msg, WPARAM(window.hwnd()), l); }
    void Quit(HWND tell = nullptr) {
        if (!worker) return;
        worker->PostThreadMessage(UWM_THREAD_QUIT, WPARAM(tell), 0);
        EXPECT_TRUE(WaitFor([] { return !theApp.m_bRpcThreadBusy; })) << "the worker did not end";
        worker = nullptr;  // it deleted itself
    }
    // Sets only the first port; -1 ends the list.
    void UsePort(int port) {
        page->m_iPorts[0] = port;
        page->m_iPorts[1] = -1;
    }

    UnixTempDir data;
    std::unique_ptr<DataDirKey> key;
    std::unique_ptr<CDlgBOINC> page;
    ReplyWindow window;
    CThreadRpc* worker = nullptr;
};

}  // namespace

TEST_F(Worker, AnswersVersionResultsAndDevicePositionsOnce) {
    ResultSpec r("task_1");
    r.pid = 999999;
    ScriptedRpcServer server(ClientScript(ProjectXml(r.url, "P"), ResultXml(r),
                                          "<host_info>\n<coprocs>\n<coproc_cuda>\n<count>2</count>\n"
                                          "<pci_info><bus_id>5</bus_id></pci_info>\n"
                                          "<pci_info><bus_id>6</bus_id></pci_info>\n</coproc_cuda>\n</coprocs>\n</host_info>\n"));
    UsePort(server.port());
    Start();
    WPARAM w = 0;
    // A version request is answered with GRIDWIRE_VERSION in wParam. The first position request
    // fills the caller's array with CUDA bus ids 5 and 6 and reports count 2.
    Post(UWM_RPC_VERSION);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_VERSION_READY, &w));
    EXPECT_EQ(int(w), GRIDWIRE_VERSION);

    int32_t slots[8] = {};
    Post(UWM_RPC_DEVICE_POS, LPARAM(slots));
    ASSERT_TRUE(window.WaitFor(UWM_RPC_DEVICE_POS_READY, &w));
    EXPECT_EQ(int(w), 2);
    EXPECT_EQ(slots[0], 5);
    EXPECT_EQ(slots[1], 6);

    Post(UWM_RPC_DEVICE_POS, LPARAM(slots));
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    const CRpcData* d = reinterpret_cast<const CRpcData*>(w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_iStatus, 0);
    ASSERT_EQ(d->m_tasks.size(), 1u);
    EXPECT_EQ(d->m_tasks[0]->m_strName, "task_1");
    // Requests are served in order: the second position request came and went unanswered.
    EXPECT_FALSE(window.Has(UWM_RPC_DEVICE_POS_READY));
    // Version, positions and results all went over one connection.
    EXPECT_EQ(server.connections(), 1);

    // Quitting with a window makes the worker tell that window UWM_RPC_THREAD_ENDED.
    Quit(window.hwnd());
    EXPECT_TRUE(window.WaitFor(UWM_RPC_THREAD_ENDED));
}

TEST_F(Worker, ReconnectsAfterADownClientAFailedResultAndAPortChange) {
    // No server on this port: the results request fails to connect and is answered with wParam 0.
    UsePort(kvtest::FreeLoopbackPort());
    Start();
    WPARAM w = 1;
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    EXPECT_EQ(w, 0u) << "no client: a null result";

    std::atomic<bool> garbage{false};
    ScriptedRpcServer::Script normal = ClientScript("", "");
    ScriptedRpcServer server([&](const std::string& request) {
        // Unframed junk makes get_results fail while the connection itself succeeded.
        if (garbage && ScriptedRpcServer::Op(request) == "get_results") return ScriptedRpcServer::Reply{"junk\x03"};
        return normal(request);
    });
    UsePort(server.port());
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    ASSERT_NE(w, 0u) << "the next request connects again";
    EXPECT_EQ(reinterpret_cast<const CRpcData*>(w)->m_iStatus, 0);

    garbage = true;
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    ASSERT_NE(w, 0u) << "a failed result still reaches the page";
    EXPECT_NE(reinterpret_cast<const CRpcData*>(w)->m_iStatus, 0);
    garbage = false;
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    EXPECT_EQ(reinterpret_cast<const CRpcData*>(w)->m_iStatus, 0);
    // The failed result dropped the connection and the following request connected again, hence
    // two connections here.
    EXPECT_EQ(server.connections(), 2);

    // A port change: the worker forgets the connection and connects with the new list.
    ScriptedRpcServer second(ClientScript("", ""));
    UsePort(second.port());
    // Posted without a window because the reconnect gets no answer; the results request behind it
    // then uses the new port.
    worker->PostThreadMessage(UWM_RPC_RECONNECT, 0, 0);
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    EXPECT_EQ(second.connections(), 1);
}

namespace {
// The exit step for real, up to the objects, which the test owns.
struct ExitWithoutDeletes : IExitSurroundings {
    // All four steps do nothing, leaving the app, its objects and the worker's memory to the test.
    void StopDriver(CZandrelCpuApp&) override {}
    void Delete(CZandrelCpuApp&, ExitObject) override {}
    void CloseMutex(HANDLE) override {}
    void Restart(CZandrelCpuApp&, bool) override {}
};
}  // namespace

// The program ends while the client sits on a request: the exit does not wait out the
// request's time limit, and the worker still ends cleanly.
TEST_F(Worker, TheExitEndsARequestThatTheClientSitsOn) {
    ScriptedRpcServer::Script normal = ClientScript("", "");
    ScriptedRpcServer server([&](const std::string& request) {
        // get_results receives only the opening of a reply, so that request hangs until the reply
        // time-out or a cancel.
        if (ScriptedRpcServer::Op(request) == "get_results") return ScriptedRpcServer::Reply{"<boinc_gui_rpc_reply>\n"};
        return normal(request);
    });
    UsePort(server.port());
    Start();
    // The request that the client sits on starts after this, so an exit that waited it
    // out would end kReplyTimeoutMs after this at the earliest, however slow the machine.
    const DWORD posted = GetTickCount();
    Post(UWM_RPC_RESULTS);
    Post(UWM_RPC_RESULTS);  // still queued when the exit comes
    ASSERT_TRUE(WaitFor([&] { return server.requests() >= 4; }));  // auth1, auth2, projects, results
    // The exit step finds the worker through theApp.m_pThreadRpc, which is set only for this call.
    theApp.m_pThreadRpc = worker;
    ExitWithoutDeletes surroundings;
    const ExitStepReport report = RunExitStep(theApp, surroundings);
    const DWORD took = GetTickCount() - posted;
    theApp.m_pThreadRpc = nullptr;
    // Resets what the exit step left set so the second worker below can serve requests.
    theApp.m_bExitThreads = false;
    worker = nullptr;  // it deleted itself
    EXPECT_FALSE(report.rpcWorkerLeft);
    EXPECT_FALSE(theApp.m_bRpcThreadBusy);
    EXPECT_LT(took, DWORD(CRpcConnection::kReplyTimeoutMs)) << "the exit waited out the request";
    window.Pump();
    EXPECT_EQ(window.Count(UWM_RPC_RESULTS_READY), 2) << "both requests were answered before the end";
    EXPECT_EQ(window.Count(UWM_RPC_THREAD_ENDED), 0) << "the exit tells no window";
    EXPECT_EQ(server.requests(), 4) << "the queued request did not reach the client";

    // The cancel ended with that worker: the next one reaches the client as usual.
    window.Forget();
    ScriptedRpcServer second(ClientScript("", ""));
    UsePort(second.port());
    Start();
    WPARAM w = 0;
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    ASSERT_NE(w, 0u);
    EXPECT_EQ(reinterpret_cast<const CRpcData*>(w)->m_iStatus, 0);
}

namespace {
int g_excludeCalls = 0;
int g_connectCalls = 0;
const char* const* g_excluded = nullptr;
int32_t FakeConnect(const int32_t*) { return ++g_connectCalls, 0; }
CRpcData* FakeResults(double) { return nullptr; }
int32_t FakeDevicePos(int32_t*, int32_t*) { return 0; }
void FakeExclude(const char* const* names, bool) { ++g_excludeCalls, g_excluded = names; }
int32_t FakeVersion() { return GRIDWIRE_VERSION; }
void FakeShutdown() {}
// Entries follow GridwireCalls' order: connect, results, device positions, exclusions, version,
// shutdown, then a null entry.
const GridwireCalls kFake = {&FakeConnect, &FakeResults,  &FakeDevicePos, &FakeExclude,
                             &FakeVersion, &FakeShutdown, nullptr};
}  // namespace

TEST_F(Worker, WithoutTheLibraryVersionIsZeroAndOnlyExclusionsPass) {
    CThreadRpc::s_pCalls = &kFake;
    // The fake table is installed, but the presence name points at a library that does not exist,
    // so the worker behaves as if the library were missing.
    CThreadRpc::s_pszPresenceName = L"no_such_gridwire_library.dll";
    g_excludeCalls = g_connectCalls = 0;
    Start();
    WPARAM w = 1;
    Post(UWM_RPC_VERSION);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_VERSION_READY, &w));
    // Without the library, version is 0, results are null and positions get no answer. Only the
    // exclusion list reaches the call table, once and as the caller's own array, and connect is
    // never called.
    EXPECT_EQ(w, 0u);
    const char* names[] = {"a", nullptr};
    Post(UWM_RPC_EXCLUDE, LPARAM(names));
    int32_t slots[8];
    Post(UWM_RPC_DEVICE_POS, LPARAM(slots));
    Post(UWM_RPC_RESULTS);
    ASSERT_TRUE(window.WaitFor(UWM_RPC_RESULTS_READY, &w));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(g_excludeCalls, 1);
    EXPECT_EQ(g_excluded, names);
    EXPECT_EQ(g_connectCalls, 0);
    EXPECT_FALSE(window.Has(UWM_RPC_DEVICE_POS_READY));
}
