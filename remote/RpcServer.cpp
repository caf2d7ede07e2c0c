/*
 * Runs the remote-manager server. CreateListeningSockets opens a listening socket for each address
 * getaddrinfo returns for the port, and Accept then runs a select loop over a doubly linked list
 * of SockInfo records until the list empties or the host reports a quit. A readable listening
 * socket yields a new connection, and a readable connection yields one request, which
 * HandleRequest answers through DispatchRemoteRequest. The reply then leaves through the write set
 * over as many passes as the socket needs. Records are calloc'ed, pushed at the list's front, and
 * unlinked and freed together.
 */
#include "remote/RpcServer.h"

#include <ws2tcpip.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Winsock's fd_set is a count and an array; a larger array of the same layout lets the
// loop watch every socket it holds, not only the first 64.
struct SocketSet {
    u_int fd_count = 0;
    SOCKET fd_array[kRpcMaxConnections + 64];
    fd_set* get() { return reinterpret_cast<fd_set*>(this); }
    void add(SOCKET s) {
        // A socket beyond the array's capacity is not added, so it is not watched in that pass.
        if (fd_count < sizeof fd_array / sizeof fd_array[0]) fd_array[fd_count++] = s;
    }
    // select leaves only the ready sockets in a set, so after select this tells whether a socket
    // is ready.
    bool has(SOCKET s) const {
        for (u_int i = 0; i < fd_count; ++i)
            if (fd_array[i] == s) return true;
        return false;
    }
};

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    // A non-zero FIONBIO value turns non-blocking mode on; true when the call succeeds.
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

// maxConnections is clamped to 1..kRpcMaxConnections, so 0 becomes 1 and 5000 becomes 1000; a null
// tick source falls back to GetTickCount.
CRpcServer::CRpcServer(IRpcServerHost* host, IRemotePeers* peers, const char* port, bool verbose, DWORD waitMs,
                       int maxConnections, RpcTickSource tickCount)
    : m_pszPort(port),
      m_bVerbose(verbose ? 1 : 0),
      m_pHost(host),
      m_pPeers(peers),
      m_dwWaitMs(waitMs),
      m_iMaxConnections(maxConnections < 1 ? 1 : (maxConnections > kRpcMaxConnections ? kRpcMaxConnections
                                                                                      : maxConnections)),
      m_pTickCount(tickCount ? tickCount : &GetTickCount) {}

CRpcServer::~CRpcServer() {
    DestroyListeningSockets();
    // Accept normally frees and clears m_pBuffers itself, so this delete usually sees null.
    delete m_pBuffers;
}

void CRpcServer::Log(const char* tag, int kind, const char* format, ...) {
    // Nothing is formatted unless verbose is on and a host exists.
    if (!m_bVerbose || !m_pHost) return;
    va_list args;
    va_start(args, format);
    CStringA text;
    text.FormatV(format, args);
    va_end(args);
    m_pHost->Log(tag, text, kind);
}

// The text is written into a 65-byte buffer whose last byte is forced to NUL; on failure the
// returned text names the error code, so callers always have something to log.
CStringA CRpcServer::AddressToText(const sockaddr* address, int length) {
    char text[65] = {};
    DWORD size = sizeof text;
    if (WSAAddressToStringA(const_cast<sockaddr*>(address), DWORD(length), nullptr, text, &size) != 0) {
        CStringA e;
        e.Format("ERROR: WSAAddressToString failed %d", WSAGetLastError());
        return e;
    }
    text[64] = 0;
    return CStringA(text);
}

CStringA CRpcServer::SocketErrorText(int code) {
    // Fixed texts cover five Winsock codes; any other code reads "Unknown: n".
    switch (code) {
    case 10048: return "Only one usage of each socket address is normally permitted.";
    case 10054: return "An existing connection was forcibly closed by the remote host";
    case 10060:
        return "A connection attempt failed because the connected party did not properly respond after a period of "
               "time,\r\nor established connection failed because connected host has failed to respond\r\n";
    case 10061: return "No connection could be made because the target machine actively refused it";
    case 11001: return "No such host is known";
    default: {
        CStringA t;
        t.Format("Unknown: %d", code);
        return t;
    }
    }
}

