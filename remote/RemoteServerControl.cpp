/*
 * Starts the remote server thread suspended, fills its fields and the shared status strings, then
 * resumes it and posts its first status. Stopping the thread and the periodic hand-over are each a
 * single thread message. The status strings and the password are shared with that thread and
 * guarded by one process-wide critical section.
 */
#include "remote/RemoteServerControl.h"

#include "core/Messages.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "remote/ThreadRpcServer.h"

namespace {

CRITICAL_SECTION& StatusLock() {
    // Created on first use through a function-local static, which initializes once even under
    // concurrent first calls. It is never deleted, so it stays valid until the process ends.
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return *section;
}

}  // namespace

CRemoteStatusLock::CRemoteStatusLock() { EnterCriticalSection(&StatusLock()); }
CRemoteStatusLock::~CRemoteStatusLock() { LeaveCriticalSection(&StatusLock()); }

CThreadRpcServer* StartRemoteServer(HWND owner, int port, const CStringA* password, DWORD* threadId,
                                    const RemoteServerOptions& options, HANDLE* threadHandle,
                                    const bool* refuseSettings) {
    if (threadId) *threadId = 0;
    if (threadHandle) *threadHandle = nullptr;
    // Created suspended so that every field below is set before the thread's code can read it.
    auto* thread = AfxBeginThread<CThreadRpcServer>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread) return nullptr;
    thread->m_hwndOwner = owner;
    thread->m_pDlgLogging = theApp.m_pDlgLogging;
    thread->m_pPassword = password;
    thread->m_pRefuseSettings = refuseSettings;
    thread->m_pPeers = options.peers;
    thread->m_dwWaitMs = options.waitMs;
    thread->m_iMaxConnections = options.maxConnections;
    thread->m_pTickCount = options.tickCount;
    thread->m_bVerbose = theApp.m_pSettings && theApp.m_pSettings->m_bLogDebugRemote;
    {
        CRemoteStatusLock lock;
        theApp.m_strRemoteStatus = "Kelvane";
        if (port > 0) theApp.m_strRemotePort.Format("%d", port);
        else theApp.m_strRemotePort.Empty();
        // The pair points at the app's own strings. The thread receives its address through
        // UWM_REMOTE_STATUS and copies the text under the lock.
        theApp.m_RemoteStatus = {&theApp.m_strRemoteStatus, &theApp.m_strRemotePort};
    }
    const DWORD id = thread->m_nThreadID;
    // Taken while the thread is still suspended: once it runs, it may end and delete
    // its object (and that object's handle) at any moment.
    if (threadHandle &&
        !DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), threadHandle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        *threadHandle = nullptr;
    thread->ResumeThread();
    ::PostThreadMessageW(id, UWM_REMOTE_STATUS, WPARAM(&theApp.m_RemoteStatus), 0);
    if (threadId) *threadId = id;
    return thread;
}

bool StopRemoteServer(DWORD threadId) {
    // A zero id is refused without posting; otherwise the result says whether the message was
    // queued.
    return threadId && ::PostThreadMessageW(threadId, UWM_THREAD_QUIT, 0, 0);
}

bool HandOverRemoteStatus(DWORD threadId) {
    return threadId && ::PostThreadMessageW(threadId, UWM_REMOTE_STATUS, WPARAM(&theApp.m_RemoteStatus), 0);
}
