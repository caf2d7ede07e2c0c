// Gridwire.dll under Wine against Debian's real BOINC client (/usr/bin/boinc), each
// client on a data folder and a free port of its own and stopped by its pid.
#include <gtest/gtest.h>

#include "gridwire/Gridwire.h"
#include "tests/common/BoincTestSupport.h"

#include <memory>

using namespace boinctest;

namespace {

// Every test gets two folders: clientData is the real client's data folder, and ours is the folder
// the library is pointed at through the registry, so the two password files can differ.
class GridwireRealClient : public ::testing::Test {
protected:
    // This runs before the members are destroyed, so the library drops its connection while the
    // client still runs and both folders still exist.
    void TearDown() override { BoincShutdown(); }
    // A client whose own gui_rpc_auth.cfg holds clientFile.
    void StartClient(const std::string& clientFile) {
        // A failed ASSERT here only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(RealBoincClient::Installed()) << "/usr/bin/boinc is missing: install Debian's boinc-client";
        client = std::make_unique<RealBoincClient>(clientData, clientFile);
        std::string why;
        ASSERT_TRUE(client->Start(why)) << why;
    }
    // What the library reads: the registry's data folder and its password file.
    int32_t ConnectWith(const std::string& ourFile, int firstPort, int secondPort = -1) {
        // Only our side's file changes; the client's own gui_rpc_auth.cfg was written by the
        // RealBoincClient constructor and keeps its content for the whole test.
        ours.Write("gui_rpc_auth.cfg", ourFile);
        // The registry value is restored as soon as ConnectWith returns, so only what BoincConnect
        // reads during this call sees the test folder.
        DataDirKey key(ours.path());
        // Ten entries with -1 in every unused one; with the default secondPort, only firstPort is
        // a real port.
        int32_t ports[10] = {firstPort, secondPort, -1, -1, -1, -1, -1, -1, -1, -1};
        return BoincConnect(ports);
    }

    UnixTempDir clientData;
    UnixTempDir ours;
    std::unique_ptr<RealBoincClient> client;
};

}  // namespace

TEST_F(GridwireRealClient, PasswordDecidesTheConnection) {
    ASSERT_NO_FATAL_FAILURE(StartClient("secret\n"));
    struct Case {
        const char* ourFile;
        int32_t result;
    };
    // The client's password is "secret": surrounding spaces and either line end are ignored on our
    // side, while a different word or an empty file is refused.
    const Case cases[] = {
        {"secret\n", GRIDWIRE_OK},   // the file's line end is no part of the password
        {"  secret  \r\n", GRIDWIRE_OK},
        {"wrong\n", GRIDWIRE_ERR_AUTH},
        {"", GRIDWIRE_ERR_AUTH},
        {"secret", GRIDWIRE_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectWith(c.ourFile, client->port()), c.result) << '"' << c.ourFile << '"';
        // After a refused connect the library reports no connection rather than the auth error.
        // After a good one it reports OK with no tasks, because this client has no project.
        const CRpcData* d = BoincResults(0.1);
        EXPECT_EQ(d->m_iStatus, c.result == GRIDWIRE_OK ? GRIDWIRE_OK : GRIDWIRE_ERR_NOT_CONNECTED) << c.ourFile;
        EXPECT_TRUE(d->m_tasks.empty());
    }
}

TEST_F(GridwireRealClient, EmptyPasswordFileMeansNoPassword) {
    // A file holding only a line end gives the client an empty password. Our side then succeeds
    // with "\n" or "", and fails with any real word.
    ASSERT_NO_FATAL_FAILURE(StartClient("\n"));
    EXPECT_EQ(ConnectWith("\n", client->port()), GRIDWIRE_OK);
    EXPECT_EQ(ConnectWith("", client->port()), GRIDWIRE_OK) << "a missing line is an empty password too";
    EXPECT_EQ(ConnectWith("secret\n", client->port()), GRIDWIRE_ERR_AUTH);
}

