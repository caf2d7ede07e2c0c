// Gridwire.dll against a scripted GUI RPC server on loopback: tasks whose pids are
// real Windows processes, children from the process table, devices, exclusions, and
// clients that lose the connection, answer garbage or never end a reply.
#include <gtest/gtest.h>

#include "gridwire/Gridwire.h"
#include "gridwire/RpcConnection.h"
#include "tests/common/BoincTestSupport.h"
#include "tests/common/BusyProcess.h"

#include <memory>

using namespace boinctest;

namespace {

// Drives the library's exported calls (BoincConnect, BoincResults, BoincExcludeProjects,
// BoincDevicePos) against a ScriptedRpcServer whose script answers each GUI RPC operation, then
// checks the CRpcData records and status codes that come back. Every test connects first through
// the fixture. The fixture holds a DataDirKey on a temporary directory for the test's lifetime, so
// slot files a test writes there are what the library sees. It calls BoincShutdown afterwards, so
// each test starts unconnected. The two loopback URLs only name projects inside the scripted
// replies.
const std::string kUrl = "http://127.0.0.1:9/proj/";
const std::string kOtherUrl = "http://127.0.0.1:9/other/";

class GridwireScripted : public ::testing::Test {
protected:
    void SetUp() override { key = std::make_unique<DataDirKey>(data.path()); }
    // Shuts the library down before dropping the key, so the next test starts with no connection.
    void TearDown() override {
        BoincShutdown();
        key.reset();
    }
    // Fills only the first of the ten port slots; -1 marks the unused ones, the same layout the
    // fall-over test builds by hand with two ports.
    int32_t Connect(int port) {
        int32_t ports[10] = {port, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        return BoincConnect(ports);
    }
    // Linear search by task name that returns nullptr when absent; each caller asserts on the
    // result before dereferencing it.
    const RpcTask* Find(const CRpcData* d, const std::string& name) {
        for (const RpcTask* t : d->m_tasks)
            if (t->m_strName == name) return t;
        return nullptr;
    }

    UnixTempDir data;
    std::unique_ptr<DataDirKey> key;
};

}  // namespace

TEST_F(GridwireScripted, TasksCarryPidsStatesDevicesAndChildren) {
    BusyParent cpuTask;
    BusyProcess gpuTask(1);
    ASSERT_TRUE(cpuTask.ok());
    ASSERT_TRUE(gpuTask.ok());
    // Waiting until the child names the helper as its parent keeps the later check of cpu_task's
    // children from racing the child's start.
    ASSERT_TRUE(WaitFor([&] { return cpuTask.ParentIdOfChild() == cpuTask.pid(); }))
        << "the helper's child does not name the helper as its parent";
    // A GPU task whose device is only in its slot's init_data.xml.
    data.Write("slots/4/init_data.xml", "<app_init_data>\n<gpu_device_num>0</gpu_device_num>\n<ncpus>0.500000</ncpus>\n</app_init_data>\n");

    // Six results go out in one reply; each ResultSpec sets only the fields the checks below read.
    std::string results;
    ResultSpec cpu{"cpu_task"};
    cpu.pid = cpuTask.pid();
    cpu.slot = 2;
    results += ResultXml(cpu);
    ResultSpec gpu{"gpu_task"};
    gpu.pid = gpuTask.pid();
    gpu.slot = 1;
    // A fraction of 0.997 is expected back as progress 99.7, a percentage.
    gpu.fraction = 0.997;
    // The text names device 1 explicitly and asks for 0.5 CPUs, above the 0.1 share passed to
    // BoincResults, so the task counts as both CPU and GPU on device 1.
    gpu.resources = "0.5 CPUs + 1 NVIDIA GPU (device 1)";
    results += ResultXml(gpu);
    ResultSpec slotGpu{"slot_gpu_task"};
    slotGpu.pid = 999999;  // no such process: no children, but the slot still says which device
    slotGpu.slot = 4;
    results += ResultXml(slotGpu);
    ResultSpec light{"light_gpu_task"};
    light.pid = 999998;
    light.slot = 5;
    // 0.05 CPUs is under the 0.1 share, so m_iCpu is 0. Neither the text nor a slot file for slot
    // 5 gives a device number, so m_iDevice comes back -11.
    light.resources = "0.05 CPUs + 1 AMD/ATI GPU";
    results += ResultXml(light);
    ResultSpec paused{"paused_task"};
    paused.pid = 999997;
    paused.slot = 6;
    // Task state 9, scheduler state 1 and the GUI suspend flag together are expected to give
    // m_iRunning 0.
    paused.taskState = 9;
    paused.schedulerState = 1;
    paused.suspendedViaGui = true;
    results += ResultXml(paused);
    // No pid or slot is set, the state is 4, and the project is the second one, whose name is
    // empty.
    ResultSpec uploading{"done_task", kOtherUrl, 4};
    results += ResultXml(uploading);

    // The second project is given an empty name so the last check can see the project field fall
    // back to the master URL.
    ScriptedRpcServer server(ClientScript(ProjectXml(kUrl, "Test Project") + ProjectXml(kOtherUrl, ""), results));
    ASSERT_EQ(Connect(server.port()), 0);
    // 0.1 is the CPU share below which a task's CPU flag is cleared, as the light_gpu_task and
    // exclusion checks show.
    const CRpcData* d = BoincResults(0.1);
    ASSERT_EQ(d->m_iStatus, 0) << d->m_strLog;
    ASSERT_EQ(d->m_tasks.size(), 6u);

    const RpcTask* t = Find(d, "cpu_task");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_iPid, cpuTask.pid());
    EXPECT_EQ(t->m_iSlot, 2);
    EXPECT_EQ(t->m_strProject, "Test Project");
    EXPECT_EQ(t->m_iCpu, 1);
    EXPECT_EQ(t->m_iGpu, 0);
    EXPECT_EQ(t->m_iRunning, 1);
    EXPECT_EQ(t->m_iState, 2);
    EXPECT_DOUBLE_EQ(t->m_dProgress, 25.0);
    // Exactly one child is expected: the helper's own child, found through the process table, with
    // the CPU and running flags set.
    ASSERT_EQ(t->m_children.size(), 1u);
    EXPECT_EQ(t->m_children[0]->m_iPid, cpuTask.ChildPid());
    EXPECT_EQ(t->m_children[0]->m_iCpu, 1);
    EXPECT_EQ(t->m_children[0]->m_iRunning, 1);

