// The BOINC worker: the one thread that calls Gridwire, so that a slow or unreachable
// client never blocks the user-interface thread. Requests arrive as thread messages
// (UWM_RPC_*), answers leave as posted window messages.
#pragma once

#include "framework/Thread.h"

#include <cstdint>

struct CRpcData;

// The library's calls, through a table that tests may point at a fake.
struct GridwireCalls {
    int32_t (*connect)(const int32_t* ports);
    CRpcData* (*results)(double excludePercentage);
    int32_t (*devicePos)(int32_t* busSlots, int32_t* count);
    void (*excludeProjects)(const char* const* names, bool debug);
    int32_t (*dllVersion)();
    void (*shutdown)();
    // The one call from another thread (the exit step); a fake may leave it null. The
    // real one does nothing with a library that has no cancel.
    void (*cancel)();
};
const GridwireCalls& RealGridwireCalls();

class CThreadRpc : public CWinThread {
public:
    // Creation marks the worker as existing (theApp.m_bRpcThreadBusy).
    CThreadRpc();
    ~CThreadRpc() override;

    // The whole loop; returns 0 so the thread ends.
    BOOL InitInstance() override;
    // Clears m_bRpcThreadBusy.
    int ExitInstance() override;

    BYTE m_bQuit = 0;
    BYTE m_bConnected = 0;
    BYTE m_bDevicePosDone = 0;

    // From the exit step, before it tells the worker to end: a request under way, and
    // any still queued, fail at once instead of waiting out a slow client.
    static void CancelRequests();

    // Seams: the library calls and the name of the presence test.
    static const GridwireCalls* s_pCalls;
    static const wchar_t* s_pszPresenceName;

private:
    void Handle(const MSG& msg);
    void ConnectIfNeeded();
    void SendLog(const char* text);

    HMODULE m_hPresence = nullptr;
    HWND m_hReply = nullptr;
};
