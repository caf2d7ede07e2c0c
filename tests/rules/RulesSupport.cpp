/*
 * Swaps fixed texts into the translation table and sends throttle message boxes to a recorder
 * while a test runs. Texts saves each overwritten entry and restores it on destruction. Boxes puts
 * Record in place of the message-box hook, which it restores on destruction.
 */
#include "tests/rules/RulesSupport.h"

namespace rulestest {

namespace {

const struct {
    int position;
    const wchar_t* text;
} kTexts[] = {
    {TEXT_DLG_RULES_TEXT_MISSING, L"Missing: "},     {TEXT_DLG_RULES_TEXT_ONE, L"Only one of: "},
    {TEXT_DLG_RULES_TEXT_VALUE, L"Missing or zero value."}, {TEXT_DLG_RULES_TEXT_RESET_L, L"ResetL"},
    {TEXT_DLG_RULES_TEXT_RESET_H, L"ResetH"},        {TEXT_DLG_RULES_TEXT_ONLY_MORE, L"OnlyMore"},
    {TEXT_DLG_RULES_TEXT_SHUTDOWN, L"Shutdown"},     {TEXT_DLG_RULES_TEXT_NO_SHUTDOWN, L"NoShutdown"},
    {TEXT_DLG_RULES_TEXT_START, L"Not started: %s"}, {TEXT_DLG_BOINC_TEXT_LIST_MAX, L"ListMax"},
    {TEXT_MAIL_SEND, L"The mail was sent."},         {TEXT_MAIL_FAILED_START, L"The mail could not be sent."},
    {TEXT_MAIL_FAILED_LOG, L"Show the log?"},        {TEXT_MAIL_ZANDREL, L"Enter your own mail address"},
    {TEXT_MAIL_TEST, L"Test mail from Kelvane"},
};

// Records a null text as an empty string. Answers are used in queue order, so two queued answers
// serve the first two boxes.
int Record(const wchar_t* text, UINT) {
    Boxes::Shown().push_back(text ? text : L"");
    auto& answers = Boxes::Answers();
    if (answers.empty()) return IDOK;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

}  // namespace

Texts::Texts() {
    for (const auto& t : kTexts) {
        m_saved.push_back({t.position, g_pszTranslation[t.position]});
        g_pszTranslation[t.position] = const_cast<wchar_t*>(t.text);
    }
}

Texts::~Texts() {
    for (const auto& s : m_saved) g_pszTranslation[s.first] = s.second;
}

// Clears both shared lists, so each new Boxes starts with no boxes shown and no answers queued.
Boxes::Boxes() : m_saved(g_pfnThrottleMessageBox) {
    Shown().clear();
    Answers().clear();
    g_pfnThrottleMessageBox = &Record;
}

Boxes::~Boxes() { g_pfnThrottleMessageBox = m_saved; }

// Function-local statics let Record, a plain function pointer with no instance, reach the shared
// lists.
std::vector<std::wstring>& Boxes::Shown() {
    static std::vector<std::wstring> shown;
    return shown;
}

std::vector<int>& Boxes::Answers() {
    static std::vector<int> answers;
    return answers;
}

}  // namespace rulestest
