/*
 * These are helpers for tests that run under Wine and drive Linux-side BOINC. UnixTempDir makes a
 * /tmp folder that both sides reach, through Z:. RunUnix runs a shell script from a file and
 * learns its exit code from a marker file the script writes. RealBoincClient uses RunUnix to write
 * and start /usr/bin/boinc in a session of its own, reads the pid from a file, and polls the port
 * until it answers; Stop kills that session by pid. ScriptedRpcServer accepts one connection at a
 * time on a thread, splits requests at 0x03, records each operation, and answers through its
 * Script. BusyParent starts a Windows helper and a second helper whose parent is the first.
 */
#include "tests/common/BoincTestSupport.h"

#include "tests/common/TestSupport.h"

#include <ws2tcpip.h>

#include <tlhelp32.h>

#include <cstdio>

namespace boinctest {

namespace {

const wchar_t kSetupKey[] = L"SOFTWARE\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup";

// The function-local static calls WSAStartup once, on first use, and nothing here ever calls
// WSACleanup.
struct Winsock {
    Winsock() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
};
void EnsureWinsock() { static Winsock w; }

// Each char is copied into one wchar_t unchanged, so only plain ASCII paths come through as
// written.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

namespace {

// A TCP socket bound to an ephemeral loopback port; the port.
SOCKET BoundSocket(int& port) {
    EnsureWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed sin_port is 0, so bind takes any free port, and getsockname reads back the one
    // chosen.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

}  // namespace

bool PortAnswers(int port) {
    EnsureWinsock();
    // A new socket is used for each probe and closed at once, so polling leaves no connection open
    // on the client.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(u_short(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

UnixTempDir::UnixTempDir() {
    static LONG counter = 0;
    char name[96];
    // The pid, tick count and counter together keep two folders apart even within one process and
    // one tick. For example, /tmp/kvboinc_42_1000_1 becomes Z:\tmp\kvboinc_42_1000_1.
    std::snprintf(name, sizeof name, "/tmp/kvboinc_%lu_%lu_%ld", GetCurrentProcessId(), GetTickCount(),
                  InterlockedIncrement(&counter));
    m_unix = name;
    m_windows = L"Z:" + Widen(m_unix);
    for (wchar_t& c : m_windows)
        if (c == L'/') c = L'\\';
    CreateDirectoryW(m_windows.c_str(), nullptr);
}

// This removes the whole tree, including files the Linux client wrote there.
UnixTempDir::~UnixTempDir() { kvtest::RemoveTree(m_windows); }

std::wstring UnixTempDir::file(const std::string& relative) const {
    std::wstring p = m_windows + L"\\" + Widen(relative);
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    return p;
}

bool UnixTempDir::Write(const std::string& relative, const std::string& bytes) const {
    // Folders on the way.
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1))
        CreateDirectoryW(file(relative.substr(0, at)).c_str(), nullptr);
    return kvtest::WriteFileBytes(file(relative), bytes);
}

DataDirKey::DataDirKey(const std::wstring& folder) {
    HKEY key;
    // The 64-bit view of the registry is used, so the key does not land under WOW6432Node.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    wchar_t old[MAX_PATH] = {};
    // The buffer is zeroed, and the read is capped one character short, so the old value always
    // ends in a terminator.
    DWORD bytes = sizeof old - sizeof(wchar_t);
    m_hadValue = RegQueryValueExW(key, L"DATADIR", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &bytes) == ERROR_SUCCESS;
    if (m_hadValue) m_old = old;
    // The size counts the terminating null.
    RegSetValueExW(key, L"DATADIR", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

DataDirKey::~DataDirKey() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
    // This puts back the value that existed before, or removes the one this object added.
    if (m_hadValue)
        RegSetValueExW(key, L"DATADIR", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                       DWORD((m_old.size() + 1) * sizeof(wchar_t)));
    else RegDeleteValueW(key, L"DATADIR");
    RegCloseKey(key);
}

int RunUnix(const std::string& script, DWORD timeoutMs) {
    // The script goes through a file, so no quoting reaches the command line. Wine's
    // handle of a Linux process tells nothing of its end: the script writes its exit
    // code into a marker file and removes itself.
    static LONG counter = 0;
    char base[96];
    std::snprintf(base, sizeof base, "/tmp/kvboinc_script_%lu_%ld", GetCurrentProcessId(),
                  InterlockedIncrement(&counter));
    // The pid and counter give each call its own script and marker names.
    const std::string name = std::string(base) + ".sh", marker = std::string(base) + ".rc";
    auto windows = [](const std::string& unix) {
        std::wstring w = L"Z:" + Widen(unix);
        for (wchar_t& c : w)
            if (c == L'/') c = L'\\';
        return w;
    };
    // The parentheses run the script in a subshell, so $? is its exit status. The code goes to a
    // .tmp file first and is then moved, so the marker never appears half written. rm removes the
    // script file through "$0".
    kvtest::WriteFileBytes(windows(name), "(\n" + script + "\n)\necho $? > '" + marker + ".tmp'; mv '" + marker +
                                              ".tmp' '" + marker + "'; rm -f \"$0\"\n");
    std::wstring cmd = L"Z:\\bin\\sh " + Widen(name);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        DeleteFileW(windows(name).c_str());
        return -1;
    }
    // The handles are closed right away, because the marker file, not the process handle, tells
    // when the script has ended.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    int code = -1;
    // On a time-out, or an unreadable marker, code stays -1.
    if (WaitFor([&] { return kvtest::FileExists(windows(marker)); }, timeoutMs))
        std::sscanf(kvtest::ReadFileBytes(windows(marker)).c_str(), "%d", &code);
    DeleteFileW(windows(marker).c_str());
    return code;
}

bool RealBoincClient::Installed() { return GetFileAttributesW(L"Z:\\usr\\bin\\boinc") != INVALID_FILE_ATTRIBUTES; }

RealBoincClient::RealBoincClient(const UnixTempDir& dir, const std::string& passwordFile, bool withGpus)
    : m_dir(dir), m_port(kvtest::FreeLoopbackPort()), m_bGpus(withGpus) {
    dir.Write("gui_rpc_auth.cfg", passwordFile);
}

RealBoincClient::~RealBoincClient() { Stop(); }

bool RealBoincClient::Start(std::string& why) {
    if (!Installed()) {
        why = "/usr/bin/boinc is missing: install Debian's boinc-client";
        return false;
    }
    const std::string d = m_dir.unixPath();
    // Its own session (led by the client itself, whose pid the file gets), so that the
    // stop reaches the task processes too.
    char script[1024];
    // Through exec, the pid that sh -c writes becomes boinc's own pid, and setsid makes it the
    // session and group leader. The "$0" inside is the folder, passed as the argument after the -c
    // string. The trailing & lets RunUnix return once the launch is done.
    std::snprintf(script, sizeof script,
                  "cd '%s' && setsid /bin/sh -c 'echo $$ > client.pid.tmp && mv client.pid.tmp client.pid && "
                  "exec /usr/bin/boinc --dir \"$0\" --gui_rpc_port %d --no_info_fetch --skip_cpu_benchmarks%s' "
                  "'%s' > client.log 2>&1 < /dev/null &",
                  d.c_str(), m_port, m_bGpus ? "" : " --no_gpus", d.c_str());
    // This is the launching script's exit code, not the client's.
    if (RunUnix(script) != 0) {
        why = "could not start /usr/bin/boinc";
        return false;
    }
    WaitFor([&] { return kvtest::FileExists(m_dir.file("client.pid")); });
    // If the pid file never appears, the read finds nothing and m_pid keeps its 0, so the check
    // below fails.
    std::sscanf(kvtest::ReadFileBytes(m_dir.file("client.pid")).c_str(), "%d", &m_pid);
    if (m_pid <= 0) {
        why = "no pid of the started client";
        return false;
    }
    if (!WaitFor([&] { return PortAnswers(m_port); })) {
        why = "the client's port never answered; log: " + kvtest::ReadFileBytes(m_dir.file("client.log"));
        return false;
    }
    return true;
}

void RealBoincClient::Stop() {
    if (m_pid <= 0) return;
    char script[512];
    // The client's process group holds its tasks and their children; a task that leads
    // a group of its own goes with its group first.
    std::snprintf(script, sizeof script,
                  "for p in $(ps -o pid= --ppid %d); do kill -9 -$p 2>/dev/null; kill -9 $p 2>/dev/null; done; "
                  "kill -9 -%d 2>/dev/null; kill -9 %d 2>/dev/null; "
                  "for i in $(seq 600); do kill -0 %d 2>/dev/null || exit 0; sleep 0.1; done; exit 1",
                  m_pid, m_pid, m_pid, m_pid);
    RunUnix(script, 2 * kvtest::kWaitMs);
    // Zeroing the pid makes a second Stop, or the destructor after an explicit Stop, do nothing.
    m_pid = 0;
}

// ---- scripted server ----

ScriptedRpcServer::Reply ScriptedRpcServer::Framed(const std::string& body, bool close) {
    Reply r;
    // 0x03 ends each reply; the scripted side frames requests the same way.
    r.bytes = "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n\x03";
    r.close = close;
    return r;
}

std::string ScriptedRpcServer::Op(const std::string& request) {
    // The first '<' opens the request wrapper, so the operation is the second tag. For
    // "<boinc_gui_rpc_request>\n<get_results/>..." that gives "get_results". With no '<' at all,
    // npos+1 wraps to 0, the second find also fails, and the result is empty.
    size_t at = request.find('<');
    at = request.find('<', at + 1);
    if (at == std::string::npos) return std::string();
    const size_t end = request.find_first_of("/> \n", at + 1);
    return request.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

ScriptedRpcServer::ScriptedRpcServer(Script script) : m_script(std::move(script)) {
    // m_port is set before the thread starts, so port() is ready as soon as construction ends.
    m_listen = BoundSocket(m_port);
    listen(m_listen, 8);
    m_thread = std::thread([this] { Serve(); });
}

ScriptedRpcServer::~ScriptedRpcServer() {
    m_stop = true;
    // Closing the listening socket makes Serve's select fail, and m_stop then ends its loop within
    // one 50 ms turn.
    closesocket(m_listen);
    {
        // A send blocked on a peer that does not read ends here.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_client != INVALID_SOCKET) shutdown(m_client, SD_BOTH);
    }
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> ScriptedRpcServer::Ops() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ops;
}

void ScriptedRpcServer::Serve() {
    // Connections are served one at a time; a second one waits in the backlog of 8 until the first
    // ends.
    while (!m_stop) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_listen, &set);
        timeval tv{0, 50000};
        if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
        SOCKET s = accept(m_listen, nullptr, nullptr);
        if (s == INVALID_SOCKET) continue;
        ++m_connections;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_client = s;
        }
        if (!m_stop) ServeConnection(s);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_client = INVALID_SOCKET;
        }
        closesocket(s);
    }
}

