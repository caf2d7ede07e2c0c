/*
 * Parses rule lines into a table of up to kMaxRules entries and evaluates that table once per
 * control tick. ParseRule lowercases a line and reads kind, measure, comparison, value, action and
 * an optional reset with FindKeyword and ReadNumber, and hands lines that name neither cpu nor gpu
 * to ParseTimeRule. Check walks the table each tick and sends each entry to a routine chosen by
 * its action; these count consecutive holding ticks in iCounter and share the per-rule flags
 * m_bHolds, m_bFired, m_bMarked and m_bNoticeShown. Every effect on the machine, the clock and the
 * user goes through m_pSurroundings, which defaults to the shared IRuleSurroundings::Real().
 */
#include "throttle/Rule.h"

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/Temperature.h"
#include "throttle/DlgMail.h"
#include "throttle/UserNotice.h"

#include <mmsystem.h>

#include <climits>

namespace {

const wchar_t* const kIf[] = {L"if"};
// A keyword's index in its table is the value stored in RuleEntry, so kKinds, kMeasures and
// kActions must keep the order of RuleKind, the measure codes and RuleAction.
const wchar_t* const kKinds[] = {L"cpu", L"gpu"};
const wchar_t* const kMeasures[] = {L"temperature", L"number"};
const wchar_t* const kCompares[] = {L">", L"<"};
const wchar_t* const kActions[] = {L"throttle",  L"email",    L"shutdown", L"hibernate", L"execute1",
                                   L"execute2",  L"execute3", L"sound",    L"reboot"};
const wchar_t* const kReset[] = {L"reset"};
const wchar_t* const kTime[] = {L"time"};

const int kActionCount = int(sizeof kActions / sizeof kActions[0]);

// Planned, major hardware, minor environment.
const DWORD kShutdownReason = 0x8001000C;

CString Text(int position) { return CString(TranslatedText(position)); }

// The only power action that a "<" rule may carry, in the parser, the page and the
// evaluation alike.
bool AllowedBelow(int action) { return action == RULE_EMAIL || action == RULE_SHUTDOWN; }

using SuspendFn = BOOLEAN(WINAPI*)(BOOLEAN, BOOLEAN, BOOLEAN);

}  // namespace

// ---- surroundings ----

bool IRuleSurroundings::ExitSession(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason) != 0; }

// Loads powrprof.dll only for this call and looks up SetSuspendState by name; false when the
// library or the function is missing or the call fails, and the library is freed either way.
bool IRuleSurroundings::Hibernate() {
    HMODULE powr = LoadLibraryW(L"powrprof.dll");
    if (!powr) return false;
    auto suspend = reinterpret_cast<SuspendFn>(GetProcAddress(powr, "SetSuspendState"));
    const bool ok = suspend && suspend(TRUE, TRUE, FALSE);
    FreeLibrary(powr);
    return ok;
}

