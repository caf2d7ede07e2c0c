/*
 * Runs a CWinThread object's work on its own system thread. CreateThread always starts the thread
 * suspended. ThreadStart forces a message queue into being, signals an event, and then runs
 * InitInstance followed by either Run or ExitInstance. The first ResumeThread waits for that
 * event, so messages posted afterwards are not lost. Run alternates OnIdle with PumpMessage until
 * WM_QUIT arrives, whose wParam becomes the exit code.
 */
#include "framework/Thread.h"

#include "framework/Wnd.h"

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
    if (m_hQueueReady) CloseHandle(m_hQueueReady);
}

bool CWinThread::CreateThread(DWORD flags, UINT stackSize) {
    m_hQueueReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hQueueReady) return false;
    // Always created suspended, so the one-time wait for the queue happens in ResumeThread
    // whatever flags the caller passed.
    m_hThread = ::CreateThread(nullptr, stackSize, &CWinThread::ThreadStart, this, CREATE_SUSPENDED, &m_nThreadID);
    if (!m_hThread) return false;
    if (!(flags & CREATE_SUSPENDED)) ResumeThread();
    return true;
}

DWORD CWinThread::ResumeThread() {
    DWORD r = ::ResumeThread(m_hThread);
    // exchange ensures that only the first resume waits, even when several callers resume the
    // thread.
    if (!m_bStarted.exchange(true)) {
        // Posting to the thread only works once its queue exists.
        HANDLE waits[2] = {m_hQueueReady, m_hThread};
        // Also waiting on the thread handle keeps this from hanging if the thread ends before it
        // signals.
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    }
    return r;
}

DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }

BOOL CWinThread::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, msg, wParam, lParam);
}

DWORD WINAPI CWinThread::ThreadStart(LPVOID param) {
    auto* self = static_cast<CWinThread*>(param);
    MSG msg;
    // Peeking creates this thread's message queue; only after that can PostThreadMessage reach it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(self->m_hQueueReady);
    int code;
    if (self->InitInstance()) {
        code = self->Run();
    } else {
        code = self->ExitInstance();
    }
    // The handles are closed by the destructor; with auto-delete, nothing may touch self after
    // this line.
    if (self->m_bAutoDelete) delete self;
    return DWORD(code);
}

bool CWinThread::PumpMessage() {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
        // -1 is an error, not a quit message: msg holds nothing then.
        m_iExitCode = got == 0 ? int(msg.wParam) : -1;
        return false;
    }
    if (!PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

int CWinThread::Run() {
    LONG idle = 0;
    for (;;) {
        MSG msg;
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // While the queue is empty, OnIdle is called with a rising count; FALSE stops idling,
            // and PumpMessage then blocks in GetMessage.
            if (!OnIdle(idle++)) break;
        }
        if (!PumpMessage()) break;
        idle = 0;
    }
    return ExitInstance();
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    return CWnd::WalkPreTranslateTree(msg) ? TRUE : FALSE;
}