void ScriptedRpcServer::ServeConnection(SOCKET s) {
    std::string pending;
    char buffer[8192];
    // The connection lasts as long as the peer keeps it: the client's own time-outs are
    // what the tests watch, so this side never gives up first.
    while (!m_stop) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{0, 50000};
        if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        // A read may hold part of a request or several requests, so pending keeps what follows the
        // last 0x03. For example, "A\x03B" serves A and keeps "B".
        pending.append(buffer, size_t(n));
        size_t end;
        while ((end = pending.find('\x03')) != std::string::npos) {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            ++m_requests;
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_ops.push_back(Op(request));
            }
            // The script runs on the server thread, outside m_lock.
            const Reply reply = m_script(request);
            // An empty reply sends nothing, leaving the peer waiting on an open connection.
            if (!reply.bytes.empty()) send(s, reply.bytes.data(), int(reply.bytes.size()), 0);
            if (reply.streamForever) {
                // Bytes without an end, until the peer leaves or the server stops.
                const std::string chunk(4096, 'x');
                while (!m_stop && send(s, chunk.data(), int(chunk.size()), 0) > 0) Sleep(5);
                return;
            }
            if (reply.close) return;
        }
    }
}

ScriptedRpcServer::Script ClientScript(const std::string& projectsBody, const std::string& resultsBody,
                                       const std::string& hostInfoBody) {
    // The bodies are captured by copy, so the Script outlives its arguments. auth2 answers
    // <authorized/> whatever hash it is sent.
    return [=](const std::string& request) {
        const std::string op = ScriptedRpcServer::Op(request);
        if (op == "auth1") return ScriptedRpcServer::Framed("<nonce>1797367286.653438</nonce>\n");
        if (op == "auth2") return ScriptedRpcServer::Framed("<authorized/>\n");
        if (op == "get_project_status") return ScriptedRpcServer::Framed("<projects>\n" + projectsBody + "</projects>\n");
        if (op == "get_results") return ScriptedRpcServer::Framed("<results>\n" + resultsBody + "</results>\n");
        if (op == "get_host_info") return ScriptedRpcServer::Framed(hostInfoBody);
        // An unknown operation gets an error reply, and the connection stays open.
        return ScriptedRpcServer::Framed("<error>unrecognized op: " + op + "</error>\n");
    };
}

