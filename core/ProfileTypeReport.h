// Profile values of the wrong registry type: a text where a number is stored, a number
// where text is. The read falls back to its default; the user hears of it once per value
// and run, so a value read every second does not fill the log.
#pragma once

#include "framework/KvString.h"

#include <mutex>
#include <set>
#include <string>

class CProfileTypeReport {
public:
    // The message naming the value ("settings/language holds text where a number
    // belongs; the default is used"), or empty when this value was reported before.
    // Any thread may call it.
    CString Take(const wchar_t* section, const wchar_t* entry, DWORD foundType, bool wantNumber);
    // Forgets what was reported (a test starts afresh).
    void Clear();

private:
    std::mutex m_lock;
    std::set<std::wstring> m_reported;
};

// The application's report.
CProfileTypeReport& ProfileTypeReport();
// Logs the message as "Profile, " + message where a log exists: the Logging page once
// its object exists (from another thread by UWM_LOG_LINE, once the page's window
// exists), the start-up log before that.
void LogProfileTypeMessage(const CString& message);
