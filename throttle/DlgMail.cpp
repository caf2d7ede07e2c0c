/*
 * Keeps the mail settings in the application profile and sends mail by starting an outside
 * command-line mailer, then reading the log file it writes. The settings window runs PrepareCipher
 * before LoadSettings so that the stored password can be decrypted. OnOK writes the fields back,
 * and it stores the password only in a form that decrypts to the same text. SendMail checks the
 * recipient with ValidateFields, builds the command line, starts the mailer without a window,
 * waits for its log and reports the outcome in a message box. QueueMail delays a rule mail through
 * the timer, and MailLog sends through the one dialog that the application holds.
 */
#include "throttle/DlgMail.h"

#include "core/AppFiles.h"
#include "core/DlgLogging.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/Neighbours.h"
#include "throttle/ProcessTable.h"
#include "throttle/UserNotice.h"
#include "throttle/resource_rules.h"

#include <vector>

// Every message box shown here goes through this pointer, which starts out pointing at
// AfxMessageBox.
int (*g_pfnThrottleMessageBox)(const wchar_t* text, UINT type) = &AfxMessageBox;

namespace {

// The profile section that holds every mail setting read or written in this file.
const wchar_t kSection[] = L"mail";
// The key text of the stored password's cipher: a setting (mail/passwordkey), whose
// default is the key that stored values were made with.
const wchar_t kPasswordKeyText[] = L"QKR382TZX44#pomdaz";
// The program's own support takes no user's mail: the maker's domain and that of the
// support address the Logging page mails to.
const wchar_t kMakerDomain[] = L"zandrel.com";
// SendMail counts a send as successful only when the mailer's log contains this line.
const wchar_t kSuccessLine[] = L"Email was sent successfully!";
// CommandLine passes at most this many characters of the message.
const int kMessageLimit = 30000;
// Room for 256 cipher bytes plus a terminating zero. EncryptPassword accepts at most 248 plain
// bytes, so up to 8 bytes of block padding still fit.
const int kCipherBuffer = 257;

CString Text(int position) { return CString(TranslatedText(position)); }

void Log(const CString& text) { ThrottleLog(text, true); }

}  // namespace

BEGIN_MESSAGE_MAP(CDlgMail, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_MAIL_TEST, &CDlgMail::OnTestMail)
END_MESSAGE_MAP()

CDlgMail::CDlgMail() : CDialog(IDD) {}

CDlgMail::~CDlgMail() {
    // Each handle is still zero when PrepareCipher stopped before creating it, so only the objects
    // that were made get released.
    if (m_hKey) CryptDestroyKey(m_hKey);
    if (m_hHash) CryptDestroyHash(m_hHash);
    if (m_hProv) CryptReleaseContext(m_hProv, 0);
}

// Example: the value a\"b holds a quote, so it becomes "a\\\"b". A trailing backslash, as in
// C:\dir\, becomes "C:\dir\\" so that it does not escape the closing quote.
CString QuoteArgument(const CString& value, bool always) {
    const std::wstring& s = value.str();
    // An empty value is always quoted, so it still forms an argument ("") on the command line.
    if (!always && !s.empty() && s.find_first_of(L" \t\"") == std::wstring::npos) return value;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : s) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of n backslashes before a quote becomes 2n+1. The first 2n read back as n literal
        // backslashes, and the last one escapes the quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return CString(out);
}

// m_bCryptReady stays 0 unless every step succeeds. In that case EncryptPassword refuses, and
// DecryptPassword returns the stored text unchanged.
void CDlgMail::PrepareCipher() {
    m_bCryptReady = 0;
    // Uses the default key container of the full RSA provider. A failure other than a missing
    // keyset ends the preparation.
    if (!CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, 0)) {
        // A profile that never used CryptoAPI has no key container yet.
        if (GetLastError() != DWORD(NTE_BAD_KEYSET) ||
            !CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)) {
            // Reset to zero so that the destructor does not release a context that was never
            // acquired.
            m_hProv = 0;
            return;
        }
    }
    // The RC2 key is derived from an MD5 hash of the 8-bit form of the key text, so the same
    // setting always yields the same key.
    if (!CryptCreateHash(m_hProv, CALG_MD5, 0, 0, &m_hHash)) return;
    const CStringA key(theApp.GetProfileString(kSection, L"passwordkey", kPasswordKeyText));
    if (!CryptHashData(m_hHash, reinterpret_cast<const BYTE*>(key.GetString()), DWORD(key.GetLength()), 0)) return;
    if (!CryptDeriveKey(m_hProv, CALG_RC2, m_hHash, 0, &m_hKey)) return;
    m_bCryptReady = 1;
}

