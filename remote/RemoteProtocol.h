// The requests of the remote manager and their replies: a graph request ("OM_From_To"
// and a start time), a settings request ("<OM_SET>" and value tags) and, for any other
// text, the status text. Window-free: the user-interface side sits behind IRemotePeers.
#pragma once

#include "framework/KvString.h"

const int kRemoteRequestLimit = 17407;   // bytes one receive takes
const int kRemoteReplyLimit = 17407;     // bytes of a reply before its NUL
const int kRemoteGraphBufferSize = 19456;
const int kRemoteCipherCapacity = 32768;
const char* const kRemoteGraphTag = "OM_From_To";
const char* const kRemoteSettingsTag = "<OM_SET>";

// The handlers on the user-interface thread; each call returns once they ran.
class IRemotePeers {
public:
    virtual ~IRemotePeers() = default;
    // The graph view writes a RemoteGraphPacket, NUL-ended, into buffer
    // (kRemoteGraphBufferSize bytes, first byte already NUL).
    virtual void GraphRequest(const char* afterTag, char* buffer) = 0;
    // The Programs page applies the whole decrypted settings request.
    virtual void ApplySettings(const CStringA& request) = 0;
};

// The program's own peers, the Graph and Programs pages, which the start-up installs;
// until then (and after null) a request reaches no page.
void SetRemoteWindowPeers(IRemotePeers* peers);
IRemotePeers& RemoteWindowPeers();

// Scratch space of one dispatch, kept by the server for the life of its loop.
struct RemoteDispatchBuffers {
    char plain[kRemoteCipherCapacity];
    char cipher[kRemoteCipherCapacity];
    char graph[kRemoteGraphBufferSize];
};

// Turns one request into its reply. key: the remote password (empty = plain text on the
// wire); status: the server's copy of the status text; refuseSettings: no settings
// request is applied, whatever its key (it gets the status reply). Returns the reply,
// which lies in one of the buffers and is NUL-ended at most kRemoteReplyLimit bytes in.
const char* DispatchRemoteRequest(const char* request, const CStringA& key, const CStringA& status,
                                  IRemotePeers& peers, RemoteDispatchBuffers& buffers, bool refuseSettings = false);