SockInfo* CRpcServer::AllocAndInitSockInfo() {
    // calloc zeroes every field, so a record starts unlinked, not listening, not pending and with
    // zero counts; the socket is then set to INVALID_SOCKET, because zero could be a real handle.
    auto* info = static_cast<SockInfo*>(calloc(1, sizeof(SockInfo)));
    if (!info) {
        Log("AllocAndInitSockInfo", 0, "AllocAndInitSockInfo: malloc returned NULL.");
        return nullptr;
    }
    info->socket = INVALID_SOCKET;
    // Stamping the current tick keeps a fresh connection from looking idle since tick zero when
    // MakeRoom chooses one to close.
    info->lastActivity = m_pTickCount();
    Log("AllocAndInitSockInfo", 1, "Allocated SockInfo at %p", static_cast<void*>(info));
    return info;
}

void CRpcServer::FreeSockInfo(SockInfo* info) {
    Log("FreeSockInfo", 1, "Freed SockInfo at %p", static_cast<void*>(info));
    // Pairs with the calloc in AllocAndInitSockInfo; the socket is not closed here.
    free(info);
}

void CRpcServer::AddSockInfoToList(SockInfo* info) {
    // Pushing to the front keeps the list ordered from newest to oldest record.
    info->previous = nullptr;
    info->next = m_pSockInfoList;
    if (m_pSockInfoList) m_pSockInfoList->previous = info;
    m_pSockInfoList = info;
    Log("AddSockInfoToList", 1, "Added SockInfo %p to list", static_cast<void*>(info));
}

void CRpcServer::DeleteSockInfoFromList(SockInfo* info) {
    // With no predecessor the record is the head, so the head moves to its successor. The record
    // is freed at the end, so callers must read its next pointer beforehand.
    if (info->previous) info->previous->next = info->next;
    else m_pSockInfoList = info->next;
    if (info->next) info->next->previous = info->previous;
    Log("DeleteSockInfoFromList", 1, "Deleted and freed SockInfo %p", static_cast<void*>(info));
    FreeSockInfo(info);
}

bool CRpcServer::CreateListeningSockets() {
    Log("CreateListeningSockets", 1, "Creating the list of sockets to listen for ...");
    addrinfo hints = {};
    // m_iFamily 0 asks for every family; with AI_PASSIVE and a null m_pszNode, getaddrinfo returns
    // wildcard addresses, so the port opens on all local interfaces.
    hints.ai_family = m_iFamily == 0 ? AF_UNSPEC : m_iFamily;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(m_pszNode, m_pszPort, &hints, &res);
    if (rc != 0) {
        Log("CreateListeningSockets", 0, "getaddrinfo failed. Error = %d", rc);
        return false;
    }
    if (!res) {
        Log("CreateListeningSockets", 0, "getaddrinfo returned res = NULL");
        return false;
    }
    Log("CreateListeningSockets", 1, "getaddrinfo successful.Enumerating the returned addresses ...");
    int number = 0;
    // An address whose socket, bind, listen or record allocation fails is skipped, and the
    // remaining addresses are still tried.
    for (addrinfo* a = res; a; a = a->ai_next) {
        ++number;
        Log("CreateListeningSockets", 1, "Processing Address %d returned by getaddrinfo : %s", number,
            AddressToText(a->ai_addr, int(a->ai_addrlen)).GetString());
        SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, 0);
        if (s == INVALID_SOCKET) {
            Log("CreateListeningSockets", 1,
                "WSASocket failed. Error = %d. Ignoring this address and continuing with the next",
                WSAGetLastError());
            continue;
        }
        Log("CreateListeningSockets", 1, "Created socket with handle = %d", int(s));
        if (a->ai_family == AF_INET6) {
            // The IPv4 address gets a socket of its own, as Windows does by default.
            DWORD only = 1;
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
        }
        if (bind(s, a->ai_addr, int(a->ai_addrlen)) == SOCKET_ERROR) {
            Log("CreateListeningSockets", 0, "bind failed. %s", SocketErrorText(WSAGetLastError()).GetString());
            closesocket(s);
            continue;
        }
        Log("CreateListeningSockets", 1, "Socket bound successfully");
        // Up to 64 connections may wait unaccepted on each listening socket.
        if (listen(s, 64) == SOCKET_ERROR) {
            Log("CreateListeningSockets", 0, "listen failed. Error = %d", WSAGetLastError());
            closesocket(s);
            continue;
        }
        Log("CreateListeningSockets", 1, "Listen successful");
        // A failed switch to non-blocking is only logged, and the socket still listens.
        if (m_bNonBlocking && !SetNonBlocking(s))
            Log("CreateListeningSockets", 0, "Can't put socket into non-blocking mode. Error = %d", WSAGetLastError());
        SockInfo* info = AllocAndInitSockInfo();
        if (!info) {
            Log("CreateListeningSockets", 0, "AllocAndInitSockInfo failed.");
            closesocket(s);
            continue;
        }
        info->socket = s;
        info->listening = 1;
        AddSockInfoToList(info);
        Log("CreateListeningSockets", 1, "Added socket to list of listening sockets");
    }
    freeaddrinfo(res);
    Log("CreateListeningSockets", 1, "Freed the memory allocated for res by getaddrinfo");
    // True once getaddrinfo succeeded, even if no address produced a listening socket; Accept then
    // finds an empty list and returns at once.
    return true;
}

