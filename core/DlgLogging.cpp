/*
 * Keeps the Logging page's shown text and the daily log file in step. Each line goes through
 * AddLine, or through OnLogLine when it comes from another thread, and gets a local time stamp. It
 * is then appended to a heap-held view string and, while file logging or driver debug is on,
 * written to the file. The file is opened in shared append mode, and its byte-order mark fixes the
 * encoding for every later write. Before each write the UTC date is checked, so a new day opens a
 * new file. Key presses are also watched for two typed words that toggle driver debug and file
 * logging.
 */
#include "core/DlgLogging.h"

#include "core/PageHideCommand.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"

#include <share.h>

#include <ctime>

namespace {

// TypedKey compares typed keys against these in full, so they hold the uppercase letters that
// letter keys' virtual-key codes produce.
const wchar_t kDebugWord[] = L"KAZOOM";
const wchar_t kFileWord[] = L"FROBNIK";
// View length in characters past which AddLine and AddViewText empty the view before appending, so
// the view restarts with the new text rather than dropping its oldest lines.
const int kMaxViewLength = 80000;

// Local time as day, full month name, year, then time, ending in a space so the line text follows
// directly; empty when the conversion or formatting fails.
CString TimeStamp() {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_s(&local, &now) != 0) return CString();
    wchar_t buf[128] = {};
    if (wcsftime(buf, 127, L"%d %B %Y - %H:%M:%S ", &local) == 0) return CString();
    return CString(buf);
}

}  // namespace

// A profile value made only of spaces counts as empty after trimming and also falls back on the
// built-in default.
CString SupportMailAddress() {
    CString address = theApp.GetProfileString(L"general", L"support_address", L"");
    address.Trim();
    return address.IsEmpty() ? CString(kDefaultSupportAddress) : address;
}

BEGIN_MESSAGE_MAP(CDlgLogging, CPropertyPage)
    ON_MESSAGE(UWM_LOG_LINE, &CDlgLogging::OnLogLine)
    ON_BN_CLICKED(IDC_LOGGING_MAIL, &CDlgLogging::OnSendEmail)
    ON_BN_CLICKED(IDC_LOGGING_DEBUG, &CDlgLogging::OnDebug)
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_PAGE_HIDE_COMMAND()
END_MESSAGE_MAP()

CDlgLogging::CDlgLogging() : CPropertyPage(IDD_DLG_LOGGING) {
    // The view text lives on the heap and is freed in the destructor; lines may arrive before the
    // dialog exists, so the text is kept here and copied into the edit control in OnInitDialog.
    m_pstrView = new CString;
    // Debug lines are kept when the profile flag is exactly 1 or the settings ask for debug
    // logging; OnInitDialog recomputes this the same way.
    m_bDebug = theApp.GetProfileInt(L"general", L"debug_logging", 0) == 1 ||
               (theApp.m_pSettings && theApp.m_pSettings->m_bLogDebug);
    // Picks today's file and writes the start header, whether or not file logging is on, since
    // OpenLogFile(true) goes straight to WriteToFile.
    m_strLogFileName = GetLogFileName();
    OpenLogFile(true);
}