    t = Find(d, "gpu_task");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_iCpu, 1);
    EXPECT_EQ(t->m_iGpu, 1);
    EXPECT_EQ(t->m_iDevice, 1);
    EXPECT_NEAR(t->m_dProgress, 99.7, 1e-6);
    EXPECT_TRUE(t->m_children.empty());

    t = Find(d, "slot_gpu_task");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_iGpu, 1) << "the slot's init_data.xml names a device";
    // Device 0 can only come from gpu_device_num in the slots/4 file written above, because pid
    // 999999 has no process.
    EXPECT_EQ(t->m_iDevice, 0);
    EXPECT_EQ(t->m_iCpu, 1);

    t = Find(d, "light_gpu_task");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_iGpu, 1);
    EXPECT_EQ(t->m_iDevice, -11) << "one device of its kind: no device number anywhere";
    EXPECT_EQ(t->m_iCpu, 0) << "0.05 CPUs is below the exclude percentage";

    t = Find(d, "paused_task");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->m_iRunning, 0);

    t = Find(d, "done_task");
    ASSERT_TRUE(t);
    // A result without a pid reports pid 0, slot -1 and not running.
    EXPECT_EQ(t->m_iPid, 0);
    EXPECT_EQ(t->m_iSlot, -1);
    EXPECT_EQ(t->m_iRunning, 0);
    EXPECT_EQ(t->m_iState, 4);
    EXPECT_EQ(t->m_strProject, kOtherUrl) << "a project without a name shows its URL";
}