void CRpcServer::DestroyListeningSockets() {
    // Closes and frees every record, accepted connections included, until the list is empty.
    while (SockInfo* info = m_pSockInfoList) {
        if (info->socket != INVALID_SOCKET) {
            closesocket(info->socket);
            Log("DestroyListeningSockets", 1, "Closed socket with handle %d\n", int(info->socket));
        }
        DeleteSockInfoFromList(info);
    }
}

int CRpcServer::CountConnections() const {
    int n = 0;
    // Listening sockets do not count against m_iMaxConnections.
    for (SockInfo* i = m_pSockInfoList; i; i = i->next)
        if (!i->listening) ++n;
    return n;
}

void CRpcServer::CloseConnection(SockInfo* info) {
    // After this call info is freed and must not be used.
    closesocket(info->socket);
    Log("Accept", 1, "Closed socket %d. Total Bytes Recd = %d, Total Bytes Sent = %d", int(info->socket),
        int(info->bytesReceived), info->bytesSent);
    DeleteSockInfoFromList(info);
}

// With the table full, the connection that has been quiet longest goes, so peers that
// connect and send nothing cannot lock others out. The tick count is coarse: among
// equally quiet ones the oldest connection goes (the list holds the newest first).
void CRpcServer::MakeRoom() {
    // At most one connection closes per call; Accept repeats the call until the count is within
    // the limit.
    if (CountConnections() <= m_iMaxConnections) return;
    SockInfo* oldest = nullptr;
    const DWORD now = m_pTickCount();
    for (SockInfo* i = m_pSockInfoList; i; i = i->next)
        if (!i->listening && (!oldest || now - i->lastActivity >= now - oldest->lastActivity)) oldest = i;
    if (oldest) CloseConnection(oldest);
}

