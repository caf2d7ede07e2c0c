// The remote-manager server under load, on loopback under Wine, with a client of our
// own: status replies per second and the 99th-percentile reply time with 1 and with 64
// connected clients (plain and under a password), and a new client's answer while 200
// idle connections are held open.
//   kv_bench_remote.exe [--requests N]   (N per client, default 3000 / 64 clients: N/10)
#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "remote/TextCipher.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The address's port stays 0, so bind lets the system pick an unused loopback port. The socket is
// closed at once, and only the number is returned for the server to listen on.
int FreePort() {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

SOCKET Connect(int port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A 30 s receive timeout makes recv fail instead of blocking forever when the server stops
    // answering, so Ask returns false and the request counts as failed.
    DWORD bound = 30000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    // Without TCP_NODELAY, Nagle's algorithm could hold back the one-byte requests and inflate
    // every measured reply time.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port));
    // Callers treat INVALID_SOCKET as a failed client rather than stopping.
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// One request, then read up to the reply's NUL; false on any failure.
bool Ask(SOCKET s, const std::string& request, std::string& reply) {
    // A partial send counts as a failure, with no retry for the rest.
    if (send(s, request.c_str(), int(request.size()), 0) != int(request.size())) return false;
    reply.clear();
    char chunk[20000];
    for (;;) {
        // A return of 0 (peer closed) or an error, a timeout included, ends the exchange with
        // false.
        const int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        // The reply ends at its first NUL; any bytes after it in the same chunk are dropped, so
        // each request must get exactly one reply.
        const char* nul = static_cast<const char*>(memchr(chunk, 0, size_t(n)));
        reply.append(chunk, nul ? size_t(nul - chunk) : size_t(n));
        if (nul) return true;
    }
}

struct Result {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0;  // ms
    int failures = 0;
};

// Each client thread connects first and then spins on go, so connection set-up stays outside the
// timed span. The main thread starts the clock only after every thread has reported ready.
Result Run(int port, int clients, int requests, const std::string& request, const std::string& expect) {
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            SOCKET s = Connect(port);
            ++ready;
            while (!go) std::this_thread::yield();
            // A client that could not connect records no times, but all of its requests count as
            // failures.
            if (s == INVALID_SOCKET) {
                failures += requests;
                return;
            }
            std::string reply;
            // Each thread writes only its own vector, so the timing needs no lock.
            lat[size_t(c)].reserve(size_t(requests));
            for (int i = 0; i < requests; ++i) {
                const auto t0 = Clock::now();
                const bool ok = Ask(s, request, reply) && reply == expect;
                lat[size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                // Failed or mismatched replies still add a time, so perSecond counts them too.
                if (!ok) ++failures;
            }
            closesocket(s);
        });
    }
    while (ready < clients) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.failures = failures;
    if (!all.empty()) {
        r.perSecond = double(all.size()) / seconds;
        r.p50 = all[all.size() / 2];
        // With 64 clients of 300 requests, 19200 sorted times give index 19008. The min keeps the
        // index inside the vector, so a single sample gives index 0.
        r.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        r.max = all.back();
    }
    return r;
}

