#include "remote/RemoteProtocol.h"

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "remote/TextCipher.h"
#include "throttle/DlgPrograms.h"
#include "ui/DlgGraphic.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

int ValueAfter(const char* request, const char* tag) {
    const char* at = strstr(request, tag);
    if (!at) return -1;
    const long v = strtol(at + strlen(tag), nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// Copies at most the reply limit, so every reply fits the connection's buffer.
const char* Clip(char* text) {
    if (strlen(text) > size_t(kRemoteReplyLimit)) text[kRemoteReplyLimit] = 0;
    return text;
}

}  // namespace

void CWindowRemotePeers::GraphRequest(const char* afterTag, char* buffer) {
    CDlgGraphic* graph = theApp.m_pDlgGraphic;
    if (graph && graph->m_hWnd)
        ::SendMessageW(graph->m_hWnd, UWM_REMOTE_GRAPH_REQUEST, WPARAM(afterTag), LPARAM(buffer));
}

void CWindowRemotePeers::ApplySettings(const CStringA& request) {
    CDlgPrograms* programs = theApp.m_pDlgPrograms;
    if (programs && programs->m_hWnd) ::SendMessageW(programs->m_hWnd, UWM_REMOTE_SETTINGS, WPARAM(&request), 0);
}

RemoteSettings ParseRemoteSettings(const char* request) {
    RemoteSettings s;
    s.autoActive = ValueAfter(request, "<AA");
    s.cpuTarget = ValueAfter(request, "<SC");
    s.gpuTarget = ValueAfter(request, "<SG");
    s.dutyMax = ValueAfter(request, "<XC");
    s.dutyMin = ValueAfter(request, "<MC");
    return s;
}

const char* DispatchRemoteRequest(const char* request, const CStringA& key, const CStringA& status,
                                  IRemotePeers& peers, RemoteDispatchBuffers& b, bool refuseSettings) {
    const bool keyed = !key.IsEmpty();
    if (keyed) {
        DecryptFromText(request, b.plain, key, sizeof b.plain);
        request = b.plain;
    }
    if (strncmp(request, kRemoteGraphTag, strlen(kRemoteGraphTag)) == 0) {
        // The graph packet goes out in plain text, with or without a password.
        b.graph[0] = 0;
        b.graph[kRemoteGraphBufferSize - 1] = 0;
        peers.GraphRequest(request + strlen(kRemoteGraphTag), b.graph);
        b.graph[kRemoteGraphBufferSize - 1] = 0;
        return Clip(b.graph);
    }
    const char* reply = status;
    if (!refuseSettings && strncmp(request, kRemoteSettingsTag, strlen(kRemoteSettingsTag)) == 0) {
        peers.ApplySettings(CStringA(request));
        reply = kRemoteSettingsTag;
    }
    if (!keyed) {
        const size_t n = strlen(reply);
        const size_t take = n > size_t(kRemoteReplyLimit) ? size_t(kRemoteReplyLimit) : n;
        memcpy(b.cipher, reply, take);
        b.cipher[take] = 0;
        return b.cipher;
    }
    // Stops after the last whole group that fits, so the peer can still decrypt it.
    EncryptToText(reply, b.cipher, key, size_t(kRemoteReplyLimit) + 1);
    return b.cipher;
}