CString CDlgMail::DecryptPassword(const CString& stored) {
    // The stored form is handled as 8-bit bytes; at most 256 of them are copied into a zero-filled
    // buffer.
    CStringA bytes(stored);
    std::vector<BYTE> buffer(kCipherBuffer, 0);
    const int n = std::min(bytes.GetLength(), kCipherBuffer - 1);
    memcpy(buffer.data(), bytes.GetString(), size_t(n));
    // With no cipher or an empty stored value, the copied bytes come back unchanged, so an empty
    // setting gives an empty password.
    if (m_bCryptReady && n > 0) {
        DWORD length = DWORD(n);
        // The final decrypt strips the block padding and sets length to the plain size. The zero
        // written there ends the text.
        if (CryptDecrypt(m_hKey, 0, TRUE, 0, buffer.data(), &length)) buffer[std::min<DWORD>(length, kCipherBuffer - 1)] = 0;
        else {
            // A failed decrypt may have changed the buffer, so the stored bytes are copied in
            // again and returned as they were.
            buffer.assign(kCipherBuffer, 0);
            memcpy(buffer.data(), bytes.GetString(), size_t(n));
        }
    }
    // The text ends at the first zero byte of the buffer.
    return CString(reinterpret_cast<const char*>(buffer.data()));
}

bool CDlgMail::EncryptPassword(const CString& password, CString& stored) {
    if (!m_bCryptReady) return false;
    CStringA plain(password);
    // The stored value must come back as this password: no text that the code page
    // cannot hold, and room for the cipher's padding.
    if (CString(plain) != password || plain.GetLength() > kCipherBuffer - 1 - 8) return false;
    std::vector<BYTE> buffer(kCipherBuffer, 0);
    memcpy(buffer.data(), plain.GetString(), size_t(plain.GetLength()));
    // Encryption runs in place: length goes in as the plain size and comes out padded up to a
    // whole block, within the 256-byte limit passed to CryptEncrypt.
    DWORD length = DWORD(plain.GetLength());
    if (!CryptEncrypt(m_hKey, 0, TRUE, 0, buffer.data(), &length, kCipherBuffer - 1)) return false;
    buffer[std::min<DWORD>(length, kCipherBuffer - 1)] = 0;
    stored = CString(reinterpret_cast<const char*>(buffer.data()));
    // Cipher bytes up to the first zero, as 8-bit text: only a value that decrypts to
    // the same password may be stored.
    return DecryptPassword(stored) == password;
}

void CDlgMail::LoadSettings() {
    // The defaults are TLS on ("Y"), port 25 and an empty server. The password is decrypted, so
    // the cipher must already be prepared.
    m_bSetup = theApp.GetProfileInt(kSection, L"setup", 0) != 0;
    m_strServer = theApp.GetProfileString(kSection, L"server", L"");
    m_strTls = theApp.GetProfileString(kSection, L"tls", L"Y");
    m_strPort = theApp.GetProfileString(kSection, L"port", L"25");
    m_strUser = theApp.GetProfileString(kSection, L"username", L"");
    m_strMailTo = theApp.GetProfileString(kSection, L"mailto", L"");
    m_strMailFrom = theApp.GetProfileString(kSection, L"mailfrom", L"");
    m_strSubject = theApp.GetProfileString(kSection, L"subject", L"Kelvane");
    m_strPassword = DecryptPassword(theApp.GetProfileString(kSection, L"passwrd", L""));
}

BOOL CDlgMail::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(TranslatedText(TEXT_DIALOG_EMAIL_TITLE));
    const struct {
        int id;
        int text;
    } labels[] = {{IDC_MAIL_SERVER_LABEL, TEXT_DIALOG_EMAIL_SMTP},   {IDC_MAIL_PORT_LABEL, TEXT_DIALOG_EMAIL_PORT},
                  {IDC_MAIL_USER_LABEL, TEXT_DIALOG_EMAIL_USER},     {IDC_MAIL_PASSWORD_LABEL, TEXT_DIALOG_EMAIL_PASSWORD},
                  {IDC_MAIL_TO_LABEL, TEXT_DIALOG_EMAIL_SEND},       {IDC_MAIL_FROM_LABEL, TEXT_DIALOG_EMAIL_FROM},
                  {IDC_MAIL_SUBJECT_LABEL, TEXT_DIALOG_EMAIL_SUBJECT}, {IDC_MAIL_TLS, TEXT_DIALOG_EMAIL_TLS},
                  {IDC_MAIL_TEST, TEXT_DIALOG_EMAIL_SEND_TEST_MAIL}, {IDOK, TEXT_BUTTONS_OK}};
    // A label keeps the text from the template when its translation is empty.
    for (const auto& l : labels)
        if (*TranslatedText(l.text)) SetDlgItemText(l.id, TranslatedText(l.text));
    // The cipher must be ready before LoadSettings, because LoadSettings decrypts the stored
    // password.
    PrepareCipher();
    LoadSettings();
    UpdateData(FALSE);
    return TRUE;
}

