// The crash handler: a full-memory minidump in the per-user crash folder, a wait, and a
// hidden restart of the program.
#pragma once

#include "framework/KvString.h"

#include <windows.h>

// Full name of a new dump file: <per-user folder>\crash\Kelvane_<version without dots>_<UTC time>.dmp;
// the crash folder is created.
CString GetCrashDumpPath();
// Writes the dump (info may be null), then waits (50 s unless set otherwise).
void WriteCrashDump(EXCEPTION_POINTERS* info);
// The process's unhandled-exception filter: dump, restart hidden, end the process.
LONG WINAPI CrashHandler(EXCEPTION_POINTERS* info);

// Installs CrashHandler as the unhandled-exception filter and routes std::terminate and
// abort into it. The restart target (this program, no arguments) is fixed here, while
// the process is still sound. releaseHolds, when given, runs first in the handler: the
// start-up passes the throttle's "stop the regulators, then resume what they hold".
// False when the filter could not be installed.
bool InstallCrashHandler(void (*releaseHolds)() = nullptr);
// Puts CrashHandler back when other code in the process replaced it; true when it had
// been replaced. Does nothing before InstallCrashHandler. Cheap: the application
// object calls it from the pump's idle step.
bool ReassertCrashHandler();

// Test seams: the wait after the dump, the dump's kind (a full-memory dump takes long
// under Wine; the tests check the file, not the memory in it), and arguments for the
// restarted program.
void SetCrashDumpWait(DWORD milliseconds);
void SetCrashDumpFullMemory(bool full);
void SetCrashRestartArguments(const wchar_t* arguments);
