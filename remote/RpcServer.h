// The remote-manager server's sockets: listening sockets on every local address of one
// port, one select loop, one receive per request and one send of each reply.
#pragma once

#include "framework/KvString.h"
#include "remote/RemoteProtocol.h"

#include <winsock2.h>

const int kRpcBufferSize = 17408;
// Connections held at once by default; the one idle longest makes room for a newcomer.
const int kRpcMaxConnections = 1000;

// The clock of the connections' idle times (GetTickCount); tests hold one of their own.
using RpcTickSource = DWORD(WINAPI*)();

struct SockInfo {
    SOCKET socket;
    int listening;  // 1 = listening socket, 0 = accepted connection
    SockInfo* previous;
    SockInfo* next;
    char buffer[kRpcBufferSize];  // the request, then the reply being sent
    unsigned replyLength;         // after a receive: bytes received; then bytes still to send
    int sendOffset;
    unsigned pending;  // 1 = a request was taken and its reply has not wholly gone
    unsigned bytesReceived;
    int bytesSent;
    DWORD lastActivity;  // tick count of the last request or reply byte
};

// What the loop needs from its thread.
class IRpcServerHost {
public:
    virtual ~IRpcServerHost() = default;
    // Drains the thread queue; false on UWM_THREAD_QUIT. A status hand-over refreshes
    // status.
    virtual bool DrainQueue(CStringA& status) = 0;
    // The remote password as it stands and whether settings requests are refused, both
    // copied under the remote-status lock.
    virtual CStringA CopyKey(bool& refuseSettings) = 0;
    // One log line (only called while verbose).
    virtual void Log(const char* tag, const char* text, int kind) = 0;
};

class CRpcServer {
public:
    CRpcServer(IRpcServerHost* host, IRemotePeers* peers, const char* port, bool verbose, DWORD waitMs,
               int maxConnections = kRpcMaxConnections, RpcTickSource tickCount = &GetTickCount);
    virtual ~CRpcServer();

    bool CreateListeningSockets();
    // The loop; runs while sockets remain and no quit arrived.
    void Accept(CStringA status);
    void ProcessAcceptEvent(SockInfo* info);
    // True: close the connection. False: a request waits in the buffer, or nothing came.
    bool ProcessReadEvent(SockInfo* info);
    // Copies the reply for sending and sends what the socket takes; true: close.
    bool SendData(SockInfo* info, const char* reply);
    // Sends more of a pending reply; true: close.
    bool ContinueSend(SockInfo* info);
    void DestroyListeningSockets();
    SockInfo* AllocAndInitSockInfo();
    void FreeSockInfo(SockInfo* info);
    void AddSockInfoToList(SockInfo* info);
    void DeleteSockInfoFromList(SockInfo* info);

    static CStringA AddressToText(const sockaddr* address, int length);
    static CStringA SocketErrorText(int code);

    CStringA m_strKey;
    BYTE m_iFamily = 0;
    const char* m_pszNode = nullptr;
    CStringA m_pszPort;
    BYTE m_bNonBlocking = 1;
    SockInfo* m_pSockInfoList = nullptr;
    BYTE m_bVerbose = 0;

private:
    void Log(const char* tag, int kind, const char* format, ...);
    void CloseConnection(SockInfo* info);
    void MakeRoom();
    int CountConnections() const;
    bool HandleRequest(SockInfo* info);

    IRpcServerHost* m_pHost;
    IRemotePeers* m_pPeers;
    DWORD m_dwWaitMs;
    int m_iMaxConnections;
    RpcTickSource m_pTickCount;
    RemoteDispatchBuffers* m_pBuffers = nullptr;
    CStringA m_strStatusCopy;
};