void CDlgMail::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_MAIL_SERVER, m_strServer);
    DDX_Text(dx, IDC_MAIL_PORT, m_strPort);
    DDX_Text(dx, IDC_MAIL_USER, m_strUser);
    DDX_Text(dx, IDC_MAIL_PASSWORD, m_strPassword);
    DDX_Text(dx, IDC_MAIL_TO, m_strMailTo);
    DDX_Text(dx, IDC_MAIL_FROM, m_strMailFrom);
    DDX_Text(dx, IDC_MAIL_SUBJECT, m_strSubject);
    // The profile keeps TLS as "Y" or "N", while the checkbox exchanges an int. Any value other
    // than "Y" shows as unchecked, and saving writes back only "Y" or "N".
    int tls = m_strTls == L"Y" ? 1 : 0;
    DDX_Check(dx, IDC_MAIL_TLS, tls);
    if (dx->m_bSaveAndValidate) m_strTls = tls == 1 ? L"Y" : L"N";
}

bool CDlgMail::ValidateFields() {
    // The controls are read only while the window exists, so this method also works on a dialog
    // that was never shown.
    if (m_hWnd) UpdateData(TRUE);
    m_strMailTo.MakeLower();
    CString support = SupportMailAddress();
    support.MakeLower();
    const int sign = support.Find(L'@');
    // When the support address has no '@', the second entry stays empty and the loop skips it.
    const CString refused[] = {kMakerDomain, sign >= 0 ? support.Mid(sign + 1) : CString()};
    for (const CString& domain : refused) {
        if (domain.IsEmpty()) continue;
        // The match is a plain substring search on the lower-cased recipient. A domain found after
        // the first character replaces the recipient with the translated refusal text.
        const int at = m_strMailTo.Find(domain);
        if (at > 0) {
            m_strMailTo = Text(TEXT_MAIL_ZANDREL);
            if (m_hWnd) SetDlgItemText(IDC_MAIL_TO, m_strMailTo);
            return false;
        }
    }
    return true;
}

void CDlgMail::OnOK() {
    // Marks the settings as saved. From now on MailLog sends mail instead of opening this window.
    m_bSetup = 1;
    theApp.WriteProfileInt(kSection, L"setup", 1);
    // The result is ignored here: a refused recipient is saved as the refusal text that
    // ValidateFields put in its place.
    ValidateFields();
    theApp.WriteProfileString(kSection, L"server", m_strServer);
    theApp.WriteProfileString(kSection, L"tls", m_strTls);
    theApp.WriteProfileString(kSection, L"port", m_strPort);
    theApp.WriteProfileString(kSection, L"username", m_strUser);
    CString stored;
    // Without a cipher, the stored password stays untouched.
    if (m_bCryptReady) {
        if (EncryptPassword(m_strPassword, stored)) {
            theApp.WriteProfileString(kSection, L"passwrd", stored);
        } else {
            // Never store a value that reads back as another password.
            ThrottleMessageBox(L"This password cannot be stored so that it reads back the same. The stored "
                               L"password is unchanged; please choose another one.",
                               MB_OK | MB_ICONWARNING);
            // Reloads the password that is actually stored, so the field shows what will be used.
            m_strPassword = DecryptPassword(theApp.GetProfileString(kSection, L"passwrd", L""));
            if (m_hWnd) SetDlgItemText(IDC_MAIL_PASSWORD, m_strPassword);
        }
    }
    theApp.WriteProfileString(kSection, L"mailto", m_strMailTo);
    theApp.WriteProfileString(kSection, L"mailfrom", m_strMailFrom);
    theApp.WriteProfileString(kSection, L"subject", m_strSubject);
    if (m_hWnd) ShowWindow(SW_HIDE);
    EndDialog(IDOK);
}

void CDlgMail::QueueMail(const CString& message) {
    // Only the newest message waits. Calling SetTimer again with the same ID restarts the
    // half-second wait. Without a window, no timer is set and the message just stays pending.
    m_strPending = message;
    if (m_hWnd) SetTimer(kTimerId, 500);
}

void CDlgMail::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    // The timer is killed first, so each QueueMail sends at most once.
    KillTimer(kTimerId);
    ValidateFields();
    if (!m_strPending.IsEmpty()) SendMail(m_strPending, m_strMailTo, false);
    // The pending message is cleared even when sending failed or was refused.
    m_strPending.Empty();
}

void CDlgMail::OnTestMail() {
    ValidateFields();
    SendMail(Text(TEXT_MAIL_TEST), m_strMailTo, false);
}

CString CDlgMail::LogPath() { return GetUserDataFolder(L"") + L"\\maillog.txt"; }

