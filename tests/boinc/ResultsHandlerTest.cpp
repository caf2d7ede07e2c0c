// The Programs page's handlers of the worker's answers, fed records made here: which
// tasks and children become targets, GPU indexes, the connection, the task list's
// cells and colours, device positions and the library version.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "gridwire/Gridwire.h"
#include "sensing/Temperature.h"
#include "tests/common/PageInSheet.h"
#include "tests/common/TestSupport.h"
#include "throttle/BoincResults.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessList.h"

#include <memory>
#include <vector>

namespace {

// Tests the CDlgPrograms page's message handlers by calling them directly with CRpcData records
// built in the test, with no worker thread or library involved. Task allocates an RpcTask with
// new, and Data frees the tasks and their children afterwards, so the page only reads the record.
// The fixture swaps in a GPU-present stub and a log recorder and sets one CPU and two GPU
// regulator threads on theApp. It then opens the page inside a property sheet, and teardown
// restores the global hooks and flags. Deliver marks a request as pending before each hand-over
// and checks that the handler clears it.
bool WithGpu() { return true; }

std::vector<CString> g_log;
void Record(const CString& text, bool) { g_log.push_back(text); }

// Counts lines that contain the part, not occurrences, so a line repeating it counts once.
int Logged(const wchar_t* part) {
    int n = 0;
    for (const CString& l : g_log) n += l.Find(part) >= 0;
    return n;
}

// Defaults are running 1 and state 2; the name follows the pid (task_11) and the project is fixed.
RpcTask* Task(int pid, int cpu, int gpu, int device, int running = 1, int state = 2) {
    RpcTask* t = new RpcTask;
    t->m_iPid = pid;
    t->m_iCpu = cpu;
    t->m_iGpu = gpu;
    t->m_iDevice = device;
    t->m_iRunning = running;
    t->m_iState = state;
    t->m_strName = "task_" + std::to_string(pid);
    t->m_strProject = "Project";
    return t;
}

// A record made here, freed here: the page only reads it.
struct Data {
    CRpcData d;
    // Children are freed together with their parent, so a child must never also be listed in
    // m_tasks.
    ~Data() {
        for (RpcTask* t : d.m_tasks) {
            for (RpcTask* c : t->m_children) delete c;
            delete t;
        }
    }
};

class ResultsHandler : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        // GPU presence is forced on so GPU targets are built whatever the machine has.
        g_pfnGpuPresent = &WithGpu;
        m_oldLog = g_pfnThrottleLog;
        // The page's log goes to g_log; TearDown puts the previous hook back.
        g_pfnThrottleLog = &Record;
        g_log.clear();
        theApp.m_iCpuThreads = 1;
        // Two GPU regulators: the index test maps the two tasks without a device number onto 0 and
        // 1.
        theApp.m_iGpuThreads = 2;
        theApp.m_bRpcConnected = false;
        theApp.m_bGpuPositions = true;
        temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
        theApp.m_pTemperature = temperature.get();
        ASSERT_TRUE(page.Open());
        page->KillTimer(4);
    }
    void TearDown() override {
        page.Close();
        g_pfnThrottleLog = m_oldLog;
        theApp.m_pTemperature = nullptr;
        theApp.m_bRpcConnected = false;
        theApp.m_bGpuPositions = false;
        theApp.m_bExitThreads = false;
        kvtest::RemoveTestProfile();
    }
    void Deliver(const CRpcData* d) {
        page->m_bRpcPending = 1;
        page->OnRpcResults(WPARAM(d), 0);
        EXPECT_FALSE(page->m_bRpcPending);
    }
    // Copies only the first m_iCount entries of the list's arrays; anything past the count is
    // ignored.
    std::vector<int> Pids(const CProcessList& l) { return std::vector<int>(l.m_iPid, l.m_iPid + l.m_iCount); }
    std::vector<int> Gpus(const CProcessList& l) { return std::vector<int>(l.m_iGpu, l.m_iGpu + l.m_iCount); }

    void (*m_oldLog)(const CString&, bool) = nullptr;
    std::unique_ptr<CTemperature> temperature;
    kvtest::PageInSheet<CDlgPrograms> page;
};

}  // namespace

