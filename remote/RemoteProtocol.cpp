#include "remote/RemoteProtocol.h"

#include "remote/TextCipher.h"

#include <atomic>
#include <cstring>

namespace {

// Copies at most the reply limit, so every reply fits the connection's buffer.
const char* Clip(char* text) {
    if (strlen(text) > size_t(kRemoteReplyLimit)) text[kRemoteReplyLimit] = 0;
    return text;
}

}  // namespace

namespace {

class CNoPeers : public IRemotePeers {
public:
    void GraphRequest(const char*, char*) override {}
    void ApplySettings(const CStringA&) override {}
};

CNoPeers g_noPeers;
std::atomic<IRemotePeers*> g_pWindowPeers{nullptr};

}  // namespace

void SetRemoteWindowPeers(IRemotePeers* peers) { g_pWindowPeers = peers; }

IRemotePeers& RemoteWindowPeers() {
    IRemotePeers* peers = g_pWindowPeers;
    return peers ? *peers : g_noPeers;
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