TEST_F(GridwireRealClient, PortListFallsOverToTheLiveClientAndAClosedPortFails) {
    ASSERT_NO_FATAL_FAILURE(StartClient("secret\n"));
    // The port comes from FreeLoopbackPort, and no client is started on it, so a connect there is
    // refused.
    const int closed = kvtest::FreeLoopbackPort();
    EXPECT_EQ(ConnectWith("secret\n", closed, client->port()), GRIDWIRE_OK);
    EXPECT_EQ(BoincResults(0.1)->m_iStatus, GRIDWIRE_OK);
    // Count starts at -1, so the check below proves BoincDevicePos wrote it. The slots are left
    // uninitialised, so reading -1 in all eight proves each one was written.
    int32_t slots[8], count = -1;
    EXPECT_EQ(BoincDevicePos(slots, &count), GRIDWIRE_OK);
    EXPECT_EQ(count, 0) << "the client runs with --no_gpus";
    for (int s : slots) EXPECT_EQ(s, -1);

    // With only the closed port in the list, there is no live client to fall over to.
    EXPECT_EQ(ConnectWith("secret\n", closed), GRIDWIRE_ERR_CONNECT);
    // The client went away: the open connection fails, and so does the next connect.
    EXPECT_EQ(ConnectWith("secret\n", client->port()), GRIDWIRE_OK);
    // Stop kills the client's process group while the library still holds its open connection.
    client->Stop();
    EXPECT_NE(BoincResults(0.1)->m_iStatus, GRIDWIRE_OK);
    // The client's port is now closed, so a fresh connect is refused rather than refused by
    // password.
    EXPECT_EQ(ConnectWith("secret\n", client->port()), GRIDWIRE_ERR_CONNECT);
}

namespace {

const char kUrl[] = "http://127.0.0.1:9/fakeproj/";
// An app that starts a child and waits for it, as science apps with helpers do; it
// ends by itself, so nothing outlives the test for long.
const char kApp[] = "#!/bin/sh\nsleep 300 &\nwait\n";

// The byte count is the script's length without the string's terminator, matching what
// WriteProject writes to disk.
std::string FileInfo(const std::string& name) {
    return "<file_info>\n    <name>" + name + "</name>\n    <nbytes>" + std::to_string(sizeof kApp - 1) +
           "</nbytes>\n    <status>1</status>\n    <executable/>\n</file_info>\n";
}

// The extra text sits between platform and flops. For the GPU app it carries the plan class, the
// 0.5 CPUs and the one fake_gpu coprocessor.
std::string AppVersion(const std::string& app, const std::string& file, const char* extra) {
    return "<app_version>\n    <app_name>" + app + "</app_name>\n    <version_num>100</version_num>\n"
           "    <platform>x86_64-pc-linux-gnu</platform>\n" + extra +
           "    <flops>1000000000</flops>\n    <file_ref>\n        <file_name>" + file +
           "</file_name>\n        <main_program/>\n    </file_ref>\n</app_version>\n";
}

// Each call adds a workunit and its one result, named with "_0" appended, so "cpu_wu_1" is listed
// as "cpu_wu_1_0".
std::string Task(const std::string& app, const std::string& wu, const char* planClass) {
    return "<workunit>\n    <name>" + wu + "</name>\n    <app_name>" + app +
           "</app_name>\n    <version_num>100</version_num>\n    <rsc_fpops_est>100000000000</rsc_fpops_est>\n"
           "    <rsc_fpops_bound>1000000000000000</rsc_fpops_bound>\n    <rsc_memory_bound>100000000</rsc_memory_bound>\n"
           "    <rsc_disk_bound>100000000</rsc_disk_bound>\n</workunit>\n"
           "<result>\n    <name>" + wu + "_0</name>\n    <final_cpu_time>0</final_cpu_time>\n    <exit_status>0</exit_status>\n"
           "    <state>2</state>\n    <platform>x86_64-pc-linux-gnu</platform>\n    <version_num>100</version_num>\n"
           "    <plan_class>" + planClass + "</plan_class>\n    <wu_name>" + wu +
           "</wu_name>\n    <report_deadline>1999999999</report_deadline>\n    <received_time>1797367376</received_time>\n"
           "</result>\n";
}

// A project that needs no server: its apps are shell scripts, its tasks already there.
void WriteProject(const UnixTempDir& d) {
    // The folder name matches the account file's name below; both follow the project URL with ':'
    // and '/' replaced.
    const std::string dir = "projects/127.0.0.1_9_fakeproj/";
    d.Write(dir + "fakecpu_1.00.sh", kApp);
    d.Write(dir + "fakegpu_1.00.sh", kApp);
    d.Write("account_127.0.0.1_9_fakeproj.xml",
            std::string("<account>\n    <master_url>") + kUrl + "</master_url>\n    <authenticator>x</authenticator>\n</account>\n");
    d.Write("global_prefs_override.xml",
            "<global_preferences>\n   <run_if_user_active>1</run_if_user_active>\n"
            "   <run_gpu_if_user_active>1</run_gpu_if_user_active>\n   <suspend_cpu_usage>0</suspend_cpu_usage>\n"
            "   <max_ncpus_pct>100</max_ncpus_pct>\n   <cpu_usage_limit>100</cpu_usage_limit>\n</global_preferences>\n");
    // This declares two fake_gpu devices, numbered 0 and 1, and two CPUs. Each GPU task asks for
    // one device, so both GPU tasks can run at once.
    d.Write("cc_config.xml",
            "<cc_config>\n<options>\n<coproc>\n<type>fake_gpu</type>\n<count>2</count>\n<device_nums>0 1</device_nums>\n"
            "</coproc>\n<ncpus>2</ncpus>\n</options>\n</cc_config>\n");
    d.Write("client_state.xml",
            std::string("<client_state>\n<project>\n    <master_url>") + kUrl +
                "</master_url>\n    <project_name>Fake Test Project</project_name>\n    <dont_request_more_work/>\n</project>\n"
                "<app>\n    <name>fakecpu</name>\n</app>\n<app>\n    <name>fakegpu</name>\n</app>\n" +
                FileInfo("fakecpu_1.00.sh") + FileInfo("fakegpu_1.00.sh") +
                AppVersion("fakecpu", "fakecpu_1.00.sh", "    <avg_ncpus>1</avg_ncpus>\n") +
                AppVersion("fakegpu", "fakegpu_1.00.sh",
                           "    <plan_class>fake</plan_class>\n    <avg_ncpus>0.5</avg_ncpus>\n"
                           "    <coproc>\n        <type>fake_gpu</type>\n        <count>1</count>\n    </coproc>\n") +
                Task("fakecpu", "cpu_wu_1", "") + Task("fakegpu", "gpu_wu_1", "fake") + Task("fakegpu", "gpu_wu_2", "fake") +
                "<user_run_request>1</user_run_request>\n<user_gpu_request>1</user_gpu_request>\n"
                "<user_network_request>3</user_network_request>\n</client_state>\n");
    // The glob stands outside the quotes so the shell expands it. The execute bit is set on the
    // Linux side because the Windows-side writes do not set it.
    RunUnix("chmod +x '" + d.unixPath() + "/" + dir + "'*.sh");
}

}  // namespace

