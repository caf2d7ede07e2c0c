// The library's exports. Only one thread calls them (the program's BOINC worker), so
// the connection and the records live in one state object without locks; BoincCancel,
// which any thread may call, touches only an atomic flag.
#include "gridwire/Gridwire.h"

#include "gridwire/BoincHost.h"
#include "gridwire/RpcConnection.h"
#include "gridwire/RpcTasks.h"
#include "gridwire/RpcXml.h"

#include <memory>

namespace {

// Number of port entries Connect reads, so callers pass an array of at least this many.
const int kMaxPorts = 10;
// The most names BoincExcludeProjects copies, even when the first 32 hold no null terminator.
const int kMaxExcluded = 32;

// Text for the log line Results writes when a fetch fails; unknown codes read "error".
const char* ErrorText(int32_t code) {
    switch (code) {
        case GRIDWIRE_ERR_CONNECT: return "no port answered";
        case GRIDWIRE_ERR_TIMEOUT: return "the client stopped answering";
        case GRIDWIRE_ERR_REPLY: return "malformed reply";
        case GRIDWIRE_ERR_TOO_LARGE: return "reply too large";
        case GRIDWIRE_ERR_NOT_CONNECTED: return "not connected";
        case GRIDWIRE_ERR_CLOSED: return "connection closed";
        case GRIDWIRE_ERR_CANCELLED: return "cancelled";
        case GRIDWIRE_ERR_AUTH: return "password refused";
        default: return "error";
    }
}

// Per-process state behind the exports: one connection, the record set handed to callers, the
// exclude filter, and the data folder that Authorize and ParseTasks read. The destructor frees the
// last task list, so records stay valid until the next Results call or BoincShutdown.
struct Client {
    CRpcConnection connection;
    CRpcData data;
    TaskFilter filter;
    std::wstring dataFolder;

    ~Client() { FreeTasks(data.m_tasks); }

    // Challenge-response login: auth1 yields a nonce, and auth2 sends back the MD5 of the nonce
    // followed by the password; a flag in the reply decides. A nonce "n1" with password "pw" sends
    // MD5("n1pw").
    int32_t Authorize() {
        std::string reply, nonce;
        int32_t r = connection.Call("<auth1/>\n", reply);
        if (r != GRIDWIRE_OK) return r;
        if (!rpcxml::Element(reply, "nonce", nonce) || nonce.empty()) return Fail(GRIDWIRE_ERR_REPLY);
        // An empty or missing password still hashes, as the nonce alone.
        const std::string hash = boinchost::Md5Hex(nonce + boinchost::Password(dataFolder));
        if (hash.empty()) return Fail(GRIDWIRE_ERR_REPLY);
        r = connection.Call("<auth2>\n<nonce_hash>" + hash + "</nonce_hash>\n</auth2>\n", reply);
        if (r != GRIDWIRE_OK) return r;
        // "authorized" is checked first. Only an explicit "unauthorized" counts as a refused
        // password; anything else counts as a malformed reply.
        if (rpcxml::HasFlag(reply, "authorized")) return GRIDWIRE_OK;
        return Fail(rpcxml::HasFlag(reply, "unauthorized") ? GRIDWIRE_ERR_AUTH : GRIDWIRE_ERR_REPLY);
    }

    // Closes the connection so that a half-read or rejected exchange is never reused; the next
    // call then needs a fresh BoincConnect.
    int32_t Fail(int32_t code) {
        connection.Close();
        return code;
    }

    // Reads the data folder afresh each time, so a changed registry entry applies on the next
    // connect.
    int32_t Connect(const int32_t* ports) {
        connection.Close();
        dataFolder = boinchost::DataFolder();
        if (!ports) return GRIDWIRE_ERR_CONNECT;
        int32_t last = GRIDWIRE_ERR_CONNECT;
        for (int i = 0; i < kMaxPorts; ++i) {
            // An entry of -1, or a port that does not open, is skipped, and the loop moves on to
            // the next entry. A port that opens but fails authorization leaves its code in last.
            if (ports[i] == -1 || connection.Open(ports[i]) != GRIDWIRE_OK) continue;
            last = Authorize();
            // A refused password is final; a port that speaks no GUI RPC is passed over.
            if (last == GRIDWIRE_OK || last == GRIDWIRE_ERR_AUTH) return last;
        }
        // With ports {1234, -1, ...}, where 1234 opens but sends a bad reply, the result is
        // GRIDWIRE_ERR_REPLY rather than GRIDWIRE_ERR_CONNECT.
        return last;
    }

