// One GUI RPC connection: framing with 0x03, one request at a time, every wait bounded.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

class CRpcConnection {
public:
    // A client that is not there fails the connect quickly. A client that is busy (one
    // cleaning up after killed tasks stalls its replies for seconds) still answers in
    // time; one that stops mid-reply never holds the caller longer than this.
    static const int kConnectTimeoutMs = 2000;
    static const int kReplyTimeoutMs = 30000;
    static const size_t kMaxReplyBytes = 8 * 1024 * 1024;

    CRpcConnection();
    ~CRpcConnection();
    CRpcConnection(const CRpcConnection&) = delete;
    CRpcConnection& operator=(const CRpcConnection&) = delete;

    // TCP connect to 127.0.0.1:port; GRIDWIRE_OK or GRIDWIRE_ERR_CONNECT.
    int32_t Open(int port);
    void Close();
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }

    // Sends one framed request and reads its reply body (between the reply tags).
    // Any failure closes the connection.
    int32_t Call(const std::string& body, std::string& reply);

    // From any thread: ends the wait under way and every later one at once, until
    // ResetCancel, so that a program that ends does not wait out a slow client.
    static void Cancel();
    static void ResetCancel();

private:
    bool SendAll(const std::string& bytes, DWORD deadline);
    int32_t ReadReply(std::string& raw, DWORD deadline);

    SOCKET m_socket = INVALID_SOCKET;
    bool m_bWinsock = false;
};
