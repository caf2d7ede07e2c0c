// The remote-manager server's thread: waits for its first status hand-over, then runs
// the socket loop of its CRpcServer until UWM_THREAD_QUIT, and tells its owner when it
// has ended. It deletes itself (and its server) when the thread ends.
#pragma once

#include "framework/Thread.h"
#include "remote/RemoteProtocol.h"
#include "remote/RpcServer.h"

class CDlgLogging;

class CThreadRpcServer : public CWinThread, private IRpcServerHost {
public:
    CThreadRpcServer();
    ~CThreadRpcServer() override;

    BOOL InitInstance() override;

    CRpcServer* m_pServer = nullptr;
    CStringA m_strStatus;
    CStringA m_strPort;
    HWND m_hwndOwner = nullptr;
    CDlgLogging* m_pDlgLogging = nullptr;
    // Set before the thread runs.
    const CStringA* m_pPassword = nullptr;
    const bool* m_pRefuseSettings = nullptr;  // guarded like the password
    IRemotePeers* m_pPeers = nullptr;
    bool m_bVerbose = false;
    DWORD m_dwWaitMs = 15000;
    int m_iMaxConnections = kRpcMaxConnections;
    RpcTickSource m_pTickCount = &GetTickCount;

private:
    bool DrainQueue(CStringA& status) override;
    CStringA CopyKey(bool& refuseSettings) override;
    void Log(const char* tag, const char* text, int kind) override;
};
