/*
 * Loopback harness for the remote-manager server tests. Client sends raw bytes and splits the byte
 * stream at NULs into replies. WaitFor and RunWhilePumping wait while this thread keeps handling
 * window messages. OwnerWindow counts the thread-ended notices, and FakePeers records what the
 * server thread hands over. ServerTest ties these together: SetUp seeds the status text, Start
 * brings the server up on a free port and probes until it accepts, Publish swaps the status, and
 * Stop posts the quit and waits for exactly one ended notice.
 */
#include "tests/remote/RemoteTestSupport.h"

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "remote/TextCipher.h"
#include "tests/common/TestSupport.h"

#include <ws2tcpip.h>

#include <cstring>
#include <thread>

namespace remotetest {

// Returns 0 and writes no port setting when no free port was found.
int FreshProfileWithServerPort() {
    AfxGetApp()->SetRegistryKey(L"Zandrel");
    kvtest::RemoveTestProfile();
    const int port = kvtest::FreeLoopbackPort();
    if (port != 0) theApp.WriteProfileInt(L"general", L"oval_mere_port", port);
    return port;
}

Client::Client(int port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) return;
    // On Windows SO_RCVTIMEO takes milliseconds as a DWORD, so a reply that never comes makes recv
    // fail instead of hanging the test.
    DWORD bound = kvtest::kWaitMs;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port));
    // A failed connect leaves the socket invalid, so ok() is false and Send fails at once.
    if (connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
}

Client::~Client() { Close(); }

void Client::Close() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

// send may accept only part of the buffer, so it loops until every byte is out. An empty string
// returns true without sending.
bool Client::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = send(m_socket, bytes.data() + done, int(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Replies end in NUL and may arrive split over several recv calls or packed into one. m_rest keeps
// whatever follows the last NUL. For example, "Kelvane\0Kelvane\0" in one chunk makes the first
// call return "Kelvane" and the second return it again without reading.
bool Client::Receive(std::string& reply) {
    for (;;) {
        const size_t nul = m_rest.find('\0');
        if (nul != std::string::npos) {
            reply = m_rest.substr(0, nul);
            m_rest.erase(0, nul + 1);
            return true;
        }
        char chunk[8192];
        const int n = recv(m_socket, chunk, sizeof chunk, 0);
        // 0 is a close; a negative value is an error or the receive bound. Bytes already buffered
        // stay in m_rest.
        if (n <= 0) return false;
        m_rest.append(chunk, size_t(n));
    }
}

std::string Client::Ask(const std::string& request) {
    std::string reply;
    // A fixed text that no real reply equals, so a failed exchange shows up as a plain mismatch.
    if (!Send(request) || !Receive(reply)) return "<no reply>";
    return reply;
}

std::string Encrypt(const std::string& plain, const std::string& key) {
    std::vector<char> out(kRemoteCipherCapacity);
    EncryptToText(plain.c_str(), out.data(), key.c_str(), out.size());
    return out.data();
}

std::string Decrypt(const std::string& cipher, const std::string& key) {
    std::vector<char> out(kRemoteCipherCapacity);
    DecryptFromText(cipher.c_str(), out.data(), key.c_str(), out.size());
    return out.data();
}

// The page forwards settings by a message to a window owned by this thread, so this thread must
// pump or the server would stall until the client's receive bound.
bool RunWhilePumping(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    const DWORD start = GetTickCount();
    // Longer than the work's own bound: a client's receive.
    while (!done && GetTickCount() - start < 2 * kvtest::kWaitMs) {
        kvtest::Pump();
        // With no handles this sleeps up to 10 ms or until input arrives, so the loop does not
        // spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Pumping stops after the bound, but join still waits for the work to end.
    t.join();
    return done;
}

// pred is tried first, so a condition that already holds returns without pumping.
bool WaitFor(const std::function<bool()>& pred) {
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > kvtest::kWaitMs) return false;
        kvtest::Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

OwnerWindow::OwnerWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &OwnerWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvRemoteTestOwner";
    // The result is not checked; a second OwnerWindow reuses the class the first one registered.
    RegisterClassW(&wc);
    m_hwnd = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Proc finds the instance through GWLP_USERDATA; messages sent during creation see 0 and are
    // passed on.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, LONG_PTR(this));
}

OwnerWindow::~OwnerWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
}

LRESULT CALLBACK OwnerWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == UWM_RPC_THREAD_ENDED) {
        if (auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA))) ++self->m_ended;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// The request text sits inside the packet, so a test can see which request a reply answers; the