void CDlgMail::MailLog(const CString& body, const CString& recipient) {
    CDlgMail* mail = theApp.m_pDlgMail;
    if (!mail) return;
    // Before the settings were ever saved, this only brings the settings window forward and sends
    // nothing.
    if (!mail->m_bSetup) {
        if (mail->m_hWnd) {
            mail->ShowWindow(SW_SHOW);
            ::BringWindowToTop(mail->m_hWnd);
        }
        return;
    }
    // force is true, so the recipient check cannot stop this send. ValidateFields still runs and
    // may rewrite m_strMailTo, but the recipient is passed in separately.
    mail->SendMail(body, recipient, true);
}

CString CDlgMail::CommandLine(const CString& message, const CString& recipient, const CString& logPath,
                              bool masked) const {
    CString cmd = L"sendemail.exe";
    // Example: server mail with port 587 gives -s mail:587. The log path and the message are
    // always quoted, and the other values only when they need it.
    cmd += L" -vv -q -f " + QuoteArgument(m_strMailFrom);
    cmd += L" -t " + QuoteArgument(recipient);
    cmd += L" -u " + QuoteArgument(m_strSubject);
    cmd += L" -s " + QuoteArgument(m_strServer + L":" + m_strPort);
    cmd += L" -xu " + QuoteArgument(m_strUser);
    // The masked form is built only for the log line in SendMail.
    cmd += L" -xp " + (masked ? CString(L"********") : QuoteArgument(m_strPassword));
    cmd += L" -l " + QuoteArgument(logPath, true);
    cmd += L" -o timeout=20";
    cmd += L" -m " + QuoteArgument(message.Left(kMessageLimit), true);
    return cmd;
}

bool CDlgMail::WaitForLog(const CString& path, std::string& log) {
    // With the defaults, the wait is 4 s before the first try and 1 s between the up to 120 tries,
    // so at most about two minutes.
    Sleep(m_dwFirstWaitMs);
    for (int tries = 0; tries < m_iLogTries; ++tries) {
        // The share mode is 0, so the open fails while the mailer still holds the file open.
        HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char block[255];
            DWORD got = 0;
            while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) log.append(block, got);
            CloseHandle(file);
            return true;
        }
        Sleep(m_dwRetryWaitMs);
    }
    return false;
}

bool CDlgMail::SendMail(const CString& message, const CString& recipient, bool force) {
    if (!ValidateFields() && !force) return false;
    const CString logPath = LogPath();
    // Deletes the previous log, so a success line left from an earlier send cannot be read.
    DeleteFileW(logPath);
    CString cmd = CommandLine(message, recipient, logPath, false);
    if (theApp.m_pSettings && theApp.m_pSettings->m_iLogEmail)
        Log(L"Email: " + CommandLine(message, recipient, logPath, true) + L"\r\n");

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string log;
    bool haveLog = false;
    // CreateProcessW may write into its command-line buffer, so it gets the string's own writable
    // buffer.
    if (CreateProcessW(nullptr, cmd.GetBuffer(cmd.GetLength() + 1), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &si, &pi)) {
        // Both handles are closed at once: completion is judged by the log file, not by the
        // process.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        haveLog = WaitForLog(logPath, log);
    }
    if (!haveLog) {
        // Terminates every running process with the mailer's name, not only the one started here.
        KillProcessesByName(L"sendemail.exe");
        ThrottleMessageBox(TranslatedText(TEXT_MAIL_FAILED_START), MB_OK);
        return false;
    }
    // The log is read as 8-bit text.
    const CString text(log.c_str());
    if (text.Find(kSuccessLine) > 0) {
        ThrottleMessageBox(TranslatedText(TEXT_MAIL_SEND), MB_OK | MB_ICONINFORMATION);
        Log(Text(TEXT_MAIL_SEND) + L"\r\n");
        return true;
    }
    // On failure, the user is asked whether to see the log, and the log text is shown on Yes.
    const CString question = Text(TEXT_MAIL_FAILED_START) + L"\r\n" + logPath + L"\r\n" + Text(TEXT_MAIL_FAILED_LOG);
    if (ThrottleMessageBox(question, MB_YESNO) == IDYES) ThrottleMessageBox(text, MB_OK);
    return false;
}

bool KillProcessesByName(const wchar_t* name) {
    // The executable name is lower-cased before comparing, so only a lower-case name can match.
    // The result is whatever WalkProcessSnapshot returns, and processes that cannot be opened are
    // skipped.
    return WalkProcessSnapshot([name](DWORD pid, DWORD, const wchar_t* exe) {
        CString lower(exe);
        lower.MakeLower();
        if (lower != name) return;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
            TerminateProcess(p, 0);
            CloseHandle(p);
        }
    });
}