void CRpcServer::ProcessAcceptEvent(SockInfo* listening) {
    Log("OM: ProcessAcceptEvent", 1, "Entering ProcessAcceptEvent() on socket %d", int(listening->socket));
    // 128 bytes hold an IPv6 socket address as well as an IPv4 one; length comes back as the size
    // written.
    char address[128] = {};
    int length = sizeof address;
    SOCKET s = WSAAccept(listening->socket, reinterpret_cast<sockaddr*>(address), &length, nullptr, 0);
    if (s == INVALID_SOCKET) {
        Log("OM: ProcessAcceptEvent", 0, "ERROR: WSAAccept failed. Error = %d", WSAGetLastError());
        return;
    }
    if (m_bVerbose)
        Log("OM: ProcessAcceptEvent", 1, "%s",
            AddressToText(reinterpret_cast<sockaddr*>(address), length).GetString());
    // Accepted sockets become non-blocking whatever m_bNonBlocking says; the receive and send
    // paths treat WSAEWOULDBLOCK as "try on a later pass".
    if (!SetNonBlocking(s))
        Log("OM: ProcessAcceptEvent", 0, "Can't put socket into non-blocking mode. Error = %d", WSAGetLastError());
    SockInfo* info = AllocAndInitSockInfo();
    if (!info) {
        Log("OM: ProcessAcceptEvent", 0, "AllocAndInitSockInfo failed.");
        closesocket(s);
        return;
    }
    info->socket = s;
    // At the list's front, the new record lies behind the walk that accepted it.
    AddSockInfoToList(info);
    Log("OM: ProcessAcceptEvent", 1, "Added accepted socket %d to list of sockets", int(s));
}

bool CRpcServer::ProcessReadEvent(SockInfo* info) {
    Log("ProcessReadEvent", 1, "Entering, on socket %d", int(info->socket));
    if (info->pending) {
        // The loop does not watch a connection for reading while its reply is pending.
        Log("ProcessReadEvent", 1, "Previously recd data not yet fully sent.");
        return false;
    }
    // Clearing first leaves zeros after whatever recv writes, and drops any remainder of the
    // previous reply.
    memset(info->buffer, 0, sizeof info->buffer);
    info->replyLength = 0;
    info->sendOffset = 0;
    // One recv takes the whole request, at most kRemoteRequestLimit bytes.
    const int n = recv(info->socket, info->buffer, kRemoteRequestLimit, 0);
    if (n == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) {
            Log("ProcessReadEvent", 1, "recv got WSAEWOULDBLOCK. Will retry recv later ...");
            return false;
        }
        Log("ProcessReadEvent", 0, "ERROR: recv failed. error = %d", e);
        // True on a hard error, and below on an orderly close, tells the caller to close the
        // connection.
        return true;
    }
    if (n == 0) {
        Log("ProcessReadEvent", 1, "recv returned 0. Remote side has closed gracefully. Good.");
        return true;
    }
    // replyLength briefly holds the received count until SendData overwrites it with the reply's
    // length.
    info->replyLength = unsigned(n);
    info->bytesReceived += unsigned(n);
    // pending moves the socket from the read set to the write set on the next pass.
    info->pending = 1;
    info->lastActivity = m_pTickCount();
    Log("ProcessReadEvent", 1, "Recieved from Client: %s, length = %d", info->buffer, n);
    return false;
}

bool CRpcServer::ContinueSend(SockInfo* info) {
    if (!info->pending || info->replyLength == 0) {
        Log("SendData", 1, "No data pending to be sent.");
        return false;
    }
    // Sends the rest from sendOffset; for example, if 200 bytes of a 300-byte reply go, sendOffset
    // becomes 200 and replyLength 100 for the next writable pass.
    const int n = send(info->socket, info->buffer + info->sendOffset, int(info->replyLength), 0);
    if (n == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) {
            Log("SendData", 1, "send got WSAEWOULDBLOCK. Will retry send later ...");
            return false;
        }
        Log("SendData", 0, "ERROR: send failed. error = %d", e);
        return true;
    }
    info->sendOffset += n;
    info->replyLength -= unsigned(n);
    info->bytesSent += n;
    info->lastActivity = m_pTickCount();
    // Once the last byte has gone, pending clears and the socket returns to the read set for its
    // next request.
    if (info->replyLength == 0) info->pending = 0;
    Log("SendData", 1, "Sent %d bytes. Remaining = %d bytes.", n, int(info->replyLength));
    return false;
}