TEST_F(GridwireScripted, ExclusionsFilterByProjectAndCpuShare) {
    std::string results;
    ResultSpec a{"a_task"};
    a.pid = 999999;
    results += ResultXml(a);
    ResultSpec b{"b_task", kOtherUrl};
    b.pid = 999998;
    b.resources = "0.2 CPUs + 1 NVIDIA GPU";
    results += ResultXml(b);
    ScriptedRpcServer server(ClientScript(ProjectXml(kUrl, "Test Project") + ProjectXml(kOtherUrl, "Other Project"), results));
    ASSERT_EQ(Connect(server.port()), 0);

    struct Case {
        std::vector<const char*> excluded;
        double exclude;
        std::vector<std::string> names;
        int bCpu;  // the CPU flag of b_task when listed
    };
    // Each row sets the exclusion list and the CPU share for one BoincResults call on the same
    // connection. b_task asks for 0.2 CPUs, so share 0.1 keeps its CPU flag at 1 and share 0.25
    // clears it to 0. Project names match whole and without regard to case, while master URLs
    // match on any part. So "/other/" drops b_task, but "Test" drops nothing.
    const Case cases[] = {
        {{}, 0.1, {"a_task", "b_task"}, 1},
        {{}, 0.25, {"a_task", "b_task"}, 0},
        {{"test project"}, 0.1, {"b_task"}, 1},           // the name, ignoring case
        {{"/other/"}, 0.1, {"a_task"}, 1},                // part of the master URL
        {{"Test Project", "other project"}, 0.1, {}, 1},
        {{"Test"}, 0.1, {"a_task", "b_task"}, 1},         // a part of a name is no match
    };
    for (const Case& c : cases) {
        // The list handed over ends with a nullptr. Each call replaces the previous list: the last
        // row follows one that excluded both projects, yet lists both tasks again.
        std::vector<const char*> list = c.excluded;
        list.push_back(nullptr);
        BoincExcludeProjects(list.data(), true);
        const CRpcData* d = BoincResults(c.exclude);
        ASSERT_EQ(d->m_iStatus, 0);
        std::vector<std::string> names;
        for (const RpcTask* t : d->m_tasks) {
            names.push_back(t->m_strName);
            if (t->m_strName == "b_task") {
                EXPECT_EQ(t->m_iCpu, c.bCpu) << c.exclude;
            }
        }
        EXPECT_EQ(names, c.names) << (c.excluded.empty() ? "" : c.excluded[0]);
        // Whenever a task was filtered out, the log must name the exclusion.
        if (c.names.size() < 2) {
            EXPECT_NE(d->m_strLog.find("Excluded project"), std::string::npos);
        }
    }
}

