// Shared by the rule tests: known texts at the translation positions they read, a
// recorder for the message boxes, and surroundings that keep power, clock and mail
// to themselves while batch files still start for real.
#pragma once

#include "core/Translation.h"
#include "throttle/Rule.h"
#include "throttle/UserNotice.h"

#include <string>
#include <vector>

namespace rulestest {

// Puts fixed texts at the positions the rules, the page and the mailer show, and
// puts the old ones back at the end.
class Texts {
public:
    Texts();
    ~Texts();

private:
    std::vector<std::pair<int, wchar_t*>> m_saved;
};

// Every box is recorded and answered with the next answer (IDOK when none is left).
class Boxes {
public:
    Boxes();
    ~Boxes();
    static std::vector<std::wstring>& Shown();
    static std::vector<int>& Answers();

private:
    int (*m_saved)(const wchar_t*, UINT);
};

class ScriptedSurroundings : public IRuleSurroundings {
public:
    bool ExitSession(UINT flags, DWORD reason) override {
        exitCalls.push_back({flags, reason});
        return powerSucceeds;
    }
    bool Hibernate() override {
        ++hibernateCalls;
        return powerSucceeds;
    }
    void PlayAlarm() override { ++alarms; }
    void ShowMessage(const CString& text, UINT) override { messages.push_back(text.GetString()); }
    SYSTEMTIME LocalTime() override { return now; }
    void QueueMail(const CString& text) override { mails.push_back(text.GetString()); }
    CString TemperaturesText() override { return temperatures; }

    bool powerSucceeds = false;
    std::vector<std::pair<UINT, DWORD>> exitCalls;
    int hibernateCalls = 0;
    int alarms = 0;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> mails;
    SYSTEMTIME now{2026, 12, 2, 15, 12, 0, 0, 0};
    CString temperatures = L"CPU0: 71.0 \u00B0C\r\n";
};

// Records like the above, but starts batch files for real.
struct StartsForReal : ScriptedSurroundings {
    bool StartProcess(const CString& cmd) override { return IRuleSurroundings::Real().StartProcess(cmd); }
};

}  // namespace rulestest
