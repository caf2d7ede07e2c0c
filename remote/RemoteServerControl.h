// The Preference page's side of the remote-manager server: start and stop of the
// server thread, the status hand-over every second and the remote-status lock that
// guards the status text and the remote password.
#pragma once

#include "framework/KvString.h"

#include <windows.h>

class CThreadRpcServer;
class IRemotePeers;

const int kRemoteDefaultPort = 31417;

// Held by the user-interface thread while it changes the status text or the remote
// password, and by the server thread while it copies either.
class CRemoteStatusLock {
public:
    CRemoteStatusLock();
    ~CRemoteStatusLock();
    CRemoteStatusLock(const CRemoteStatusLock&) = delete;
    CRemoteStatusLock& operator=(const CRemoteStatusLock&) = delete;
};

// Test seams; the program leaves them at their defaults.
struct RemoteServerOptions {
    IRemotePeers* peers = nullptr;  // nullptr: the Graph and Programs pages
    DWORD waitMs = 15000;           // the longest wait for socket events
    int maxConnections = 1000;      // connections held at once
    DWORD(WINAPI* tickCount)() = &GetTickCount;  // the clock of the connections' idle times
};

// Starts the server thread: theApp.m_strRemoteStatus becomes "Kelvane" until the first
// rebuild, theApp.m_strRemotePort the port's decimal text (empty for 0, which means
// 31417), and the first UWM_REMOTE_STATUS goes to the thread. owner receives
// UWM_RPC_THREAD_ENDED when the thread ends; password (the page's m_strPassword, changed
// only under CRemoteStatusLock) keys the link while it is not empty. Returns the thread
// (it deletes itself when it ends) and its id in *threadId; nullptr and 0 on failure.
// threadHandle, when given, receives a handle of the thread that the caller closes: the
// thread object closes its own when it deletes itself, and the exit needs to see the end.
// refuseSettings, when given and set (changed only under CRemoteStatusLock), makes the
// server apply no settings request at all.
CThreadRpcServer* StartRemoteServer(HWND owner, int port, const CStringA* password, DWORD* threadId,
                                    const RemoteServerOptions& options = RemoteServerOptions(),
                                    HANDLE* threadHandle = nullptr, const bool* refuseSettings = nullptr);
// Asks the thread to end (UWM_THREAD_QUIT); it ends after its current wait. False when
// no such thread is left.
bool StopRemoteServer(DWORD threadId);
// The once-a-second hand-over: the thread copies the current status text at its next
// drain of the queue.
bool HandOverRemoteStatus(DWORD threadId);
