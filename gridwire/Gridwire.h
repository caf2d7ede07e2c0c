// Gridwire: the client of the local BOINC client over its GUI RPC. The library owns
// every record it hands out; callers only read them and never free them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#ifdef GRIDWIRE_BUILD
#define GRIDWIRE_API __declspec(dllexport)
#else
#define GRIDWIRE_API __declspec(dllimport)
#endif

struct RpcTask {
    int32_t m_iPid = 0;       // process id, 0 without a process
    int32_t m_iSlot = -1;     // BOINC slot number, -1 without a slot
    std::string m_strName;    // task name
    std::string m_strProject; // project name (the master URL when the client names none)
    int32_t m_iCpu = 0;       // > 0: computes on the processor
    int32_t m_iRunning = 0;   // not 0: running
    int32_t m_iGpu = 0;       // > 0: computes on a graphics card
    int32_t m_iDevice = -1;   // graphics device index; -11 for a GPU task whose device is unknown
    int32_t m_iState = 0;     // result state; 3 and above = no longer computing
    double m_dProgress = 0;   // percent
    std::deque<RpcTask*> m_children;
};

struct CRpcData {
    int32_t m_iStatus = 0;  // 0 = the client answered and the task list is valid
    std::string m_strLog;   // not empty = lines for the log
    std::deque<RpcTask*> m_tasks;
};

// Status and result codes.
enum : int32_t {
    GRIDWIRE_OK = 0,
    GRIDWIRE_ERR_CONNECT = -1,        // no port of the list answered
    GRIDWIRE_ERR_TIMEOUT = -2,        // the client stopped answering
    GRIDWIRE_ERR_REPLY = -3,          // malformed or unexpected reply
    GRIDWIRE_ERR_TOO_LARGE = -4,      // reply above the size bound
    GRIDWIRE_ERR_NOT_CONNECTED = -5,  // no connection (BoincConnect first)
    GRIDWIRE_ERR_CLOSED = -6,         // the client closed the connection
    GRIDWIRE_ERR_CANCELLED = -7,      // BoincCancel ended the wait
    GRIDWIRE_ERR_AUTH = -155,         // the client refused the password
};

const int32_t GRIDWIRE_VERSION = 0x33;

extern "C" {
// Connects to the first port of the list (ends at 10 entries; -1 = no port) that
// answers, and authenticates with the password of the data folder's gui_rpc_auth.cfg.
GRIDWIRE_API int32_t BoincConnect(const int32_t* ports);
// The running tasks. Never null; valid until the next call.
GRIDWIRE_API CRpcData* BoincResults(double excludePercentage);
// PCI bus slot per BOINC GPU device (-1 where the client gives none) and the device count.
GRIDWIRE_API int32_t BoincDevicePos(int32_t* busSlots, int32_t* count);
// Projects whose tasks are left out: null-terminated, at most 32 names, copied.
GRIDWIRE_API void BoincExcludeProjects(const char* const* names, bool debug);
GRIDWIRE_API int32_t BoincDllVersion();
// Closes the connection and frees every record; ends a BoincCancel.
GRIDWIRE_API void BoincShutdown();
// The one call that another thread may make while a call is under way: that call and
// every later one end at once, failed, until BoincShutdown. Newer than the other six, so
// callers look it up by name (GetProcAddress) and an older library still loads; it is
// declared for the library's own build alone, so that no caller imports it by mistake.
using BoincCancelFn = void (*)();
#ifdef GRIDWIRE_BUILD
GRIDWIRE_API void BoincCancel();
#endif
}