    CRpcData* Results(double exclude) {
        // The previous call's records are freed first, so pointers from the last result become
        // invalid here.
        FreeTasks(data.m_tasks);
        data.m_strLog.clear();
        filter.excludeCpuShare = exclude;
        // The exclude share goes into the filter before the fetch, because ParseTasks reads it
        // from there.
        data.m_iStatus = FetchTasks();
        if (data.m_iStatus != GRIDWIRE_OK) {
            // A failed fetch may have appended some tasks before the error. The list is emptied so
            // callers get only a status and a log line.
            FreeTasks(data.m_tasks);
            data.m_strLog += std::string("GUI RPC results failed: ") + ErrorText(data.m_iStatus) + "\r\n";
        }
        return &data;
    }

    int32_t FetchTasks() {
        if (!connection.IsOpen()) return GRIDWIRE_ERR_NOT_CONNECTED;
        std::string reply;
        std::map<std::string, std::string> projects;
        // Project names are fetched first so that ParseTasks can map each result's project URL to
        // a name.
        int32_t r = connection.Call("<get_project_status/>\n", reply);
        if (r != GRIDWIRE_OK) return r;
        if (!ParseProjects(reply, projects)) return Fail(GRIDWIRE_ERR_REPLY);
        r = connection.Call("<get_results>\n<active_only>1</active_only>\n</get_results>\n", reply);
        if (r != GRIDWIRE_OK) return r;
        if (!ParseTasks(reply, projects, dataFolder, filter, data.m_tasks, data.m_strLog)) return Fail(GRIDWIRE_ERR_REPLY);
        return GRIDWIRE_OK;
    }

    int32_t DevicePositions(int32_t* busSlots, int32_t* count) {
        if (!busSlots || !count) return GRIDWIRE_ERR_REPLY;
        if (!connection.IsOpen()) return GRIDWIRE_ERR_NOT_CONNECTED;
        std::string reply;
        const int32_t r = connection.Call("<get_host_info/>\n", reply);
        if (r != GRIDWIRE_OK) return r;
        int32_t slots[8], n = 0;
        // The reply is parsed into a local array, so the caller's buffer, which must hold 8
        // entries, is written only on success.
        if (!ParseDevicePositions(reply, slots, n)) return Fail(GRIDWIRE_ERR_REPLY);
        for (int i = 0; i < 8; ++i) busSlots[i] = slots[i];
        *count = n;
        return GRIDWIRE_OK;
    }
};

// Created on first use by TheClient and destroyed by BoincShutdown. Any export called after that
// creates a new client with an empty filter and no connection.
std::unique_ptr<Client> g_client;

Client& TheClient() {
    if (!g_client) g_client.reset(new Client);
    return *g_client;
}

}  // namespace

extern "C" {

GRIDWIRE_API int32_t BoincConnect(const int32_t* ports) { return TheClient().Connect(ports); }

GRIDWIRE_API CRpcData* BoincResults(double excludePercentage) { return TheClient().Results(excludePercentage); }

GRIDWIRE_API int32_t BoincDevicePos(int32_t* busSlots, int32_t* count) {
    return TheClient().DevicePositions(busSlots, count);
}

// Replaces the whole filter list. Empty names are dropped, and a null names pointer leaves the
// list empty.
GRIDWIRE_API void BoincExcludeProjects(const char* const* names, bool debug) {
    TaskFilter& f = TheClient().filter;
    f.projects.clear();
    f.debug = debug;
    for (int i = 0; names && i < kMaxExcluded && names[i]; ++i)
        if (names[i][0]) f.projects.push_back(names[i]);
}

GRIDWIRE_API int32_t BoincDllVersion() { return GRIDWIRE_VERSION; }

GRIDWIRE_API void BoincShutdown() {
    // Destroying the client frees the records and closes the socket. The cancel flag is cleared
    // afterwards, so a later BoincConnect works again.
    g_client.reset();
    CRpcConnection::ResetCancel();
}

// The six-call build stands in for an older library, which lacks it.
#ifndef GRIDWIRE_WITHOUT_CANCEL
GRIDWIRE_API void BoincCancel() { CRpcConnection::Cancel(); }
#endif

}  // extern "C"