TEST_F(GridwireScripted, BadClientsGiveAFailedStatusQuicklyAndTheNextConnectWorks) {
    using Reply = ScriptedRpcServer::Reply;
    struct Case {
        const char* what;
        std::function<Reply()> reply;
        int32_t status;
        // Only the "no end" row sets orStatus; the other rows keep the default 1 as their second
        // accepted value.
        int32_t orStatus = 1;  // a second outcome that is right too
    };
    // A result opened but never closed before </results>, sent as a complete framed reply: parsing
    // the structure fails, not reading the frame.
    const std::string unclosed = "<results>\n<result>\n<name>x</name>\n<project_url>u</project_url>\n<state>2</state>\n</results>\n";
    // The lost-connection row closes without replying, and the garbage row sends unframed bytes.
    // Framed wraps text as a complete reply, so the error, unclosed and non-numeric state rows
    // fail while parsing. "no end" streams without stopping, so it can hit the size bound or the
    // time-out first. "silence" sends part of a reply and stops, which leaves only the time-out.
    const Case cases[] = {
        {"lost connection", [] { return Reply{"", true}; }, GRIDWIRE_ERR_CLOSED},
        {"garbage", [] { return Reply{"hello \xff\xfe garbage\n\x03"}; }, GRIDWIRE_ERR_REPLY},
        {"an error", [] { return ScriptedRpcServer::Framed("<error>missing request</error>\n"); }, GRIDWIRE_ERR_REPLY},
        {"unclosed result", [=] { return ScriptedRpcServer::Framed(unclosed); }, GRIDWIRE_ERR_REPLY},
        {"number garbage",
         [] {
             return ScriptedRpcServer::Framed(
                 "<results>\n<result>\n<name>x</name>\n<project_url>u</project_url>\n<state>two</state>\n</result>\n</results>\n");
         },
         GRIDWIRE_ERR_REPLY},
        {"no end", [] { Reply r{"<boinc_gui_rpc_reply>\n<results>\n"}; r.streamForever = true; return r; },
         GRIDWIRE_ERR_TOO_LARGE, GRIDWIRE_ERR_TIMEOUT},  // whichever bound comes first
        {"silence", [] { return Reply{"<boinc_gui_rpc_reply>\n<res"}; }, GRIDWIRE_ERR_TIMEOUT},
    };
    for (const Case& c : cases) {
        std::atomic<bool> broken{true};
        std::atomic<DWORD> asked{0};
        ScriptedRpcServer::Script normal = ClientScript(ProjectXml(kUrl, "P"), "");
        // Only get_results is broken and auth and project requests follow the normal script, so
        // the connect succeeds and the failure lands in BoincResults. asked records when the
        // broken reply is produced.
        ScriptedRpcServer server([&](const std::string& request) {
            if (broken && ScriptedRpcServer::Op(request) == "get_results") {
                asked = GetTickCount();
                return c.reply();
            }
            return normal(request);
        });
        ASSERT_EQ(Connect(server.port()), 0) << c.what;
        const CRpcData* d = BoincResults(0.1);
        // took spans from the server producing the bad reply to BoincResults returning.
        const DWORD took = GetTickCount() - asked;
        EXPECT_TRUE(d->m_iStatus == c.status || d->m_iStatus == c.orStatus) << c.what << ": " << d->m_iStatus;
        EXPECT_TRUE(d->m_tasks.empty()) << c.what;
        EXPECT_FALSE(d->m_strLog.empty()) << c.what;
        // Bounded by the library's own reply time-out, whatever the peer does. That bound
        // starts before the request reaches the server, so the margin only has to cover
        // the caller noticing it (a 100 ms wait slice and the scheduler), however loaded
        // the machine; the calls before this one do not count.
        ASSERT_NE(asked.load(), 0u) << c.what;
        EXPECT_LT(took, DWORD(CRpcConnection::kReplyTimeoutMs) + 15000u) << c.what;
        // The connection is gone until the next connect.
        EXPECT_EQ(BoincResults(0.1)->m_iStatus, GRIDWIRE_ERR_NOT_CONNECTED) << c.what;
        // Once broken is cleared the same server answers normally, so a fresh connect after any of
        // these failures must bring results back.
        broken = false;
        ASSERT_EQ(Connect(server.port()), 0) << c.what;
        EXPECT_EQ(BoincResults(0.1)->m_iStatus, 0) << c.what;
    }
}

