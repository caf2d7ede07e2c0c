// Helpers shared by the tests: temporary folders, the test program's registry profile.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kvtest {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::wstring& path() const { return m_path; }
    std::wstring file(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// Writes bytes to a file, replacing it.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Sets the file's last-write time to ageSeconds before now.
bool SetFileAgeSeconds(const std::wstring& path, long long ageSeconds);
// Removes a folder tree.
void RemoveTree(const std::wstring& path);
// Removes HKCU\Software\Zandrel\<test program name> and everything below.
void RemoveTestProfile();
// The folder of the running test program.
std::wstring ProgramFolder();
// The bound of a wait for a condition: generous because a busy machine is slow (two
// loaded cores, every area side by side), not because the wait is expected to last.
constexpr DWORD kWaitMs = 60000;
// How long a helper process of a test lives unless the test ends it first: longer than
// an area may run, so that no helper ends on its own while a test still waits on it.
constexpr int kHelperSeconds = 1800;
// Polls the condition every 10 ms until it holds or the bound has passed.
bool WaitFor(const std::function<bool()>& condition, DWORD boundMs = kWaitMs);
// Dispatches every message queued for the calling thread now.
void Pump();
// Runs its function when it goes out of scope: clean-up that a failed ASSERT still runs.
class AtExit {
public:
    explicit AtExit(std::function<void()> f) : m_f(std::move(f)) {}
    ~AtExit() { m_f(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    std::function<void()> m_f;
};
// True when a process snapshot lists the process id.
bool ProcessRunning(int pid);
// A TCP port that nothing on loopback holds right now; starts Winsock for good.
int FreeLoopbackPort();

}  // namespace kvtest