TEST_F(ResultsHandler, TargetsChildrenAndGpuIndexes) {
    Data data;
    data.d.m_tasks.push_back(Task(11, 1, 1, -1));               // both lists
    RpcTask* idle = Task(12, 1, 0, -1, 0);                       // not running, but its child is
    idle->m_children.push_back(Task(13, 1, 0, -1, 0));
    data.d.m_tasks.push_back(idle);
    data.d.m_tasks.push_back(Task(14, 1, 0, -1, 1, 3));          // no longer computing
    data.d.m_tasks.push_back(Task(15, 0, 1, -1));
    data.d.m_tasks.push_back(Task(16, 0, 1, 2));
    Deliver(&data.d);

    EXPECT_TRUE(theApp.m_bRpcConnected);
    // The first successful delivery sets the rebuild counter to 1000 and logs the connection once.
    EXPECT_EQ(theApp.m_iRebuildCounter, 1000);
    EXPECT_EQ(Logged(L"Connected with BOINC client"), 1);
    // Task 12 itself is not a CPU target but its child 13 is; 14 is left out by its state; 15 and
    // 16 have no CPU flag.
    EXPECT_EQ(Pids(*page->m_pCpuTargets), (std::vector<int>{11, 13}));
    EXPECT_EQ(Pids(*page->m_pGpuTargets), (std::vector<int>{11, 15, 16}));
    // Devices -1, -1, 2 with two GPU regulators become 0, 1, 2.
    EXPECT_EQ(Gpus(*page->m_pGpuTargets), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(theApp.m_bGpuPerDevice);
    // Records the log size so the repeated delivery can be shown to add no line.
    const int matching = int(g_log.size());

    // The same processes again: no new count line; an unknown device ends per-device mode.
    Deliver(&data.d);
    EXPECT_EQ(int(g_log.size()), matching);
    // A new GPU task with device -11 cannot be placed on a device, so the page leaves per-device
    // mode.
    data.d.m_tasks.push_back(Task(17, 0, 1, -11));
    Deliver(&data.d);
    EXPECT_FALSE(theApp.m_bGpuPerDevice);
}

TEST_F(ResultsHandler, FailedOrMissingResultsDropTheConnectionWithoutAHandOver) {
    Data good;
    good.d.m_tasks.push_back(Task(21, 1, 0, -1));
    Deliver(&good.d);
    ASSERT_TRUE(theApp.m_bRpcConnected);

    Data failed;
    // A failed status counts as a lost connection: the flag clears, the drop is logged once and
    // the CPU targets are emptied.
    failed.d.m_iStatus = GRIDWIRE_ERR_CLOSED;
    Deliver(&failed.d);
    EXPECT_FALSE(theApp.m_bRpcConnected);
    EXPECT_EQ(Logged(L"No longer connected with BOINC client"), 1);
    EXPECT_EQ(page->m_pCpuTargets->m_iCount, 0);

    // Connects again with a good record, then hands over null.
    Deliver(&good.d);
    Deliver(nullptr);
    EXPECT_FALSE(theApp.m_bRpcConnected);
    EXPECT_EQ(Logged(L"No longer connected with BOINC client"), 1) << "a null result drops quietly";
}

TEST_F(ResultsHandler, RowsCellsAndColours) {
    Data data;
    RpcTask* t = Task(31, 1, 0, -1, 0);
    t->m_iSlot = 3;
    t->m_children.push_back(Task(32, 1, 0, -1, 0));
    data.d.m_tasks.push_back(t);
    RpcTask* gpu = Task(33, 1, 1, 1);
    gpu->m_dProgress = 99.7;
    data.d.m_tasks.push_back(gpu);
    data.d.m_tasks.push_back(Task(34, 1, 0, -1, 1, 4));
    data.d.m_tasks.push_back(Task(35, 1, 1, 0));
    Deliver(&data.d);

    CListCtrlPrograms& list = page->m_listTasks;
    // Five rows for four tasks: child 32 gets its own row directly after its parent.
    ASSERT_EQ(list.GetItemCount(), 5);
    const CString idle = TranslatedText(TEXT_DIALOG_PROGRAMS_STATUS_IDLE);
    struct Row {
        DWORD_PTR colour;
        CString status, gpu, slot, progress;
    };
    // The columns checked are 0 status, 2 GPU, 3 progress and 6 slot. Progress 99.7 shows as 100.
    // The GPU cell reads "1 1" for device 1 but "1" alone for device 0. State 4 adds " <" to the
    // idle text. Colours and the progress cell's leading bytes are compared exactly.
    const Row rows[] = {
        {0xC0C0C0, idle, L"0", L"3", CString(L"\x01\x01\x01") + L"0"},
        {0x9FFC78, L"Child", L"0", L"", CString(L"\x01\x01\x01") + L"0"},
        {0xDBFDAC, L"", L"1 1", L"-1", CString(L"\x01\x02\x64") + L"100"},
        {0xC9C9C9, idle + L" <", L"0", L"-1", CString(L"\x01\x01\x01") + L"0"},
        {0xDBFDAC, L"", L"1", L"-1", CString(L"\x01\x01\x01") + L"0"},  // device 0: the value alone
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetItemData(i), rows[i].colour) << i;
        EXPECT_EQ(list.GetItemText(i, 0), rows[i].status) << i;
        EXPECT_EQ(list.GetItemText(i, 2), rows[i].gpu) << i;
        EXPECT_EQ(list.GetItemText(i, 3), rows[i].progress) << i;
        EXPECT_EQ(list.GetItemText(i, 6), rows[i].slot) << i;
    }
    EXPECT_EQ(list.GetItemText(1, 7), CString(L"")) << "a child row has no project";
    // Children get no line of the text; the text stays when the tasks do.
    const CString text = page->m_strTaskText;
    EXPECT_EQ(text.Find(L"PID: 32"), -1);
    // The line uses the rounded 100% and slot -1, which Task leaves unset.
    EXPECT_NE(text.Find(L"100% PID: 33 T: 1 Slot: -1"), -1);
    // Delivering the same tasks again must leave the text unchanged.
    Deliver(&data.d);
    EXPECT_EQ(page->m_strTaskText, text);
}

