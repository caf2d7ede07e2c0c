// A loopback client of our own for the remote-manager server, a window
// that hears UWM_RPC_THREAD_ENDED and a fake of the graph view and the Programs page.
#pragma once

#include "app/RemotePeers.h"
#include "remote/RemoteProtocol.h"
#include "framework/KvString.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace remotetest {

// A fresh test profile whose server port (general/oval_mere_port) is a free port; that
// port, or 0 when none was found.
int FreshProfileWithServerPort();

// One blocking connection to 127.0.0.1:port with a receive bound of kvtest::kWaitMs.
class Client {
public:
    explicit Client(int port);
    ~Client();
    bool ok() const { return m_socket != INVALID_SOCKET; }
    bool Send(const std::string& bytes);
    // Reads up to and including the reply's NUL; the reply without it. False on a close,
    // an error or the time bound.
    bool Receive(std::string& reply);
    // Send, then Receive.
    std::string Ask(const std::string& request);
    void Close();
    SOCKET socket() const { return m_socket; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_rest;  // bytes after the last NUL
};

// Encrypts or decrypts with the program's cipher at the server's capacity.
std::string Encrypt(const std::string& plain, const std::string& key);
std::string Decrypt(const std::string& cipher, const std::string& key);

// Runs work on a thread of its own while this thread pumps its messages, so sent
// messages to this thread's windows are handled; bounded by 60 s.
bool RunWhilePumping(const std::function<void()>& work);

// Waits (pumping) until pred holds, up to kvtest::kWaitMs.
bool WaitFor(const std::function<bool()>& pred);

// A message-only window that counts the UWM_RPC_THREAD_ENDED posted to it.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    HWND hwnd() const { return m_hwnd; }
    int ended() const { return m_ended; }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);

private:
    HWND m_hwnd = nullptr;
    int m_ended = 0;
};

// The graph view and the Programs page as a recorder; the graph reply is a small packet
// that names the request text.
class FakePeers : public IRemotePeers {
public:
    void GraphRequest(const char* afterTag, char* buffer) override;
    void ApplySettings(const CStringA& request) override;
    std::vector<std::string> graphRequests();
    std::vector<std::string> settingsRequests();
    // The packet the fake writes for a request text.
    static std::string Packet(const std::string& afterTag);
    // When set, the settings go on to the real Programs page (UWM_REMOTE_SETTINGS).
    bool m_bForwardSettings = false;
    // When set, the graph reply fills the whole buffer (no NUL before its end).
    bool m_bOverlongGraph = false;

private:
    std::mutex m_lock;
    std::vector<std::string> m_graph, m_settings;
    CWindowRemotePeers m_windows;
};

// A server on a free loopback port with the fake peers and a short wait, ended and
// awaited after each test.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Start(const char* password = "", int maxConnections = 1000);
    void Stop();
    // Replaces the status text and waits until the server answers with it.
    void Publish(const std::string& status);

    OwnerWindow m_owner;
    FakePeers m_peers;
    CStringA m_password;
    int m_port = 0;
    DWORD m_threadId = 0;
    // The server's clock of idle times, taken by Start.
    DWORD(WINAPI* m_pTickCount)() = &GetTickCount;
};

}  // namespace remotetest