bool CRpcServer::SendData(SockInfo* info, const char* reply) {
    Log("SendData", 1, "Entering SendData() on socket %d", int(info->socket));
    if (!info->pending) {
        Log("SendData", 1, "No data pending to be sent.");
        return false;
    }
    // A reply is cut to the buffer size less one, and replyLength counts the NUL so the peer
    // receives it: "OK" gives replyLength 3.
    size_t n = strlen(reply);
    if (n > size_t(kRpcBufferSize - 1)) n = kRpcBufferSize - 1;
    // memmove also allows a reply that lies inside info->buffer itself.
    memmove(info->buffer, reply, n);
    info->buffer[n] = 0;
    info->replyLength = unsigned(n + 1);
    info->sendOffset = 0;
    return ContinueSend(info);
}

bool CRpcServer::HandleRequest(SockInfo* info) {
    if (ProcessReadEvent(info)) return true;
    // A would-block receive leaves nothing to answer and the connection stays open.
    if (!info->pending) return false;
    bool refuseSettings = false;
    // The key and refusal flag are fetched from the host for each request, so a changed password
    // applies from the next request on.
    m_strKey = m_pHost ? m_pHost->CopyKey(refuseSettings) : CStringA();
    // Dispatch works on a copy, leaving m_strStatusCopy as DrainQueue last set it.
    CStringA status = m_strStatusCopy;
    const char* reply = DispatchRemoteRequest(info->buffer, m_strKey, status, *m_pPeers, *m_pBuffers, refuseSettings);
    // The key stays in the member only for the dispatch.
    m_strKey.Empty();
    return SendData(info, reply);
}

void CRpcServer::Accept(CStringA status) {
    m_pBuffers = new (std::nothrow) RemoteDispatchBuffers;
    // Without dispatch buffers no request could be answered, so the loop does not start.
    if (!m_pBuffers) return;
    Log("Accept", 0, "Start listening");
    // Both sets are reused on every pass and hold up to kRpcMaxConnections + 64 sockets each.
    auto* read = new SocketSet;
    auto* write = new SocketSet;
    m_strStatusCopy = status;
    while (m_pSockInfoList) {
        // Draining at the start of each pass handles a quit or a new status within one wait
        // period.
        if (!m_pHost->DrainQueue(m_strStatusCopy)) {
            Log("Accept", 0, "Recieved a quit message, stopping...");
            break;
        }
        read->fd_count = 0;
        write->fd_count = 0;
        int walked = 0;
        for (SockInfo* i = m_pSockInfoList; i; i = i->next, ++walked) {
            // A socket with a reply pending is watched only for writing; every other socket,
            // listening ones included, is watched only for reading.
            if (i->pending) write->add(i->socket);
            else read->add(i->socket);
        }
        Log("Accept", 1, "Num sockets in FD_SET: %d", walked);
        Log("Accept", 1, "Waiting for data/connections ...");
        // m_dwWaitMs is split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
        timeval timeout = {long(m_dwWaitMs / 1000), long(m_dwWaitMs % 1000) * 1000};
        // Winsock ignores the first argument; an empty set is passed as null.
        const int ready = select(0, read->fd_count ? read->get() : nullptr, write->fd_count ? write->get() : nullptr,
                                 nullptr, &timeout);
        if (ready == SOCKET_ERROR) {
            Log("Accept", 0, "ERROR: select failed. Error = %d", WSAGetLastError());
            // A select error pauses three seconds before the next pass, so a lasting error does
            // not spin the loop.
            Sleep(3000);
            continue;
        }
        if (ready == 0) {
            Log("Accept", 1, "No connections/data in the last %d seconds.", int(m_dwWaitMs / 1000));
            continue;
        }
        // Records accepted during the walk stand before the current one and wait for
        // the next pass.
        for (SockInfo* i = m_pSockInfoList; i;) {
            // next is read before handling, because CloseConnection frees i.
            SockInfo* next = i->next;
            bool close = false;
            if (write->has(i->socket)) close = ContinueSend(i);
            else if (read->has(i->socket)) {
                if (i->listening) ProcessAcceptEvent(i);
                else close = HandleRequest(i);
            }
            if (close) CloseConnection(i);
            i = next;
        }
        while (CountConnections() > m_iMaxConnections) MakeRoom();
    }
    delete read;
    delete write;
    // Cleared so the destructor's delete sees null.
    delete m_pBuffers;
    m_pBuffers = nullptr;
}
