// The user's rules: one line of text each, parsed into a table that the control
// loop evaluates every tick, and the actions the rules take.
#pragma once

#include "framework/KvString.h"
#include "framework/Object.h"

struct RuleEntry {
    int iCounter = 0;  // consecutive ticks in which the condition has held
    int iKind = 0;     // 0 cpu, 1 gpu, 2 time
    int iMeasure = 0;  // 0 temperature, 1 number
    int iCompare = 0;  // 0 ">", 1 "<"
    int iValue = 0;    // threshold; for a time rule hour * 256 + minute
    int iAction = 0;   // RuleAction
    int iReset = 0;    // the value at which a once-only action may act again
};

enum RuleKind { RULE_CPU = 0, RULE_GPU = 1, RULE_TIME = 2 };
enum RuleAction {
    RULE_THROTTLE = 0,
    RULE_EMAIL = 1,
    RULE_SHUTDOWN = 2,
    RULE_HIBERNATE = 3,
    RULE_EXECUTE1 = 4,
    RULE_EXECUTE2 = 5,
    RULE_EXECUTE3 = 6,
    RULE_SOUND = 7,
    RULE_REBOOT = 8,
};

// What the actions do to the world outside the table. Tests derive from it and keep
// the power calls, boxes and the clock to themselves.
class IRuleSurroundings {
public:
    virtual ~IRuleSurroundings() = default;
    // ExitWindowsEx with these flags and reason.
    virtual bool ExitSession(UINT flags, DWORD reason);
    // SetSuspendState: hibernate, forced, wake events allowed.
    virtual bool Hibernate();
    // Starts the command line as a new process with its own console; nobody waits.
    virtual bool StartProcess(const CString& commandLine);
    // "alarm.wav" by bare name, asynchronously.
    virtual void PlayAlarm();
    virtual void ShowMessage(const CString& text, UINT type);
    virtual SYSTEMTIME LocalTime();
    // CDlgMail::QueueMail of the mail window.
    virtual void QueueMail(const CString& text);
    // The temperature lines of the mail text.
    virtual CString TemperaturesText();

    // The real surroundings.
    static IRuleSurroundings& Real();
};

class CRule : public CObject {
public:
    static const int kMaxRules = 20;

    CRule();
    ~CRule() override = default;

    // Parses one line and appends it; false with the message in error.
    bool ParseRule(const CString& line, CString& error);
    bool ParseTimeRule(const CString& line, CString& error);
    // True when exactly one of the keywords occurs in line; position then stands just
    // behind its first occurrence.
    static bool FindKeyword(const CString& line, int& position, const wchar_t* const keywords[], int count,
                            int& found, CString& error);
    // The number behind a keyword: the character at position is passed over, then
    // blanks, then digits. Zero is refused unless allowZero.
    static bool ReadNumber(const CString& line, int& position, int& value, CString& error, bool allowZero = false);
    void Clear();

    // One control tick: cpu and gpu the hottest readings in whole degrees Celsius,
    // number the GPU target processes; throttle is cleared and set while a throttle
    // rule acts.
    void Check(int cpu, int gpu, int number, BYTE* throttle);

    void DoEmail(int i, int value);
    void DoPowerAction(int i, int value, int tickLimit, int action);
    void DoSound(int i, int value);
    void DoExecute(int i, int value, int tickLimit);
    void RunBatchFile(int n);
    bool SetPowerState(int action);
    CString TemperaturesText();
    // "Kelvane", the rule's line and the temperatures.
    CString MailText(int i);

    CString m_strRule[kMaxRules + 1];
    RuleEntry m_entry[kMaxRules + 1];
    BYTE m_bFired[kMaxRules + 1] = {};
    BYTE m_bMarked[kMaxRules + 1] = {};
    BYTE m_bHolds[kMaxRules + 1] = {};
    int m_iRules = 0;
    BYTE m_bTimeFired = 0;
    // The failed-power-action notice has been shown in this episode of the condition.
    BYTE m_bNoticeShown[kMaxRules + 1] = {};

    IRuleSurroundings* m_pSurroundings;

private:
    void DoThrottle(int i, bool holds, BYTE* throttle);
    void DoTimeRule(int i, const SYSTEMTIME& now);
    bool Holds(int i, int value) const;
    bool Rearms(int i, int value) const;
    void NotHolding(int i, int value);
    void StopHolding(int i);
};

// The temperature lines of a rule mail from the temperature store's averages.
CString RuleTemperaturesText(const float* average, const bool* valid, bool fahrenheit);
