// What the BOINC link's tests share: the registry's BOINC data folder pointed at a test
// folder, Debian's real BOINC client started and stopped by its pid, and a scripted GUI
// RPC server of our own.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "tests/common/TestSupport.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boinctest {

// True when a TCP connect to 127.0.0.1:port succeeds.
bool PortAnswers(int port);

// A folder under /tmp (Z:\tmp), so that Linux programs reach it by the same path.
class UnixTempDir {
public:
    UnixTempDir();
    ~UnixTempDir();
    const std::wstring& path() const { return m_windows; }
    const std::string& unixPath() const { return m_unix; }
    std::wstring file(const std::string& relative) const;
    bool Write(const std::string& relative, const std::string& bytes) const;

private:
    std::wstring m_windows;
    std::string m_unix;
};

// HKLM BOINC Setup\DATADIR set to a folder for the fixture's life, then restored.
class DataDirKey {
public:
    explicit DataDirKey(const std::wstring& folder);
    ~DataDirKey();

private:
    bool m_hadValue = false;
    std::wstring m_old;
};

// Runs a Linux command line through /bin/sh and waits up to timeoutMs; its exit code.
int RunUnix(const std::string& script, DWORD timeoutMs = kvtest::kWaitMs);

// Debian's /usr/bin/boinc on a data folder of its own and a free port.
class RealBoincClient {
public:
    static bool Installed();
    // password: the file's content as written (it may end in a newline).
    // withGpus: GPU detection (and the coprocessors of cc_config.xml) on.
    RealBoincClient(const UnixTempDir& dir, const std::string& passwordFile, bool withGpus = false);
    ~RealBoincClient();
    // Starts the client and waits (polling, bounded) for its port.
    bool Start(std::string& why);
    void Stop();
    int port() const { return m_port; }

private:
    const UnixTempDir& m_dir;
    int m_port;
    bool m_bGpus;
    int m_pid = 0;
};

// A GUI RPC server on an ephemeral loopback port. The reply function gets each
// request (without the 0x03) and returns the bytes to send, framing included; the
// connection is closed after a reply when the function asks so.
class ScriptedRpcServer {
public:
    struct Reply {
        std::string bytes;
        bool close = false;       // close the connection after sending
        bool streamForever = false;  // keep sending bytes without 0x03 until the peer leaves
    };
    using Script = std::function<Reply(const std::string& request)>;

    explicit ScriptedRpcServer(Script script);
    ~ScriptedRpcServer();
    int port() const { return m_port; }
    int requests() const { return m_requests; }
    int connections() const { return m_connections; }
    std::vector<std::string> Ops();

    // A framed reply around a body.
    static Reply Framed(const std::string& body, bool close = false);
    // The operation of a request: the tag after the wrapper.
    static std::string Op(const std::string& request);

private:
    void Serve();
    void ServeConnection(SOCKET s);

    Script m_script;
    SOCKET m_listen = INVALID_SOCKET;
    SOCKET m_client = INVALID_SOCKET;  // the connection served now, under m_lock
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<std::string> m_ops;
    std::thread m_thread;
};

// A reply script that behaves like a client with the given projects and results
// bodies, accepting any password.
ScriptedRpcServer::Script ClientScript(const std::string& projectsBody, const std::string& resultsBody,
                                       const std::string& hostInfoBody = "<host_info>\n</host_info>\n");

// One <result> element of a get_results reply.
struct ResultSpec {
    explicit ResultSpec(std::string n, std::string u = "http://127.0.0.1:9/proj/", int s = 2)
        : name(std::move(n)), url(std::move(u)), state(s) {}
    std::string name;
    std::string url;
    int state;
    int pid = 0;           // 0: no active task
    int slot = 0;
    int taskState = 1;     // active_task_state
    int schedulerState = 2;
    double fraction = 0.25;
    std::string resources; // empty: none sent
    bool suspendedViaGui = false;
};
std::string ResultXml(const ResultSpec& r);
std::string ProjectXml(const std::string& url, const std::string& name);

// A busy helper that starts one busy child of its own (the child's parent id is the
// helper's pid). Both spin until the test ends them (or kvtest::kHelperSeconds pass).
class BusyParent {
public:
    BusyParent();
    ~BusyParent();
    bool ok() const { return m_ok && m_child.hProcess; }
    int pid() const { return int(m_pi.dwProcessId); }
    int ChildPid() const;
    // The child's parent id in the process table (-1 when it is not there).
    int ParentIdOfChild() const;

private:
    kvtest::TempDir m_dir;  // outlives both processes
    PROCESS_INFORMATION m_pi{};
    PROCESS_INFORMATION m_child{};
    bool m_ok = false;
};

using kvtest::WaitFor;

}  // namespace boinctest