std::string ProjectXml(const std::string& url, const std::string& name) {
    return "<project>\n    <master_url>" + url + "</master_url>\n    <project_name>" + name +
           "</project_name>\n</project>\n";
}

std::string ResultXml(const ResultSpec& r) {
    char buf[2048];
    std::string x = "<result>\n    <name>" + r.name + "</name>\n    <wu_name>" + r.name + "_wu</wu_name>\n" +
                    "    <project_url>" + r.url + "</project_url>\n";
    std::snprintf(buf, sizeof buf, "    <state>%d</state>\n", r.state);
    x += buf;
    if (r.suspendedViaGui) x += "    <suspended_via_gui/>\n";
    // The active_task block appears only when a pid is set. %f prints six decimals, so 0.25
    // becomes 0.250000.
    if (r.pid) {
        std::snprintf(buf, sizeof buf,
                      "<active_task>\n    <active_task_state>%d</active_task_state>\n    <slot>%d</slot>\n"
                      "    <pid>%d</pid>\n    <scheduler_state>%d</scheduler_state>\n"
                      "    <fraction_done>%f</fraction_done>\n</active_task>\n",
                      r.taskState, r.slot, r.pid, r.schedulerState, r.fraction);
        x += buf;
    }
    if (!r.resources.empty()) x += "    <resources>" + r.resources + "</resources>\n";
    return x + "</result>\n";
}

