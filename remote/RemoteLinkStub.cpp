// Stand-in for the remote-manager link until its server and cipher are built: no server
// thread starts, and the cipher produces nothing, so no password is ever stored in clear.
// The link's own sources replace this file.
#include "remote/RemoteServerControl.h"

DWORD StartRemoteServer(HWND, CThreadRpcServer** thread) {
    if (thread) *thread = nullptr;
    return 0;
}

void StopRemoteServer(DWORD) {}

void EncryptToText(const char*, char* output, const char*, int capacity) {
    if (output && capacity > 0) output[0] = 0;
}

void DecryptFromText(const char*, char* output, const char*, int capacity) {
    if (output && capacity > 0) output[0] = 0;
}

void RandomText(char* buffer, int count) {
    for (int i = 0; i < count; ++i) buffer[i] = char('0' + i % 10);
    buffer[count > 0 ? count : 0] = 0;
}
