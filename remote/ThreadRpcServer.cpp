/*
 * Runs the remote server on a thread of its own. InitInstance waits for the first status
 * hand-over, which brings the status text and port, then builds a CRpcServer with this object as
 * its host. It runs that server's loop until a quit arrives or no sockets remain. As host, the
 * object drains the queue between waits, copies the password under the remote-status lock and
 * forwards log lines to the logging dialog.
 */
#include "remote/ThreadRpcServer.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"

namespace {

const int kPasswordLimit = 256;

void CopyStatus(WPARAM wParam, CStringA& status, CStringA* port) {
    // wParam carries a pointer to the sender's parameters; a null pointer is ignored, and the copy
    // is taken under the lock.
    const auto* params = reinterpret_cast<const RemoteStatusParams*>(wParam);
    if (!params) return;
    CRemoteStatusLock lock;
    if (params->m_pStatus) status = *params->m_pStatus;
    if (port && params->m_pPort) *port = *params->m_pPort;
}

}  // namespace

CThreadRpcServer::CThreadRpcServer() = default;

CThreadRpcServer::~CThreadRpcServer() { delete m_pServer; }

bool CThreadRpcServer::DrainQueue(CStringA& status) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Messages other than quit and status hand-overs are dropped.
        if (msg.message == UWM_THREAD_QUIT) return false;
        if (msg.message == UWM_REMOTE_STATUS) CopyStatus(msg.wParam, status, nullptr);
    }
    m_strStatus = status;
    return true;
}

CStringA CThreadRpcServer::CopyKey(bool& refuseSettings) {
    CRemoteStatusLock lock;
    refuseSettings = m_pRefuseSettings && *m_pRefuseSettings;
    // The password is cut to its first 256 characters.
    return m_pPassword ? m_pPassword->Left(kPasswordLimit) : CStringA();
}

void CThreadRpcServer::Log(const char* tag, const char* text, int kind) {
    if (!m_pDlgLogging || !m_pDlgLogging->m_hWnd) return;
    // SendMessageW returns only after the dialog has handled the line, so pointers to this stack
    // value and to the caller's text stay valid throughout.
    LogLine line = {tag, text};
    ::SendMessageW(m_pDlgLogging->m_hWnd, UWM_LOG_LINE, WPARAM(&line), LPARAM(kind));
}

BOOL CThreadRpcServer::InitInstance() {
    // Until the first status hand-over; a quit before it ends the thread as well.
    bool started = false;
    while (!started) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == UWM_THREAD_QUIT) break;
            if (msg.message == UWM_REMOTE_STATUS) {
                CopyStatus(msg.wParam, m_strStatus, &m_strPort);
                started = true;
            }
            continue;
        }
        // Waits one millisecond between empty polls.
        Sleep(1);
    }
    if (started) {
        // An empty port falls back to kRemoteDefaultPort.
        if (m_strPort.IsEmpty()) m_strPort.Format("%d", kRemoteDefaultPort);
        m_pServer = new CRpcServer(this, m_pPeers ? m_pPeers : &RemoteWindowPeers(), m_strPort, m_bVerbose, m_dwWaitMs,
                                   m_iMaxConnections, m_pTickCount);
        if (m_pServer->CreateListeningSockets()) m_pServer->Accept(m_strStatus);
        // Runs whether or not listening began, so any records left behind are closed.
        m_pServer->DestroyListeningSockets();
    }
    // The owner hears of the end whether the server ran or a quit came first.
    if (m_hwndOwner) ::PostMessageW(m_hwndOwner, UWM_RPC_THREAD_ENDED, 0, 0);
    return FALSE;
}