// packet holds no NUL.
std::string FakePeers::Packet(const std::string& afterTag) {
    return "Kelvane_From_To3" + afterTag + "\x01\x11\x09\x65\x65" + std::string(28, '\x01');
}

// Records under the lock, because the server thread calls this while the test thread reads the
// lists.
void FakePeers::GraphRequest(const char* afterTag, char* buffer) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_graph.push_back(afterTag);
    }
    if (m_bOverlongGraph) {
        // No NUL anywhere in the buffer, so the server alone must cut the reply at
        // kRemoteReplyLimit.
        memset(buffer, 'x', kRemoteGraphBufferSize);
        return;
    }
    // Copies the packet with its NUL, at most 1000 characters plus the NUL.
    const std::string p = Packet(afterTag).substr(0, 1000);
    memcpy(buffer, p.c_str(), p.size() + 1);
}

void FakePeers::ApplySettings(const CStringA& request) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_settings.push_back(request.GetString());
    }
    if (m_bForwardSettings) m_windows.ApplySettings(request);
}

// Returns a copy taken under the lock, so the caller never reads while the server thread appends.
std::vector<std::string> FakePeers::graphRequests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_graph;
}

std::vector<std::string> FakePeers::settingsRequests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_settings;
}

void ServerTest::SetUp() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    theApp.m_pDlgLogging = nullptr;
    CRemoteStatusLock lock;
    // "Kelvane" is the reply the tests expect before any Publish.
    theApp.m_strRemoteStatus = "Kelvane";
}

void ServerTest::TearDown() {
    // The server ends before WSACleanup, while Winsock is still started.
    Stop();
    WSACleanup();
}

// The server gets the address of m_password, so later edits under CRemoteStatusLock reach it on
// the next request.
void ServerTest::Start(const char* password, int maxConnections) {
    m_password = password;
    m_port = kvtest::FreeLoopbackPort();
    RemoteServerOptions o;
    o.peers = &m_peers;
    o.waitMs = 100;
    o.maxConnections = maxConnections;
    o.tickCount = m_pTickCount;
    ASSERT_TRUE(StartRemoteServer(m_owner.hwnd(), m_port, &m_password, &m_threadId, o));
    ASSERT_NE(m_threadId, 0u);
    // Each probe is a fresh connection, repeated until one connects.
    ASSERT_TRUE(WaitFor([&] { return Client(m_port).ok(); })) << "server never listened on " << m_port;
}

void ServerTest::Stop() {
    // m_threadId 0 means no server is running, so TearDown after an explicit Stop does nothing.
    if (!m_threadId) return;
    EXPECT_TRUE(StopRemoteServer(m_threadId));
    EXPECT_TRUE(WaitFor([&] { return m_owner.ended() == 1; }));
    m_threadId = 0;
}

void ServerTest::Publish(const std::string& status) {
    {
        CRemoteStatusLock lock;
        theApp.m_strRemoteStatus = status.c_str();
    }
    // The thread takes the text some time after the hand-over, so this polls with "?" (encrypted
    // when a password is set) until the reply matches.
    HandOverRemoteStatus(m_threadId);
    Client c(m_port);
    const std::string key = m_password.GetString();
    ASSERT_TRUE(WaitFor([&] {
        const std::string r = c.Ask(key.empty() ? "?" : Encrypt("?", key));
        return (key.empty() ? r : Decrypt(r, key)) == status;
    }));
}

}  // namespace remotetest
