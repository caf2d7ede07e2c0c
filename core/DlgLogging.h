// The Logging page: the program's single log sink. Shows every line in a read-only
// text control and, while file logging is on, appends it to the daily log file.
//
// The user-interface thread calls AddLine / AddDebugLine / AddViewText directly; every
// other thread sends (never posts) UWM_LOG_LINE with a LogLine.
#pragma once

#include "core/Messages.h"
#include "core/resource_core.h"
#include "framework/PropertySheet.h"

#include <cstdio>

// The payload of UWM_LOG_LINE. Both texts are 8-bit (ANSI code page) and stay the
// sender's; the page copies what it needs during the send.
struct LogLine {
    const char* source;  // the sender's tag, such as "Calibration"
    const char* text;    // the message; the page adds the line break
};

// Kinds of UWM_LOG_LINE (lParam).
enum LogLineKind {
    LOG_LINE_NORMAL = 0,      // shown and filed, time-stamped
    LOG_LINE_DEBUG = 1,       // only while the Debug box is ticked
    LOG_LINE_FILE_ONLY = 2,   // filed only, even with file logging off; never stamped
};

enum { LOGGING_TIMER_ID = 17 };

class CDlgLogging : public CPropertyPage {
public:
    CDlgLogging();
    ~CDlgLogging() override;

    // Shows the line and files it while file logging or driver diagnostics are on. The
    // text is taken as it stands (never as a format) and carries its own line break.
    void AddLine(const CString& text, bool bTimestamp);
    void AddDebugLine(const CString& text, bool bTimestamp);
    // Appends format (one int argument) to the view only: no stamp, never filed.
    void AddViewText(const wchar_t* format, int value);

    LRESULT OnLogLine(WPARAM wParam, LPARAM lParam);

    // Full name of today's log file (UTC date); creates the log folder.
    static CString GetLogFileName();
    void OpenLogFile(bool bHeader);
    void CheckLogFile();
    void WriteToFile(const CString& text);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The whole shown text (for tests and the mail button).
    const CString& GetViewText() const { return *m_pstrView; }

    // The mail button hands the log and the support address to the mail component,
    // which lives above this page: the start-up installs it. Without one the button
    // does nothing.
    void (*m_pfnMailLog)(const CString& body, const CString& recipient) = nullptr;

    bool m_bDebug = false;
    int m_iEditLeft = -1;
    int m_iEditTop = -1;
    int m_iPageWidth = 0;
    int m_iPageHeight = 0;
    bool m_bRedrawPending = false;
    CString* m_pstrView = nullptr;
    CString m_strLogFileName;
    FILE* m_pLogFile = nullptr;
    CString m_strTypedDebugWord;
    CString m_strTypedFileWord;
    CEdit m_editLog;
    CButton m_buttonDebug;
    CButton m_buttonMail;

protected:
    void OnSendEmail();
    void OnDebug();
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // The encoding an existing file already uses (its byte-order mark), kept on append.
    enum FileEncoding { ENCODING_LATIN1, ENCODING_UTF8, ENCODING_UTF16 };
    void WriteEncoded(const CString& text);
    bool FileLoggingOn() const;
    void TypedKey(wchar_t key);
    FileEncoding m_encoding = ENCODING_LATIN1;
};

// The maker's support address, where the mail button sends the shown log: profile
// general/support_address, or kDefaultSupportAddress when that is empty.
constexpr wchar_t kDefaultSupportAddress[] = L"support@zandrel.com";
CString SupportMailAddress();
