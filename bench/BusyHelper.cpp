// A process that keeps N threads busy for a given time: the load that the regulator
// benchmark throttles. Usage: kv_busy.exe <threads> <seconds>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

volatile LONG g_stop = 0;

DWORD WINAPI Spin(LPVOID) {
    volatile unsigned long long x = 0;
    while (!g_stop) {
        for (int i = 0; i < 100000; ++i) x = x + 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (threads < 1 || threads > 64 || seconds < 1) {
        std::fprintf(stderr, "usage: kv_busy.exe <threads 1-64> <seconds>\n");
        return 2;
    }
    HANDLE h[64];
    for (int i = 0; i < threads; ++i) h[i] = CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr);
    Sleep(DWORD(seconds) * 1000);
    g_stop = 1;
    WaitForMultipleObjects(DWORD(threads), h, TRUE, 5000);
    return 0;
}
