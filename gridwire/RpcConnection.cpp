/*
 * Frames GUI RPC requests and replies over a nonblocking loopback TCP socket. Open connects with a
 * bounded wait. Call sends the body wrapped in the request tags and a 0x03, reads until the
 * reply's 0x03, and strips the reply tags. Every wait goes through Wait, which polls in slices and
 * checks one process-wide atomic cancel flag, so Cancel from another thread stops the current call
 * and all later ones until ResetCancel. Any failed call closes the socket, so the next call needs
 * a new Open.
 */
#include "gridwire/RpcConnection.h"

#include "gridwire/Gridwire.h"

#include <ws2tcpip.h>

#include <atomic>

namespace {

const char kRequestOpen[] = "<boinc_gui_rpc_request>\n";
// The trailing 0x03 marks the end of a message on the wire; ReadReply looks for the same byte in
// replies.
const char kRequestClose[] = "</boinc_gui_rpc_request>\n\x03";
const char kReplyOpen[] = "<boinc_gui_rpc_reply>";
const char kReplyClose[] = "</boinc_gui_rpc_reply>";

// Milliseconds left until the deadline, 0 once it has passed.
int Left(DWORD deadline) {
    // Casting the unsigned difference to signed keeps the result right across a GetTickCount wrap,
    // as long as the deadline is less than about 24 days away.
    const LONG d = LONG(deadline - GetTickCount());
    return d > 0 ? int(d) : 0;
}

std::atomic<bool> g_cancelled{false};

// Waits in short slices, so that a cancel from another thread ends the wait soon.
bool Wait(SOCKET s, bool forWrite, DWORD deadline) {
    const int kSliceMs = 100;
    while (!g_cancelled.load()) {
        // The slice is cut to the time left and reaches 0 once the deadline passes, which turns
        // select into a poll.
        const int ms = Left(deadline) < kSliceMs ? Left(deadline) : kSliceMs;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        fd_set err;
        FD_ZERO(&err);
        FD_SET(s, &err);
        // A full slice of 100 ms becomes {0, 100000}.
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        // Winsock ignores the first argument. The error set catches a failed connect, which is
        // reported there rather than as writable; the wait then returns false.
        const int r = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &err, &tv);
        if (r != 0) return r > 0 && FD_ISSET(s, &set);
        // An empty slice loops again unless the deadline has passed, and the cancel flag is
        // checked before each slice.
        if (Left(deadline) == 0) return false;
    }
    return false;
}

}  // namespace

CRpcConnection::CRpcConnection() {
    WSADATA data;
    // The destructor calls WSACleanup only when this startup succeeded, which keeps the two calls
    // paired.
    m_bWinsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CRpcConnection::~CRpcConnection() {
    Close();
    if (m_bWinsock) WSACleanup();
}

void CRpcConnection::Close() {
    if (m_socket == INVALID_SOCKET) return;
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

int32_t CRpcConnection::Open(int port) {
    Close();
    // A cancel in force also fails every new open, so Connect skips all ports.
    if (port <= 0 || port > 65535 || g_cancelled.load()) return GRIDWIRE_ERR_CONNECT;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return GRIDWIRE_ERR_CONNECT;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(u_short(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A nonblocking connect normally reports WSAEWOULDBLOCK. The socket turning writable within
    // kConnectTimeoutMs means the connect finished, and SO_ERROR confirms it succeeded.
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK && Wait(s, true, GetTickCount() + kConnectTimeoutMs)) {
        int error = 0;
        int len = sizeof error;
        ok = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 && error == 0;
    }
    if (!ok) {
        closesocket(s);
        return GRIDWIRE_ERR_CONNECT;
    }
    m_socket = s;
    return GRIDWIRE_OK;
}

// send may take only part of the buffer, so the loop resumes from the count already sent and waits
// for room when the socket would block. A zero return or any other error fails.
bool CRpcConnection::SendAll(const std::string& bytes, DWORD deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(m_socket, bytes.data() + sent, int(bytes.size() - sent), 0);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && Wait(m_socket, true, deadline)) continue;
        return false;
    }
    return true;
}

int32_t CRpcConnection::ReadReply(std::string& raw, DWORD deadline) {
    char buffer[16384];
    for (;;) {
        const int n = recv(m_socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            const size_t before = raw.size();
            raw.append(buffer, size_t(n));
            // The reply ends at its first 0x03; anything after it is not ours.
            const size_t end = raw.find('\x03', before);
            if (end != std::string::npos) {
                raw.resize(end);
                return GRIDWIRE_OK;
            }
            // The size bound is checked only while no terminator has arrived, so a reply is
            // refused once it grows past 8 MiB without ending.
            if (raw.size() > kMaxReplyBytes) return GRIDWIRE_ERR_TOO_LARGE;
            continue;
        }
        if (n == 0) return GRIDWIRE_ERR_CLOSED;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return GRIDWIRE_ERR_CLOSED;
        // A failed wait is reported as cancelled when the flag is set, and as a timeout otherwise.
        if (!Wait(m_socket, false, deadline)) return g_cancelled.load() ? GRIDWIRE_ERR_CANCELLED : GRIDWIRE_ERR_TIMEOUT;
    }
}

int32_t CRpcConnection::Call(const std::string& body, std::string& reply) {
    reply.clear();
    if (m_socket == INVALID_SOCKET) return GRIDWIRE_ERR_NOT_CONNECTED;
    if (g_cancelled.load()) {
        Close();
        return GRIDWIRE_ERR_CANCELLED;
    }
    // One deadline covers both the send and the receive, so a whole call takes at most about 30
    // seconds.
    const DWORD deadline = GetTickCount() + kReplyTimeoutMs;
    if (!SendAll(kRequestOpen + body + kRequestClose, deadline)) {
        Close();
        return GRIDWIRE_ERR_CLOSED;
    }
    std::string raw;
    const int32_t r = ReadReply(raw, deadline);
    if (r != GRIDWIRE_OK) {
        Close();
        return r;
    }
    const size_t open = raw.find(kReplyOpen);
    // rfind takes the last closing tag, so a body that itself contains that tag text is kept
    // whole.
    const size_t close = raw.rfind(kReplyClose);
    if (open == std::string::npos || close == std::string::npos || close < open) {
        Close();
        return GRIDWIRE_ERR_REPLY;
    }
    // sizeof counts the terminating NUL. With the opening tag at 0, from is 21, the tag's length.
    const size_t from = open + sizeof kReplyOpen - 1;
    reply = raw.substr(from, close - from);
    return GRIDWIRE_OK;
}

// Static because the flag is shared, so it also reaches connections not yet opened.
void CRpcConnection::Cancel() { g_cancelled.store(true); }

void CRpcConnection::ResetCancel() { g_cancelled.store(false); }
