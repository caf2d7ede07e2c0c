/*
 * Reports a profile entry holding the wrong kind of value once per section and entry. From the
 * user-interface thread the message goes to the log page directly. Other threads send it to the
 * page and wait. Without a page window it goes to the start-up log.
 */
#include "core/ProfileTypeReport.h"

#include "core/DlgLogging.h"
#include "core/StartupLog.h"
#include "core/ZandrelCpuApp.h"

namespace {

const char kSource[] = "Profile";

// The thread that constructs the application object runs its pump too.
const DWORD g_uiThreadId = GetCurrentThreadId();

const wchar_t* TypeText(DWORD type, bool wantNumber) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
        return L"text";
    case REG_DWORD:
        // A stored number where a number belongs is only reported because its size differs.
        return wantNumber ? L"a number of the wrong size" : L"a number";
    case REG_QWORD:
        return L"a 64-bit number";
    case REG_BINARY:
        return L"binary data";
    default:
        return L"a value of another type";
    }
}

}  // namespace

CString CProfileTypeReport::Take(const wchar_t* section, const wchar_t* entry, DWORD foundType, bool wantNumber) {
    // A null section or entry counts as empty, so it still forms a key such as "general/".
    const std::wstring name = std::wstring(section ? section : L"") + L"/" + (entry ? entry : L"");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A name already reported gives an empty message; only the set update is locked, and the
        // formatting runs outside the lock.
        if (!m_reported.insert(name).second) return CString();
    }
    CString message;
    message.Format(L"%ls holds %ls where %ls belongs; the default is used", name.c_str(),
                   TypeText(foundType, wantNumber), wantNumber ? L"a number" : L"text");
    return message;
}

void CProfileTypeReport::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    // After clearing, every entry may be reported once more.
    m_reported.clear();
}

CProfileTypeReport& ProfileTypeReport() {
    static CProfileTypeReport report;
    return report;
}

void LogProfileTypeMessage(const CString& message) {
    CDlgLogging* page = theApp.m_pDlgLogging;
    const CString line = CString(kSource) + L", " + message + L"\r\n";
    if (GetCurrentThreadId() == g_uiThreadId) {
        if (page) page->AddLine(line, true);
        else WriteStartupLog(line, false);
        return;
    }
    // A worker thread with no page window writes to the start-up log instead.
    HWND window = page ? page->GetSafeHwnd() : nullptr;
    if (!window) {
        WriteStartupLog(line, false);
        return;
    }
    // The message is narrowed to 8-bit, and the page adds the source and line break itself; this
    // local buffer stays valid because SendMessageW waits until the page has handled the line.
    const CStringA text(message);
    LogLine logLine = {kSource, text.GetString()};
    ::SendMessageW(window, UWM_LOG_LINE, WPARAM(&logLine), LOG_LINE_NORMAL);
}