// The cipher text is read from the buffer up to its first NUL.
std::string Encrypt(const std::string& plain, const std::string& key) {
    std::vector<char> out(32768);
    EncryptToText(plain.c_str(), out.data(), key.c_str(), out.size());
    return out.data();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int requests = 3000;
    int serveSeconds = 0;  // --serve S: only run the server for S seconds, for an outside client
    // The step is 1, not 2, so a value that equals a flag name is also checked as a flag.
    for (int i = 1; i + 1 < argc; ++i) {
        // Fewer than 10 requests per client is raised to 10.
        if (wcscmp(argv[i], L"--requests") == 0) requests = std::max(10, _wtoi(argv[i + 1]));
        if (wcscmp(argv[i], L"--serve") == 0) serveSeconds = _wtoi(argv[i + 1]);
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    // A status text of the usual size: 8 cores, one GPU, a short task list.
    std::string status = "<Kelvane><HN:bench-host><PV 1.0.0><AC 1><TC 67><TG 71><NV 1><NA 0><DC 85><DG 90>";
    // Adds core values CT0 to CT7, from 60.5 up to 67.5.
    for (int i = 0; i < 8; ++i) status += "<CT" + std::to_string(i) + " 6" + std::to_string(i) + ".5>";
    status += "<GT0 71.0><RSabc!@#x><AA1><SC70><SG80><XC100><MC2><TXeinstein_O3AS_1.07 core 0 (12.5%)\r\n"
              "milkyway_nbody core 1 (40.0%)\r\n><Kelvane>";
    CStringA password;
    const int port = FreePort();
    DWORD id = 0;
    if (!StartRemoteServer(nullptr, port, &password, &id)) {
        printf("server did not start\n");
        return 1;
    }
    {
        // The status text is written under the same lock that the server's status is guarded by.
        CRemoteStatusLock lock;
        theApp.m_strRemoteStatus = status.c_str();
    }
    // Waits up to about 30 s (3000 tries of 10 ms) until the server accepts a connection.
    for (int i = 0; i < 3000; ++i) {
        SOCKET s = Connect(port);
        if (s != INVALID_SOCKET) {
            closesocket(s);
            break;
        }
        Sleep(10);
    }
    // The first hand-over carried "Kelvane"; the next drain takes the real text.
    HandOverRemoteStatus(id);
    {
        SOCKET s = Connect(port);
        std::string r;
        // Hands the status over again until a plain request gets back exactly this text, giving up
        // after 2000 tries.
        for (int i = 0; i < 2000 && !(Ask(s, "?", r) && r == status); ++i) {
            HandOverRemoteStatus(id);
            Sleep(20);
        }
        closesocket(s);
    }

    // In serve mode the status keeps being handed over once a second until the server is stopped;
    // no measurements run.
    if (serveSeconds > 0) {
        printf("serving on port %d for %d s\n", port, serveSeconds);
        fflush(stdout);
        for (int i = 0; i < serveSeconds; ++i) {
            HandOverRemoteStatus(id);
            Sleep(1000);
        }
        StopRemoteServer(id);
        return 0;
    }
    // The size shown includes the terminating NUL that each reply carries.
    printf("remote-manager server, loopback, status replies of %zu bytes\n", status.size() + 1);
    printf("%-28s %8s %10s %9s %9s %9s %8s\n", "case", "clients", "replies/s", "p50 ms", "p99 ms", "max ms",
           "failed");
    auto row = [](const char* name, int clients, const Result& r) {
        printf("%-28s %8d %10.0f %9.3f %9.3f %9.3f %8d\n", name, clients, r.perSecond, r.p50, r.p99, r.max,
               r.failures);
    };
    row("status, no password", 1, Run(port, 1, requests, "?", status));
    // The 64-client case gives each client a tenth of the requests: by default 300 each, 19200 in
    // all.
    row("status, no password", 64, Run(port, 64, std::max(10, requests / 10), "?", status));
    {
        CRemoteStatusLock lock;
        // Once a password is set, polls are sent encrypted with the same key, and the expected
        // reply is the status encrypted with that key.
        password = "bench password";
    }
    const std::string cipherStatus = Encrypt(status, "bench password");
    const std::string poll = Encrypt("?", "bench password");
    row("status, password", 1, Run(port, 1, requests / 2, poll, cipherStatus));
    row("status, password", 64, Run(port, 64, std::max(10, requests / 20), poll, cipherStatus));
    {
        CRemoteStatusLock lock;
        // The password is cleared again, so the idle-connection case uses plain requests.
        password.Empty();
    }

    std::vector<SOCKET> idle;
    // Failed connections stay in the list as INVALID_SOCKET. They are counted below and skipped
    // when the connections are closed.
    for (int i = 0; i < 200; ++i) idle.push_back(Connect(port));
    const int opened = int(std::count_if(idle.begin(), idle.end(), [](SOCKET s) { return s != INVALID_SOCKET; }));
    Sleep(500);  // let the server accept them all
    // Measures a new client's 200 replies while the idle connections stay open.
    row("new client, 200 idle open", 1, Run(port, 1, 200, "?", status));
    printf("idle connections held open: %d of 200\n", opened);
    for (SOCKET s : idle)
        if (s != INVALID_SOCKET) closesocket(s);

    StopRemoteServer(id);
    Sleep(200);
    return 0;
}
