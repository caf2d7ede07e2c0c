/*
 * Runs the BOINC worker loop. InitInstance takes the real library table unless one was set
 * beforehand, tests whether the library loads, and then polls the queue, passing each message to
 * Handle. Handle calls the library through s_pCalls, keeps the connection flag across requests and
 * posts answers to the window named in the last request. On quit the library is shut down and that
 * window is told the thread ended.
 */
#include "throttle/ThreadRpc.h"

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "gridwire/Gridwire.h"
#include "throttle/DlgBOINC.h"

namespace {

const double kDefaultExclude = 0.1;
// Used when the BOINC page does not exist.
const int32_t kDefaultPorts[10] = {31416, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// A null window would post into this thread's own queue.
void Reply(HWND window, UINT msg, WPARAM wParam) {
    if (window) ::PostMessageW(window, msg, wParam, 0);
}

// Looked up, not imported: an older library without it must still load. Without it the
// exit waits out the request under way.
void CancelIfOffered() {
    // GetModuleHandleW neither loads the library nor adds a reference, so nothing is freed here
    // and nothing is cancelled while it is not loaded.
    HMODULE library = GetModuleHandleW(L"Gridwire.dll");
    if (auto cancel = library ? reinterpret_cast<BoincCancelFn>(GetProcAddress(library, "BoincCancel")) : nullptr)
        cancel();
}

}  // namespace

const GridwireCalls& RealGridwireCalls() {
    static const GridwireCalls calls = {&BoincConnect,    &BoincResults,  &BoincDevicePos, &BoincExcludeProjects,
                                        &BoincDllVersion, &BoincShutdown, &CancelIfOffered};
    return calls;
}

const GridwireCalls* CThreadRpc::s_pCalls = nullptr;
const wchar_t* CThreadRpc::s_pszPresenceName = L"gridwire.dll";

CThreadRpc::CThreadRpc() { theApp.m_bRpcThreadBusy = true; }

// Without a table the worker has not begun its loop, so no request is under way.
void CThreadRpc::CancelRequests() {
    const GridwireCalls* calls = s_pCalls;
    // A fake table may leave cancel null, so it is checked.
    if (calls && calls->cancel) calls->cancel();
}

// Also when the thread could not be started: the exit step must not wait for it.
CThreadRpc::~CThreadRpc() { theApp.m_bRpcThreadBusy = false; }

int CThreadRpc::ExitInstance() {
    theApp.m_bRpcThreadBusy = false;
    return CWinThread::ExitInstance();
}

void CThreadRpc::SendLog(const char* text) {
    CDlgLogging* page = theApp.m_pDlgLogging;
    if (!page || !page->GetSafeHwnd()) return;
    LogLine* line = new LogLine{"BOINC RPC", text};
    ::SendMessageW(page->GetSafeHwnd(), UWM_LOG_LINE, WPARAM(line), LOG_LINE_DEBUG);
    delete line;
}

void CThreadRpc::ConnectIfNeeded() {
    if (m_bConnected) return;
    const int32_t* ports = theApp.m_pDlgBoinc ? theApp.m_pDlgBoinc->m_iPorts : kDefaultPorts;
    // A result of 0 means connected. The flag stays until a result reports a non-zero status or
    // UWM_RPC_RECONNECT clears it.
    if (s_pCalls->connect(ports) == 0) m_bConnected = 1;
}

BOOL CThreadRpc::InitInstance() {
    if (!s_pCalls) s_pCalls = &RealGridwireCalls();
    m_bQuit = 0;
    m_hPresence = LoadLibraryW(s_pszPresenceName);
    m_hReply = nullptr;
    while (!m_bQuit) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) Handle(msg);
        // The pause follows every pass, so at most one message is handled per 10 ms.
        Sleep(10);
    }
    s_pCalls->shutdown();
    if (m_hPresence) FreeLibrary(m_hPresence);
    m_hPresence = nullptr;
    Reply(m_hReply, UWM_RPC_THREAD_ENDED, 0);
    return FALSE;
}

void CThreadRpc::Handle(const MSG& msg) {
    // The quit message also names the reply window, so the ended message goes to whoever sent the
    // quit.
    if (msg.message != UWM_RPC_RECONNECT) m_hReply = reinterpret_cast<HWND>(msg.wParam);
    switch (msg.message) {
        case UWM_RPC_VERSION:
            Reply(m_hReply, UWM_RPC_VERSION_READY, WPARAM(m_hPresence ? s_pCalls->dllVersion() : 0));
            break;
        case UWM_RPC_EXCLUDE:
            s_pCalls->excludeProjects(reinterpret_cast<const char* const*>(msg.lParam),
                                      theApp.m_pSettings && theApp.m_pSettings->m_bExcludeDebug);
            break;
        case UWM_RPC_DEVICE_POS: {
            if (!m_hPresence) break;
            ConnectIfNeeded();
            // Positions are fetched once per worker: after a success later requests get no reply,
            // and after a failure the next request tries again.
            if (!m_bConnected || m_bDevicePosDone) break;
            int32_t count = 0;
            if (s_pCalls->devicePos(reinterpret_cast<int32_t*>(msg.lParam), &count) == 0) {
                m_bDevicePosDone = 1;
                Reply(m_hReply, UWM_RPC_DEVICE_POS_READY, WPARAM(count));
            }
            break;
        }
        case UWM_RPC_RESULTS: {
            CRpcData* result = nullptr;
            if (m_hPresence) {
                ConnectIfNeeded();
                if (m_bConnected)
                    result = s_pCalls->results(theApp.m_pSettings ? theApp.m_pSettings->m_dExcludePercentage
                                                                  : kDefaultExclude);
            }
            if (result) {
                if (result->m_iStatus != 0) m_bConnected = 0;
                if (!result->m_strLog.empty()) SendLog(result->m_strLog.c_str());
            }
            // The reply is posted even with a null result, so the requester always gets an answer.
            Reply(m_hReply, UWM_RPC_RESULTS_READY, WPARAM(result));
            break;
        }
        case UWM_RPC_RECONNECT:
            m_bConnected = 0;
            break;
        case UWM_THREAD_QUIT:
            m_bQuit = 1;
            break;
        default:
            break;
    }
}