// CreateProcessW may write into its command-line argument, so it gets the buffer of a copy rather
// than the caller's string; both returned handles are closed at once since nothing waits on the
// process.
bool IRuleSurroundings::StartProcess(const CString& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    CString cmd(commandLine);
    if (!CreateProcessW(nullptr, cmd.GetBuffer(cmd.GetLength() + 1), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void IRuleSurroundings::PlayAlarm() { PlaySoundW(L"alarm.wav", nullptr, SND_ASYNC); }

void IRuleSurroundings::ShowMessage(const CString& text, UINT type) { ThrottleMessageBox(text, type); }

SYSTEMTIME IRuleSurroundings::LocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

// Without a mail window the text is dropped.
void IRuleSurroundings::QueueMail(const CString& text) {
    if (theApp.m_pDlgMail) theApp.m_pDlgMail->QueueMail(text);
}

// Empty text when no temperature store exists.
CString IRuleSurroundings::TemperaturesText() {
    const CTemperature* t = theApp.m_pTemperature;
    if (!t) return CString();
    return RuleTemperaturesText(t->m_fAverage, t->m_bAverageValid, t->m_bFahrenheit);
}

// A function-local static: every CRule that keeps the default shares this one object.
IRuleSurroundings& IRuleSurroundings::Real() {
    static IRuleSurroundings real;
    return real;
}

// Indices 0 to 7 print as CPU lines and 32 to 37 as GPU lines, each loop stopping at the first
// index whose valid flag is false. Averages are Celsius and converted per line, e.g. 50.0 gives 50
// * 9 / 5 + 32 = 122.0 °F.
CString RuleTemperaturesText(const float* average, const bool* valid, bool fahrenheit) {
    CString text;
    const wchar_t* unit = fahrenheit ? L" \u00B0F" : L" \u00B0C";
    auto shown = [&](int p) { return fahrenheit ? average[p] * 9.0 / 5.0 + 32.0 : double(average[p]); };
    for (int p = 0; p < 8 && valid[p]; ++p) text.AppendFormat(L"CPU%d: %.1f%s\r\n", p, shown(p), unit);
    for (int p = 32; p < 38 && valid[p]; ++p)
        text.AppendFormat(L"%s%.1f%s\r\n", p == 32 ? L"GPU0: " : L"GPU1: ", shown(p), unit);
    return text;
}

// ---- the table and the parser ----

CRule::CRule() : m_pSurroundings(&IRuleSurroundings::Real()) {
    Clear();
    // Clear leaves m_bTimeFired alone, so the constructor sets it.
    m_bTimeFired = 0;
}

void CRule::Clear() {
    m_iRules = 0;
    for (int i = 0; i < kMaxRules; ++i) {
        m_entry[i].iCounter = 0;
        m_bFired[i] = 0;
        m_bMarked[i] = 0;
        m_bHolds[i] = 0;
        m_bNoticeShown[i] = 0;
    }
}

// Keywords are matched as substrings anywhere in line, not in order of appearance, and position
// comes from the first hit in table order. E.g. in "if cpu temperature > 80 throttle" kKinds gives
// only "cpu" at 3, so position becomes 6. With no hit the message lists at most the first three
// keywords; with several it names the first two found.
bool CRule::FindKeyword(const CString& line, int& position, const wchar_t* const keywords[], int count, int& found,
                        CString& error) {
    int hits = 0;
    int first = -1, second = -1;
    for (int k = 0; k < count; ++k) {
        const int at = line.Find(keywords[k]);
        if (at < 0) continue;
        if (hits == 0) {
            first = k;
            position = at + int(wcslen(keywords[k]));
        } else if (hits == 1) {
            second = k;
        }
        ++hits;
    }
    if (hits == 1) {
        found = first;
        return true;
    }
    if (hits == 0) {
        error = Text(TEXT_DLG_RULES_TEXT_MISSING);
        for (int k = 0; k < count && k < 3; ++k) {
            if (k > 0) error += L" , ";
            error += keywords[k];
        }
    } else {
        error = Text(TEXT_DLG_RULES_TEXT_ONE) + keywords[first] + L" , " + keywords[second];
    }
    return false;
}

// Example: in "if cpu temperature > 80 throttle" position is 20, just behind ">"; the blank at 20
// is passed over, digits 8 and 0 give 80 and position ends at 23.
bool CRule::ReadNumber(const CString& line, int& position, int& value, CString& error, bool allowZero) {
    int p = position;
    if (p < line.GetLength()) ++p;  // the character behind the keyword
    while (p < line.GetLength() && line[p] == L' ') ++p;
    long long v = 0;
    int digits = 0;
    while (p < line.GetLength() && line[p] >= L'0' && line[p] <= L'9') {
        v = v * 10 + (line[p] - L'0');
        ++digits;
        ++p;
        if (v > INT_MAX) {  // a number no rule can mean: refused, not wrapped
            error = Text(TEXT_DLG_RULES_TEXT_VALUE);
            return false;
        }
    }
    position = p;
    if (digits == 0 || (v == 0 && !allowZero)) {
        error = Text(TEXT_DLG_RULES_TEXT_VALUE);
        return false;
    }
    value = int(v);
    return true;
}

bool CRule::ParseRule(const CString& text, CString& error) {
    if (m_iRules >= kMaxRules) {
        error = L"Unexpected: max numer of rules";
        return false;
    }
    CString line(text);
    line.MakeLower();
    int position = 0, found = 0;
    if (line.Find(L"if") < 0) {
        error = Text(TEXT_DLG_RULES_TEXT_MISSING) + L"if";
        return false;
    }
    // The entry is filled in place at m_iRules; a failed parse leaves partial fields there but
    // does not count it, so the next parse overwrites them.
    RuleEntry& e = m_entry[m_iRules];
    CString unused;
    // No cpu or gpu, or both, sends the original text to ParseTimeRule, which reports its own
    // error; FindKeyword's message is discarded.
    if (!FindKeyword(line, position, kKinds, 2, found, unused)) return ParseTimeRule(text, error);
    e.iKind = found;
    if (!FindKeyword(line, position, kMeasures, 2, found, error)) return false;
    e.iMeasure = found;
    if (!FindKeyword(line, position, kCompares, 2, found, error)) return false;
    e.iCompare = found;
    if (!ReadNumber(line, position, e.iValue, error)) return false;
    if (!FindKeyword(line, position, kActions, kActionCount, found, error)) return false;
    e.iAction = found;
    bool resetGiven = false;
    if (line.Find(L"reset") >= 0) {
        FindKeyword(line, position, kReset, 1, found, error);
        if (!ReadNumber(line, position, e.iReset, error)) return false;
        resetGiven = true;
    }
    const bool temperature = e.iMeasure == 0;
    if (e.iCompare == 0) {
        // Defaults: "> 80" on temperature resets at 75, "> 3" on number at 4, and "< 20" at 25. A
        // given reset must lie below a ">" temperature threshold and above any "<" threshold; ">"
        // number rules accept any reset.
        if (!resetGiven) e.iReset = temperature ? e.iValue - 5 : e.iValue + 1;
        if (temperature && e.iReset >= e.iValue) {
            error = Text(TEXT_DLG_RULES_TEXT_RESET_L);
            return false;
        }
    } else {
        if (!resetGiven) e.iReset = e.iValue + 5;
        if (e.iReset <= e.iValue) {
            error = Text(TEXT_DLG_RULES_TEXT_RESET_H);
            return false;
        }
        if (!AllowedBelow(e.iAction)) {
            error = Text(TEXT_DLG_RULES_TEXT_ONLY_MORE);
            return false;
        }
    }
    m_strRule[m_iRules] = line;
    e.iCounter = 0;
    // A "<" rule starts spent: it acts only after the value has first reached its reset, e.g. a
    // reading of 25 or more for "< 20", so a low reading at start does not fire it.
    m_bFired[m_iRules] = e.iCompare == 1 ? 1 : 0;
    m_bMarked[m_iRules] = 0;
    m_bHolds[m_iRules] = 0;
    m_bNoticeShown[m_iRules] = 0;
    ++m_iRules;
    return true;
}

bool CRule::ParseTimeRule(const CString& text, CString& error) {
    if (m_iRules >= kMaxRules) {
        error = L"Unexpected: max numer of rules";
        return false;
    }
    CString line(text);
    line.MakeLower();
    if (line.Find(L"if") < 0) {
        error = Text(TEXT_DLG_RULES_TEXT_MISSING) + L"if";
        return false;
    }
    int position = 0, found = 0;
    CString unused;
    if (!FindKeyword(line, position, kTime, 1, found, unused)) {
        error = L"Missing Cpu, Gpu or Time";
        return false;
    }
    RuleEntry& e = m_entry[m_iRules];
    e.iKind = RULE_TIME;
    // Example: "if time 23:12 email" passes the blank behind "time", reads 23 and stops on ':',
    // which the second ReadNumber passes over before reading 12; iValue becomes 23 * 256 + 12 =
    // 5900. Zero is allowed for both, so 00:00 parses.
    int hour = 0, minute = 0;
    if (!ReadNumber(line, position, hour, unused, true)) {
        error = L"expected hour 23:12";
        return false;
    }
    if (hour > 23) {
        error = L"Hour between 0-23";
        return false;
    }
    if (line[position] != L':') {
        error = L"missing : 23:12";
        return false;
    }
    if (!ReadNumber(line, position, minute, unused, true)) {
        error = L"expected minute 23:12";
        return false;
    }
    if (minute > 59) {
        error = L"Minute between 0-59";
        return false;
    }
    e.iValue = hour * 256 + minute;
    if (!FindKeyword(line, position, kActions, kActionCount, found, error)) return false;
    if (found == RULE_THROTTLE || found == RULE_SOUND) {
        error = L"Throttle or Sound not allowed with time";
        return false;
    }
    e.iAction = found;
    e.iCounter = 0;
    m_strRule[m_iRules] = line;
    // Time rules start armed, unlike "<" rules.
    m_bFired[m_iRules] = 0;
    m_bMarked[m_iRules] = 0;
    m_bHolds[m_iRules] = 0;
    m_bNoticeShown[m_iRules] = 0;
    ++m_iRules;
    return true;
}

// ---- evaluation ----

bool CRule::Holds(int i, int value) const {
    // Strict comparisons: "> 80" holds from 81, "< 20" from 19.
    return m_entry[i].iCompare == 0 ? value > m_entry[i].iValue : value < m_entry[i].iValue;
}

// Between threshold and reset, e.g. 76 to 80 for "> 80" with reset 75, a rule neither holds nor
// rearms, so a spent once-only action stays spent.
bool CRule::Rearms(int i, int value) const {
    return m_entry[i].iCompare == 0 ? value <= m_entry[i].iReset : value >= m_entry[i].iReset;
}

void CRule::Check(int cpu, int gpu, int number, BYTE* throttle) {
    // Cleared first so that only a throttle rule acting in this tick can set it.
    if (throttle) *throttle = 0;
    bool timeSeen = false;
    for (int i = 0; i < m_iRules && i < kMaxRules; ++i) {
        const RuleEntry& e = m_entry[i];
        if (e.iKind == RULE_TIME) {
            // Cleared once per tick before the first time rule, so afterwards m_bTimeFired tells
            // whether any time rule matched the current minute; without time rules it keeps its
            // old value.
            if (!timeSeen) {
                m_bTimeFired = 0;
                timeSeen = true;
            }
            DoTimeRule(i, m_pSurroundings->LocalTime());
            continue;
        }
        const bool temperature = e.iMeasure == 0;
        // A number rule reads number whatever its kind.
        const int v = temperature ? (e.iKind == RULE_CPU ? cpu : gpu) : number;
        // A negative temperature is no reading (none yet, or no graphics card): no
        // condition holds on it, and no once-only action arms again on it.
        if (temperature && v < 0) {
            if (e.iAction == RULE_THROTTLE) DoThrottle(i, false, throttle);
            else StopHolding(i);
            continue;
        }
        switch (e.iAction) {
        case RULE_THROTTLE:
            // Number rules with throttle parse but have nothing to throttle by.
            if (temperature && e.iCompare == 0) DoThrottle(i, Holds(i, v), throttle);
            break;
        case RULE_EMAIL:
            DoEmail(i, v);
            break;
        case RULE_SHUTDOWN:
        case RULE_HIBERNATE:
        case RULE_REBOOT:
            // Only ">" rules hibernate or reboot. Temperature rules act after 60 holding ticks,
            // number rules after 120.
            if (e.iCompare == 1 && e.iAction != RULE_SHUTDOWN) break;
            DoPowerAction(i, v, temperature ? 60 : 120, e.iAction);
            break;
        case RULE_EXECUTE1:
        case RULE_EXECUTE2:
        case RULE_EXECUTE3:
            // Execute and sound act only on ">" rules.
            if (e.iCompare == 0) DoExecute(i, v, temperature ? 30 : 60);
            break;
        case RULE_SOUND:
            if (e.iCompare == 0) DoSound(i, v);
            break;
        default: break;
        }
    }
}

// Throttles from the third consecutive holding tick on, every tick while the condition holds; one
// tick without it restarts the count.
void CRule::DoThrottle(int i, bool holds, BYTE* throttle) {
    if (!holds) {
        m_bHolds[i] = 0;
        m_entry[i].iCounter = 0;
        m_bMarked[i] = 0;
        return;
    }
    m_bHolds[i] = 1;
    if (++m_entry[i].iCounter > 2) {
        if (throttle) *throttle = 1;
        m_bMarked[i] = 1;
    }
}

// Ends a tick in which the condition did not hold; the once-only action arms again
// when the value has passed the reset value.
void CRule::NotHolding(int i, int value) {
    StopHolding(i);
    if (Rearms(i, value)) {
        m_bFired[i] = 0;
        m_bMarked[i] = 0;
    }
}

// Leaves m_bFired set, so a spent action stays spent until Rearms agrees.
void CRule::StopHolding(int i) {
    m_bHolds[i] = 0;
    m_entry[i].iCounter = 0;
    m_bNoticeShown[i] = 0;
}

CString CRule::MailText(int i) {
    return CString(L"Kelvane\r\n\r\n") + m_strRule[i] + L"\r\n\r\n" + TemperaturesText();
}

CString CRule::TemperaturesText() { return m_pSurroundings->TemperaturesText(); }

// Mail goes on the 61st consecutive holding tick; the counter then restarts, but m_bFired blocks
// further mail until the value passes the reset.
void CRule::DoEmail(int i, int value) {
    if (!Holds(i, value)) {
        NotHolding(i, value);
        return;
    }
    m_bHolds[i] = 1;
    if (++m_entry[i].iCounter > 60) {
        m_entry[i].iCounter = 0;
        if (!m_bFired[i]) {
            m_bFired[i] = 1;
            m_bMarked[i] = 1;
            m_pSurroundings->QueueMail(MailText(i));
        }
    }
}

// The counter is not reset here, so the first attempt comes on tick tickLimit + 1, e.g. the 61st
// for a temperature rule, and the counter stays past the limit while the condition holds; m_bFired
// stops attempts after a success.
void CRule::DoPowerAction(int i, int value, int tickLimit, int action) {
    if (!Holds(i, value)) {
        NotHolding(i, value);
        return;
    }
    m_bHolds[i] = 1;
    ++m_entry[i].iCounter;
    if (m_entry[i].iCounter <= tickLimit || m_bFired[i]) return;
    if (SetPowerState(action)) {
        m_bMarked[i] = 1;
        m_bFired[i] = 1;
        m_pSurroundings->ShowMessage(Text(TEXT_DLG_RULES_TEXT_SHUTDOWN), MB_OK);
    } else if (!m_bNoticeShown[i]) {
        // Tried again every tick, but told once while the condition keeps holding:
        // the box is modal and further ticks run while it is open.
        m_bNoticeShown[i] = 1;
        m_pSurroundings->ShowMessage(Text(TEXT_DLG_RULES_TEXT_NO_SHUTDOWN), MB_OK);
    }
}

void CRule::DoExecute(int i, int value, int tickLimit) {
    if (!Holds(i, value)) {
        NotHolding(i, value);
        return;
    }
    m_bHolds[i] = 1;
    if (++m_entry[i].iCounter > tickLimit) {
        m_entry[i].iCounter = 0;
        if (!m_bFired[i]) {
            m_bFired[i] = 1;
            m_bMarked[i] = 1;
            // RULE_EXECUTE1 to RULE_EXECUTE3 map to 1 to 3, e.g. RULE_EXECUTE2 gives 5 - 4 + 1 = 2
            // and runs execute2.bat.
            RunBatchFile(m_entry[i].iAction - RULE_EXECUTE1 + 1);
        }
    }
}

void CRule::DoSound(int i, int value) {
    if (!Holds(i, value)) {
        NotHolding(i, value);
        return;
    }
    m_bHolds[i] = 1;
    // Plays on the 31st consecutive holding tick, once until the rule rearms.
    if (++m_entry[i].iCounter > 30) {
        m_entry[i].iCounter = 0;
        if (!m_bFired[i]) {
            m_pSurroundings->PlayAlarm();
            m_bFired[i] = 1;
            m_bMarked[i] = 1;
        }
    }
}

// Only a failed start reaches the user, through the translated format text that receives the file
// name.
void CRule::RunBatchFile(int n) {
    CString name;
    name.Format(L"execute%d.bat", n);
    if (m_pSurroundings->StartProcess(name)) return;
    CString text;
    text.Format(Text(TEXT_DLG_RULES_TEXT_START), name.GetString());
    m_pSurroundings->ShowMessage(text, MB_OK);
}

bool CRule::SetPowerState(int action) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid);
    // AdjustTokenPrivileges succeeds even when the privilege is not granted and then sets
    // ERROR_NOT_ALL_ASSIGNED, so the last error is cleared before and read after instead of
    // trusting the return value.
    SetLastError(0);
    AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    const DWORD adjusted = GetLastError();
    CloseHandle(token);
    if (adjusted != 0) return false;
    // Shutdown and reboot pass EWX_FORCE, so running applications are closed without being asked.
    switch (action) {
    case RULE_SHUTDOWN:
        return m_pSurroundings->ExitSession(EWX_POWEROFF | EWX_FORCE | EWX_FORCEIFHUNG, kShutdownReason);
    case RULE_REBOOT:
        return m_pSurroundings->ExitSession(EWX_REBOOT | EWX_FORCE | EWX_FORCEIFHUNG, kShutdownReason);
    case RULE_HIBERNATE:
        return m_pSurroundings->Hibernate();
    default:
        return false;
    }
}

// Fires at most once per matching minute: m_bFired stays set through the minute and is cleared on
// the first tick outside it, so the rule fires again at the next occurrence. A failed power action
// here shows no message, unlike DoPowerAction.
void CRule::DoTimeRule(int i, const SYSTEMTIME& now) {
    const int hour = m_entry[i].iValue / 256, minute = m_entry[i].iValue % 256;
    if (now.wHour != hour || now.wMinute != minute) {
        m_bFired[i] = 0;
        m_bHolds[i] = 0;
        return;
    }
    m_bHolds[i] = 1;
    if (m_bFired[i]) {
        m_bTimeFired = 1;
        return;
    }
    m_bFired[i] = 1;
    m_bTimeFired = 1;
    m_bMarked[i] = 1;
    switch (m_entry[i].iAction) {
    case RULE_EMAIL: m_pSurroundings->QueueMail(MailText(i)); break;
    case RULE_SHUTDOWN:
    case RULE_HIBERNATE:
    case RULE_REBOOT:
        if (SetPowerState(m_entry[i].iAction)) m_pSurroundings->ShowMessage(Text(TEXT_DLG_RULES_TEXT_SHUTDOWN), MB_OK);
        break;
    case RULE_EXECUTE1:
    case RULE_EXECUTE2:
    case RULE_EXECUTE3: RunBatchFile(m_entry[i].iAction - RULE_EXECUTE1 + 1); break;
    default: break;
    }
}