// A client that is busy cleaning up after killed tasks stalls its replies for seconds:
// a late reply is still a reply, and the connection stands.
TEST_F(GridwireScripted, ASlowReplyIsAReply) {
    ResultSpec r("slow_task", kUrl);
    r.pid = 4242;
    ScriptedRpcServer::Script normal = ClientScript(ProjectXml(kUrl, "P"), ResultXml(r));
    std::atomic<bool> slow{true};
    ScriptedRpcServer server([&](const std::string& request) {
        // exchange(false) makes only the first get_results sleep, for 8 s; the test therefore
        // needs the library's reply time-out to be longer than 8000 ms.
        if (ScriptedRpcServer::Op(request) == "get_results" && slow.exchange(false)) Sleep(8000);
        return normal(request);
    });
    ASSERT_EQ(Connect(server.port()), 0);
    const CRpcData* d = BoincResults(0.1);
    EXPECT_EQ(d->m_iStatus, 0) << d->m_strLog;
    ASSERT_EQ(d->m_tasks.size(), 1u);
    EXPECT_EQ(d->m_tasks[0]->m_strName, "slow_task");
    EXPECT_EQ(BoincResults(0.1)->m_iStatus, 0) << "still connected";
    // A single connection shows the late reply did not make the library reconnect.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(GridwireScripted, ConnectFallsOverToTheLivePortAndHonoursARefusal) {
    // The first port has no listener, so BoincConnect must move on to the next port in the list
    // and succeed on the live server.
    ScriptedRpcServer live(ClientScript("", ""));
    const int closed = kvtest::FreeLoopbackPort();
    int32_t ports[10] = {closed, live.port(), -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(BoincConnect(ports), 0);
    EXPECT_EQ(BoincResults(0.1)->m_iStatus, 0);

    // With only the closed port there is nothing to fall over to: the result is
    // GRIDWIRE_ERR_CONNECT, and the earlier connection is gone as well.
    int32_t none[10] = {closed, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(BoincConnect(none), GRIDWIRE_ERR_CONNECT);
    EXPECT_EQ(BoincResults(0.1)->m_iStatus, GRIDWIRE_ERR_NOT_CONNECTED);

    ScriptedRpcServer::Script normal = ClientScript("", "");
    ScriptedRpcServer refusing([&](const std::string& request) {
        // Rejects the password at auth2 and otherwise follows the normal script.
        if (ScriptedRpcServer::Op(request) == "auth2") return ScriptedRpcServer::Framed("<unauthorized/>\n", true);
        return normal(request);
    });
    int32_t both[10] = {refusing.port(), live.port(), -1, -1, -1, -1, -1, -1, -1, -1};
    // A refusal ends the search, so the live server listed second still has only the one
    // connection from the start of the test.
    EXPECT_EQ(BoincConnect(both), GRIDWIRE_ERR_AUTH) << "a refused password is not passed over";
    EXPECT_EQ(live.connections(), 1);
}

TEST_F(GridwireScripted, DevicePositionsFromNvidiaBusIdsOnly) {
    struct Case {
        const char* coprocs;
        int32_t count;
        int32_t slots[8];
    };
    // NVIDIA pci_info bus ids fill the slots in the order listed, here 3 then 65. An AMD section
    // still gives its count of 3 but no positions, and no coprocessors give count 0. Every slot
    // not filled reads -1.
    const Case cases[] = {
        {"<coproc_cuda>\n<count>2</count>\n<name>GeForce</name>\n"
         "<pci_info><bus_id>3</bus_id><device_id>0</device_id><domain_id>0</domain_id></pci_info>\n"
         "<pci_info><bus_id>65</bus_id><device_id>0</device_id><domain_id>0</domain_id></pci_info>\n</coproc_cuda>\n",
         2, {3, 65, -1, -1, -1, -1, -1, -1}},
        {"<coproc_ati>\n<count>3</count>\n<name>Radeon</name>\n</coproc_ati>\n", 3, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"", 0, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        ScriptedRpcServer server(ClientScript(
            "", "", std::string("<host_info>\n<p_ncpus>8</p_ncpus>\n<coprocs>\n") + c.coprocs + "</coprocs>\n</host_info>\n"));
        ASSERT_EQ(Connect(server.port()), 0);
        // Every output starts at a value no case expects, so BoincDevicePos must write each slot
        // and the count.
        int32_t slots[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        int32_t count = -5;
        ASSERT_EQ(BoincDevicePos(slots, &count), 0);
        EXPECT_EQ(count, c.count);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i], c.slots[i]) << i;
    }
    // Answers every request, the authentication steps included, with the same nonce reply.
    ScriptedRpcServer garbage([](const std::string&) { return ScriptedRpcServer::Framed("<nonce>1</nonce>\n"); });
    // auth2 gets a nonce instead of <authorized/>: this port speaks no usable RPC.
    EXPECT_NE(Connect(garbage.port()), 0);
    int32_t slots[8], count = 0;
    // After the failed connect there is no connection, so the device position call fails too.
    EXPECT_NE(BoincDevicePos(slots, &count), 0);
}