TEST_F(GridwireRealClient, ListsTheRunningTasksOfALocalProject) {
    ASSERT_TRUE(RealBoincClient::Installed()) << "/usr/bin/boinc is missing: install Debian's boinc-client";
    // The project must be in place before Start, because the client reads its state files when it
    // starts.
    WriteProject(clientData);
    client = std::make_unique<RealBoincClient>(clientData, "secret\n", true);
    std::string why;
    ASSERT_TRUE(client->Start(why)) << why;
    // The library reads the slots of the client's own data folder.
    clientData.Write("gui_rpc_auth.cfg", "secret\n");
    DataDirKey key(clientData.path());
    int32_t ports[10] = {client->port(), -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(BoincConnect(ports), GRIDWIRE_OK);

    const CRpcData* d = nullptr;
    // The lambda reassigns d on every poll, so the failure message below shows the last reply
    // seen.
    auto allStarted = [&] {
        d = BoincResults(0.1);
        if (d->m_iStatus != 0 || d->m_tasks.size() != 3) return false;
        for (const RpcTask* t : d->m_tasks)
            if (t->m_iPid <= 0 || t->m_iSlot < 0) return false;
        return true;
    };
    // The client schedules and starts three processes of its own, slowly on a loaded machine.
    ASSERT_TRUE(WaitFor(allStarted, 2 * kvtest::kWaitMs))
        << "tasks: " << d->m_tasks.size() << "; log: " << kvtest::ReadFileBytes(clientData.file("client.log"));
    // This is a bit mask of the devices used: device 0 sets 1 and device 1 sets 2, so one task on
    // each gives 3.
    int gpuDevices = 0;
    for (const RpcTask* t : d->m_tasks) {
        EXPECT_EQ(t->m_strProject, "Fake Test Project");
        EXPECT_EQ(t->m_iState, 2);
        EXPECT_EQ(t->m_iRunning, 1) << t->m_strName;
        EXPECT_GE(t->m_dProgress, 0.0);
        if (t->m_strName == "cpu_wu_1_0") {
            EXPECT_EQ(t->m_iCpu, 1);
            EXPECT_EQ(t->m_iGpu, 0);
        } else {
            EXPECT_EQ(t->m_iCpu, 1) << "0.5 CPUs is above the exclude percentage";
            EXPECT_EQ(t->m_iGpu, 1) << t->m_strName;
            ASSERT_GE(t->m_iDevice, 0) << t->m_strName;
            gpuDevices |= 1 << t->m_iDevice;
        }
        // Linux pids: no Windows process table entry, so no children either.
        EXPECT_TRUE(t->m_children.empty());
    }
    EXPECT_EQ(gpuDevices, 3) << "devices 0 and 1";
    int32_t slots[8], count = 0;
    EXPECT_EQ(BoincDevicePos(slots, &count), GRIDWIRE_OK);
    EXPECT_EQ(count, 2) << "the two fake GPUs, without bus positions";
    EXPECT_EQ(slots[0], -1);
}