TEST_F(ResultsHandler, WrongLibraryVersionStopsTheWorkerRequests) {
    // No worker: the message texts alone.
    page->OnRpcVersion(0x34, 0);
    EXPECT_EQ(Logged(L"ERROR: Gridwire.dll incorrect version. Needed: 33, Found: 34."), 1);
    page->OnRpcVersion(0, 0);
    EXPECT_EQ(Logged(L"ERROR: Gridwire.dll not found."), 1);
    theApp.m_bRpcConnected = true;
    page->m_bRpcPending = 1;
    // The worker's end clears the connection flag, the pending request and the thread pointer
    // together.
    page->OnRpcThreadEnded(0, 0);
    EXPECT_FALSE(theApp.m_bRpcConnected);
    EXPECT_FALSE(page->m_bRpcPending);
    EXPECT_EQ(theApp.m_pThreadRpc, nullptr);
}

TEST(DevicePositions, BusSlotsMapOntoNvidiaGpus) {
    // Each slot's bus id maps to the index of the first GPU with that bus. So 3 maps to index 1
    // (the second 3, at index 2, is never used), 9 to 3 and 7 to 0. Buses 65, 4 and 0 are absent,
    // and -1 stays -1.
    const int buses[4] = {7, 3, 3, 9};
    const int32_t slots[8] = {3, 9, 65, -1, 7, 4, 0, 3};
    int positions[8];
    boincresults::DevicePositions(slots, true, buses, 4, positions);
    const int expected[8] = {1, 3, -1, -1, 0, -1, -1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(positions[i], expected[i]) << i;
    boincresults::DevicePositions(slots, false, buses, 4, positions);
    for (int p : positions) EXPECT_EQ(p, -1) << "without NVIDIA GPUs nothing maps";
}
