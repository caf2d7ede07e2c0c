// The mail settings window (dialog 144) and the program's only way to send mail,
// through the outside command-line mailer sendemail.exe and the log it writes.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <wincrypt.h>

#include <string>

class CDlgMail : public CDialog {
public:
    enum { IDD = 144 };
    static const UINT_PTR kTimerId = 10;

    CDlgMail();
    ~CDlgMail() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

    // A rule mail, sent half a second later; a newer one replaces it.
    void QueueMail(const CString& message);
    // Sends one mail and reports the outcome to the user; true when the mailer's log
    // reports success. force skips the recipient check's refusal.
    bool SendMail(const CString& message, const CString& recipient, bool force);
    // Copies the edits into the fields; false when the recipient is refused.
    bool ValidateFields();

    // The mailer's command line; with masked, the password shows as asterisks.
    CString CommandLine(const CString& message, const CString& recipient, const CString& logPath, bool masked) const;
    // The stored form of a password, or false when it would not read back the same.
    bool EncryptPassword(const CString& password, CString& stored);
    // The password from its stored form; a form that does not decrypt stays as it is.
    CString DecryptPassword(const CString& stored);
    // "maillog.txt" in the program's folder of the user's application data.
    static CString LogPath();
    // The Logging page's mail button: the log to the recipient, without the recipient
    // check; the settings window instead while the settings were never saved.
    static void MailLog(const CString& body, const CString& recipient);

    BYTE m_bSetup = 0;
    CString m_strServer;
    CString m_strTls;
    CString m_strPort;
    CString m_strUser;
    CString m_strPassword;
    CString m_strMailTo;
    CString m_strMailFrom;
    CString m_strSubject;
    CString m_strPending;
    int m_bCryptReady = 0;
    HCRYPTPROV m_hProv = 0;
    HCRYPTHASH m_hHash = 0;
    HCRYPTKEY m_hKey = 0;

    // The waits for the mailer: before the first look at its log, and between looks.
    DWORD m_dwFirstWaitMs = 4000;
    DWORD m_dwRetryWaitMs = 1000;
    int m_iLogTries = 120;

protected:
    void OnTimer(UINT_PTR id);
    void OnTestMail();
    DECLARE_MESSAGE_MAP()

private:
    void PrepareCipher();
    void LoadSettings();
    // Reads the mailer's log once it can be opened without sharing; false when it
    // never could be.
    bool WaitForLog(const CString& path, std::string& log);
};

// Terminates every process whose lower-cased executable name equals name.
bool KillProcessesByName(const wchar_t* name);

// One argument of a command line by the platform's rules: quoted when it holds a
// blank or a quote (or always), inner quotes and the backslashes before them escaped.
CString QuoteArgument(const CString& value, bool always = false);