// Flushes and closes the log file and frees the view, and, like OnDestroy, sets the application's
// m_bExitThreads flag.
CDlgLogging::~CDlgLogging() {
    if (m_pLogFile) {
        fflush(m_pLogFile);
        fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
    delete m_pstrView;
    m_pstrView = nullptr;
    theApp.m_bExitThreads = true;
}

// Any positive m_iLogFile turns file logging on; the driver debug flag, toggled in TypedKey, does
// so even without settings.
bool CDlgLogging::FileLoggingOn() const {
    return (theApp.m_pSettings && theApp.m_pSettings->m_iLogFile > 0) || theApp.m_bDriverDebug;
}

// The name uses the UTC date while line stamps use local time, so around local midnight a line can
// land in the file named for the other day; day 5 of month 3 gives "05-03-<year>.log". The folder
// is created on every call and an existing one is left as is.
CString CDlgLogging::GetLogFileName() {
    CString folder;
    if (theApp.m_pSettings) {
        folder = theApp.m_pSettings->GetDataFolder();
    } else {
        CXml defaults;
        folder = defaults.GetDataFolder();
    }
    folder += L"\\log\\";
    CreateDirectoryW(folder, nullptr);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    CString name;
    name.Format(L"%02d-%02d-%04d.log", utc.wDay, utc.wMonth, utc.wYear);
    return folder + name;
}

void CDlgLogging::OpenLogFile(bool bHeader) {
    // An already open file is left alone, apart from the header when asked.
    if (!m_pLogFile) {
        // Shared both ways: other programs may read and write the day's file meanwhile.
        m_pLogFile = _wfsopen(m_strLogFileName, L"a+b", _SH_DENYNO);
        if (!m_pLogFile) return;
        // An existing file keeps the encoding its byte-order mark names.
        unsigned char mark[3] = {};
        // Append mode still allows reading, so the first bytes are read back from the start to
        // find a byte-order mark.
        fseek(m_pLogFile, 0, SEEK_SET);
        size_t n = fread(mark, 1, 3, m_pLogFile);
        // A new or empty file reads no bytes and is written as 8-bit; only an existing mark
        // switches to UTF-16 or UTF-8.
        if (n >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
            m_encoding = ENCODING_UTF16;
        else if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
            m_encoding = ENCODING_UTF8;
        else
            m_encoding = ENCODING_LATIN1;
        // A C stream needs a positioning call between reading and writing; in append mode the
        // writes go to the end anyway.
        fseek(m_pLogFile, 0, SEEK_END);
    }
    if (bHeader) WriteToFile(L"\r\nStart logging\r\n\r\n");
}

// On a change of day the old file is closed and the new one opened with a fresh header; that
// header re-enters WriteToFile, which finds the names equal and writes it.
void CDlgLogging::CheckLogFile() {
    CString name = GetLogFileName();
    if (name == m_strLogFileName) return;
    m_strLogFileName = name;
    if (m_pLogFile) {
        fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
    OpenLogFile(true);
}

void CDlgLogging::WriteToFile(const CString& text) {
    // Opens lazily without a header when the file was closed or failed to open earlier, and gives
    // up silently if it still cannot be opened.
    if (!m_pLogFile) OpenLogFile(false);
    if (!m_pLogFile) return;
    // The date check runs before each write, so the first write after the day changes goes to the
    // new file; it may close the file and fail to reopen, hence the second check.
    CheckLogFile();
    if (!m_pLogFile) return;
    WriteEncoded(text);
    // Flushed after every write so other readers of the shared file see each line at once.
    fflush(m_pLogFile);
}

void CDlgLogging::WriteEncoded(const CString& text) {
    std::string out;
    out.reserve(size_t(text.GetLength()) + 16);
    // UTF-16 little-endian: each unit goes low byte first, and a line feed is preceded by a
    // carriage-return unit.
    if (m_encoding == ENCODING_UTF16) {
        for (int i = 0; i < text.GetLength(); ++i) {
            wchar_t c = text[i];
            if (c == L'\n') out.append("\r\0", 2);
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
    } else if (m_encoding == ENCODING_UTF8) {
        // Line feeds become CR LF in the wide text, then the whole text is converted to UTF-8 in
        // one call.
        CString lines = text;
        lines.Replace(L"\n", L"\r\n");
        out = WideToCodePage(lines.GetString(), lines.GetLength(), CP_UTF8);
    } else {
        // 8-bit: U+0000-U+00FF as one byte, everything else as "?".
        for (int i = 0; i < text.GetLength(); ++i) {
            wchar_t c = text[i];
            if (c == L'\n') out += '\r';
            // Example: U+00E9 is written as the single byte 0xE9, while U+20AC becomes "?".
            out += c <= 0xFF ? char(c) : '?';
        }
    }
    fwrite(out.data(), 1, out.size(), m_pLogFile);
}

void CDlgLogging::AddLine(const CString& text, bool bTimestamp) {
    CString line = bTimestamp ? TimeStamp() + text : text;
    // The check happens before appending, so the view can exceed the limit by up to one line.
    if (m_pstrView->GetLength() > kMaxViewLength) m_pstrView->Empty();
    *m_pstrView += line;
    if (m_editLog.m_hWnd) {
        m_editLog.SetWindowText(*m_pstrView);
        // A very large line count scrolls the control to its last line.
        m_editLog.LineScroll(0xFFFFFF);
    }
    // Filed with the same stamp as shown; file-only lines come through OnLogLine instead.
    if (FileLoggingOn()) WriteToFile(line);
}

void CDlgLogging::AddDebugLine(const CString& text, bool bTimestamp) {
    // Dropped entirely, not even filed, while the Debug box is off.
    if (m_bDebug) AddLine(text, bTimestamp);
}

// The format gets exactly one int: format "%d%%" and 42 give "42%"; nothing is stamped or written
// to the file.
void CDlgLogging::AddViewText(const wchar_t* format, int value) {
    CString text;
    text.Format(format, value);
    if (m_pstrView->GetLength() > kMaxViewLength) m_pstrView->Empty();
    *m_pstrView += text;
    if (m_editLog.m_hWnd) {
        m_editLog.SetWindowText(*m_pstrView);
        m_editLog.LineScroll(0xFFFFFF);
    }
}

// Runs on the user-interface thread during the sender's SendMessage, so the LogLine's pointers
// stay valid throughout. The 8-bit texts are widened into the line here, and a null text counts as
// empty. Returns the kind it was given, and kinds other than debug and file-only are treated as
// normal lines.
LRESULT CDlgLogging::OnLogLine(WPARAM wParam, LPARAM lParam) {
    const LogLine* log = reinterpret_cast<const LogLine*>(wParam);
    if (!log) return lParam;
    CString line = CString(log->source ? log->source : "") + L", " + CString(log->text ? log->text : "") + L"\r\n";
    if (lParam == LOG_LINE_DEBUG) {
        if (m_bDebug) AddLine(line, true);
    } else if (lParam == LOG_LINE_FILE_ONLY) {
        // Filed with no stamp and regardless of FileLoggingOn.
        WriteToFile(line);
    } else {
        AddLine(line, true);
    }
    return lParam;
}

void CDlgLogging::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LOGGING_EDIT, m_editLog);
    DDX_Control(dx, IDC_LOGGING_DEBUG, m_buttonDebug);
    DDX_Control(dx, IDC_LOGGING_MAIL, m_buttonMail);
}

BOOL CDlgLogging::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The page's own tab (it is the one being activated while the page is created).
    CPropertySheet* sheet = GetSheet();
    CTabCtrl* tabs = sheet ? sheet->GetTabControl() : nullptr;
    if (tabs) {
        int index = sheet->GetPageIndex(this);
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(TranslatedText(TEXT_DIALOG_LOGGING_TITLE));
        tabs->SendMessage(TCM_SETITEMW, WPARAM(index >= 0 ? index : tabs->GetCurSel()), LPARAM(&item));
    }
    m_buttonMail.SetWindowText(TranslatedText(TEXT_DIALOG_LOGGING_E_MAIL));
    m_buttonDebug.SetWindowText(TranslatedText(TEXT_DIALOG_LOGGING_DEBUG));

    // The profile flag becomes the box's check state, and settings asking for debug logging force
    // it ticked; only the value 1 turns debug lines on.
    int debug = theApp.GetProfileInt(L"general", L"debug_logging", 0);
    if (theApp.m_pSettings && theApp.m_pSettings->m_bLogDebug) debug = 1;
    m_buttonDebug.SetCheck(debug);
    m_bDebug = debug == 1;

    // Lines logged before the dialog existed are copied in now.
    if (!m_pstrView->IsEmpty()) {
        m_editLog.SetWindowText(*m_pstrView);
        m_editLog.LineScroll(0xFFFFFF);
    }
    // The one-second timer carries out the redraw that OnSize only marks as pending.
    SetTimer(LOGGING_TIMER_ID, 1000);
    return TRUE;
}

void CDlgLogging::OnDebug() {
    m_bDebug = m_buttonDebug.GetCheck() == BST_CHECKED;
    // Saved at once, so the next start begins with the same choice.
    theApp.WriteProfileInt(L"general", L"debug_logging", m_bDebug ? 1 : 0);
}

void CDlgLogging::OnSendEmail() {
    // Does nothing unless the start-up installed a mail handler; the body is a fixed heading
    // followed by the whole shown text.
    if (m_pfnMailLog) m_pfnMailLog(L"Send Mail Button Kelvane\r\n\r\n" + *m_pstrView, SupportMailAddress());
}

void CDlgLogging::OnSize(UINT type, int cx, int cy) {
    CPropertyPage::OnSize(type, cx, cy);
    m_iPageWidth = cx;
    m_iPageHeight = cy;
    // The edit control's first position from the dialog layout is captured once, at the first size
    // event after the control exists, and kept as its fixed left and top.
    if (m_iEditLeft == -1 && m_editLog.m_hWnd) {
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof(wp);
        if (::GetWindowPlacement(m_editLog.m_hWnd, &wp)) {
            m_iEditLeft = wp.rcNormalPosition.left;
            m_iEditTop = wp.rcNormalPosition.top;
        }
    }
    if (m_editLog.m_hWnd && m_iEditLeft != -1) {
        // The main window's tab strip height: bottom of its first tab plus 10 pixels.
        int tabHeight = 0;
        CPropertySheet* sheet = GetSheet();
        CTabCtrl* tabs = sheet ? sheet->GetTabControl() : nullptr;
        RECT r;
        if (tabs && tabs->GetItemRect(0, &r)) tabHeight = r.bottom + 10;
        // Stretches the control to the page, less 5 pixels right and bottom and less the tab strip
        // height. With cx 600, cy 400, left 10, top 10 and tab bottom 20, the width is 585 and the
        // height 400 - 30 - 10 - 5 = 355. It is moved without repainting, and the timer repaints
        // later.
        m_editLog.MoveWindow(m_iEditLeft, m_iEditTop, cx - m_iEditLeft - 5, cy - tabHeight - m_iEditTop - 5, FALSE);
    }
    m_bRedrawPending = true;
}

void CDlgLogging::OnTimer(UINT_PTR id) {
    CPropertyPage::OnTimer(id);
    if (m_bRedrawPending) {
        Invalidate(TRUE);
        m_bRedrawPending = false;
    }
}

// Raises the application's m_bExitThreads flag when the page window goes away.
void CDlgLogging::OnDestroy() {
    theApp.m_bExitThreads = true;
    CPropertyPage::OnDestroy();
}

// Each word keeps its own typed prefix, and a key that does not continue the prefix empties it
// without starting a new one. For example, "KAK" empties the debug prefix, and the next K starts
// it afresh.
void CDlgLogging::TypedKey(wchar_t key) {
    struct Word {
        CString& typed;
        const wchar_t* word;
    } words[] = {{m_strTypedDebugWord, kDebugWord}, {m_strTypedFileWord, kFileWord}};
    for (auto& w : words) {
        w.typed += key;
        if (wcsncmp(w.typed, w.word, size_t(w.typed.GetLength())) != 0) w.typed.Empty();
    }
    if (m_strTypedDebugWord == kDebugWord) {
        m_strTypedDebugWord.Empty();
        // Typing the whole debug word toggles driver debug, which also turns file logging on
        // through FileLoggingOn.
        theApp.m_bDriverDebug = !theApp.m_bDriverDebug;
        ShowStartupMessage(theApp.m_bDriverDebug ? L"Driver debug enabled" : L"Driver debug disabled",
                           MB_ICONINFORMATION);
    }
    if (m_strTypedFileWord == kFileWord) {
        m_strTypedFileWord.Empty();
        if (theApp.m_pSettings) {
            // Only the value 1 counts as on here, so any other value, including 2, switches file
            // logging to 1; without settings the word is consumed and nothing changes.
            bool wasOn = theApp.m_pSettings->m_iLogFile == 1;
            theApp.m_pSettings->m_iLogFile = wasOn ? 0 : 1;
            ShowStartupMessage(wasOn ? L"Logging to file disabled" : L"Logging to file enabled", MB_ICONINFORMATION);
        }
    }
}

BOOL CDlgLogging::PreTranslateMessage(MSG* msg) {
    // Every key-down passing through the page feeds the low byte of its virtual-key code to the
    // typed-word check, then the message is handled as usual.
    if (msg->message == WM_KEYDOWN) TypedKey(wchar_t(LOBYTE(msg->wParam)));
    return CPropertyPage::PreTranslateMessage(msg);
}
