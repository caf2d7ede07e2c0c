// What the Preference page needs of the remote-manager link: starting and stopping the
// server thread, and the text cipher that keeps the stored remote password.
#pragma once

#include <windows.h>

class CThreadRpcServer;

// Starts the server thread at normal priority with the page's window as its owner (it
// posts UWM_RPC_THREAD_ENDED there when it ends) and the Logging page as its log.
// Returns the thread's id and its object in *thread, or 0 (and null) when none started.
DWORD StartRemoteServer(HWND owner, CThreadRpcServer** thread);
// Asks the server thread to end (UWM_THREAD_QUIT, 0, 0); it answers with
// UWM_RPC_THREAD_ENDED to its owner once it has closed its sockets.
void StopRemoteServer(DWORD threadId);

// The link's cipher and random text: NUL-terminated 8-bit texts, capacities in bytes
// with the NUL.
void EncryptToText(const char* plain, char* output, const char* key, int capacity);
void DecryptFromText(const char* cipher, char* output, const char* key, int capacity);
void RandomText(char* buffer, int count);
