// The remote-manager server's window peers: UWM_REMOTE_GRAPH_REQUEST sent to the Graph
// page and UWM_REMOTE_SETTINGS to the Programs page; nothing happens while a page is
// missing.
#pragma once

#include "remote/RemoteProtocol.h"

class CWindowRemotePeers : public IRemotePeers {
public:
    void GraphRequest(const char* afterTag, char* buffer) override;
    void ApplySettings(const CStringA& request) override;
};
