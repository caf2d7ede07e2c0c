// Threads created from their class: created suspended, fields set, then resumed.
#pragma once

#include "framework/Object.h"

#include <atomic>

class CWnd;

class CWinThread : public CCmdTarget {
public:
    CWinThread();
    ~CWinThread() override;

    // Creates the thread. With CREATE_SUSPENDED it stays suspended until ResumeThread;
    // otherwise it runs and its message queue exists when this returns.
    bool CreateThread(DWORD flags = 0, UINT stackSize = 0);
    // Resumes a suspended thread; the first resume waits until its queue exists.
    DWORD ResumeThread();
    DWORD SuspendThread();
    BOOL SetThreadPriority(int priority);
    BOOL PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // The thread's work. For worker threads InitInstance usually runs the whole loop
    // and returns FALSE; returning TRUE runs the message pump (Run).
    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return m_iExitCode; }
    virtual int Run();
    // Offers a message to the windows from its target up through the parents.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(LONG count) { return FALSE; }
    // One step of the pump: false when WM_QUIT arrived.
    bool PumpMessage();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    bool m_bAutoDelete = true;  // the object deletes itself when its thread ends
    CWnd* m_pMainWnd = nullptr;

protected:
    int m_iExitCode = 0;

private:
    static DWORD WINAPI ThreadStart(LPVOID self);
    HANDLE m_hQueueReady = nullptr;
    std::atomic<bool> m_bStarted{false};
};

// Creates and starts a thread of class T (default-constructible, derived from CWinThread).
// With CREATE_SUSPENDED the caller sets its fields and calls ResumeThread.
template <class T>
T* AfxBeginThread(int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0, DWORD flags = 0) {
    T* t = new T();
    if (!t->CreateThread(flags | CREATE_SUSPENDED, stackSize)) {
        delete t;
        return nullptr;
    }
    t->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) t->ResumeThread();
    return t;
}