// ---- busy parent with a child ----

BusyParent::BusyParent() {
    // The copy's name carries this process's pid, and it lives in m_dir, which outlives both
    // helpers.
    const std::wstring exe = m_dir.file(L"kvbusyparent" + std::to_wstring(GetCurrentProcessId()) + L".exe");
    CopyFileW((kvtest::ProgramFolder() + L"\\kv_busy.exe").c_str(), exe.c_str(), FALSE);
    std::wstring cmd = L"\"" + exe + L"\" 1 " + std::to_wstring(kvtest::kHelperSeconds);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    m_ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != 0;
    if (!m_ok) return;
    // The child: a second helper created with the first as its parent.
    SIZE_T size = 0;
    // The first call, with no list, only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    HANDLE parent = OpenProcess(PROCESS_ALL_ACCESS, FALSE, m_pi.dwProcessId);
    if (parent && InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
        // The parent-process attribute makes the helper, not the test, the child's parent. The
        // child runs the same command line.
        if (UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent, nullptr,
                                      nullptr)) {
            STARTUPINFOEXW six{};
            six.StartupInfo.cb = sizeof six;
            six.lpAttributeList = attrs;
            std::wstring childCmd = cmd;
            if (!CreateProcessW(nullptr, &childCmd[0], nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                nullptr, &six.StartupInfo, &m_child))
                m_child = PROCESS_INFORMATION{};
        }
        DeleteProcThreadAttributeList(attrs);
    }
    if (parent) CloseHandle(parent);
}

BusyParent::~BusyParent() {
    // The child is ended before the parent, and each wait is bounded by kWaitMs.
    for (PROCESS_INFORMATION* p : {&m_child, &m_pi}) {
        if (!p->hProcess) continue;
        TerminateProcess(p->hProcess, 0);
        WaitForSingleObject(p->hProcess, kvtest::kWaitMs);
        CloseHandle(p->hProcess);
        CloseHandle(p->hThread);
    }
}

int BusyParent::ChildPid() const { return int(m_child.dwProcessId); }

int BusyParent::ParentIdOfChild() const {
    int parent = -1;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return parent;
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    // This scans the whole snapshot for the child's pid; parent stays -1 if the child is not
    // found.
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (pe.th32ProcessID == m_child.dwProcessId) parent = int(pe.th32ParentProcessID);
    CloseHandle(snap);
    return parent;
}

}  // namespace boinctest
