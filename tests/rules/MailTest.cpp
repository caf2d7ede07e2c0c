// The mail sender end to end: the stand-in sendemail.exe delivers to Debian's aiosmtpd
// on loopback; the command line keeps every value one argument; the password is
// stored encrypted, survives a new window object and never reaches a log.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Translation.h"
#include "core/resource_core.h"
#include "framework/PropertySheet.h"
#include "core/ZandrelCpuApp.h"
#include "core/Xml.h"
#include "framework/App.h"
#include "tests/common/TestSupport.h"
#include "tests/rules/RulesSupport.h"
#include "throttle/DlgMail.h"
#include "throttle/Neighbours.h"

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring FromEnv(const wchar_t* name) {
    wchar_t buf[MAX_PATH] = {};
    return GetEnvironmentVariableW(name, buf, MAX_PATH) ? buf : L"";
}

std::vector<std::wstring> Arguments(const CString& commandLine) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &n);
    std::vector<std::wstring> out(argv, argv + n);
    LocalFree(argv);
    return out;
}

std::wstring After(const std::vector<std::wstring>& args, const wchar_t* option) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return L"<missing>";
}

std::vector<std::wstring>& LogLines() {
    static std::vector<std::wstring> lines;
    return lines;
}
void RecordLog(const CString& text, bool) { LogLines().push_back(text.GetString()); }

// aiosmtpd on a free loopback port, in a folder of its own under the Unix /tmp.
class SmtpSink {
public:
    explicit SmtpSink(const std::wstring& rejected = L"") {
        static int n = 0;
        m_unix = "/tmp/kvmail" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(++n);
        m_dir = L"Z:" + std::wstring(m_unix.begin(), m_unix.end());
        for (auto& c : m_dir)
            if (c == L'/') c = L'\\';
        CreateDirectoryW(m_dir.c_str(), nullptr);
        const std::wstring script = FromEnv(L"KV_SOURCE_DIR") + L"/tests/rules/smtp_sink.py";
        // It outlives any test that uses it; the stop file ends it sooner.
        std::wstring cmd = L"Z:\\usr\\bin\\python3 \"" + script + L"\" " + Unix(L"port") + L" " +
                           std::wstring(m_unix.begin(), m_unix.end()) + L" " + Unix(L"stop") + L" " +
                           std::to_wstring(kvtest::kHelperSeconds);
        if (!rejected.empty()) cmd += L" " + rejected;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            m_fault = "/usr/bin/python3 did not start (error " + std::to_string(GetLastError()) + ")";
            return;
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        kvtest::WaitFor([&] { return (m_port = atoi(kvtest::ReadFileBytes(File(L"port")).c_str())) != 0; });
        if (!m_port)
            m_fault = "tests/rules/smtp_sink.py wrote no port within " + std::to_string(kvtest::kWaitMs / 1000) + " s";
    }
    // Python 3 and aiosmtpd are part of every test machine (scripts/install-deps.sh): a
    // sink that does not start is a fault of the test bed, not a reason to pass.
    testing::AssertionResult Started() const {
        if (m_port) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no SMTP sink on loopback: " << m_fault;
    }
    ~SmtpSink() {
        kvtest::WriteFileBytes(File(L"stop"), "stop");
        // The server removes its port file as it ends; the folder goes after it.
        kvtest::WaitFor([&] { return !kvtest::FileExists(File(L"port")); });
        kvtest::RemoveTree(m_dir);
    }
    int port() const { return m_port; }
    std::wstring File(const std::wstring& name) const { return m_dir + L"\\" + name; }
    // The n-th mail's record (JSON), waiting for it. Every send of the program returns
    // only after the mailer has ended, so a mail that is not there then never comes.
    std::string Mail(int n) const {
        const std::wstring path = File(L"mail_" + std::to_wstring(n) + L".json");
        kvtest::WaitFor([&] { return kvtest::FileExists(path); });
        return kvtest::ReadFileBytes(path);
    }
    bool NoMail(int n) const { return !kvtest::FileExists(File(L"mail_" + std::to_wstring(n) + L".json")); }

private:
    std::wstring Unix(const wchar_t* name) const {
        return std::wstring(m_unix.begin(), m_unix.end()) + L"/" + name;
    }
    std::string m_unix;
    std::wstring m_dir;
    int m_port = 0;
    std::string m_fault;
};

class Mail : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        LogLines().clear();
        savedLog = g_pfnThrottleLog;
        g_pfnThrottleLog = &RecordLog;
        settings = std::make_unique<CXml>();
        settings->m_iLogEmail = 1;
        theApp.m_pSettings = settings.get();
    }
    void TearDown() override {
        dlg.reset();
        theApp.m_pSettings = nullptr;
        g_pfnThrottleLog = savedLog;
        kvtest::RemoveTestProfile();
    }
    void Open() {
        dlg = std::make_unique<CDlgMail>();
        ASSERT_TRUE(dlg->Create(CDlgMail::IDD, nullptr));
        // Looks at the mailer's log often, but within the program's own bound: the mailer
        // is a process of its own, which a busy machine starts slowly.
        const DWORD bound = dlg->m_dwFirstWaitMs + DWORD(dlg->m_iLogTries) * dlg->m_dwRetryWaitMs;
        dlg->m_dwFirstWaitMs = 0;
        dlg->m_dwRetryWaitMs = 200;
        dlg->m_iLogTries = int(bound / dlg->m_dwRetryWaitMs);
    }
    void Fill(int port) {
        dlg->SetDlgItemText(1051, L"127.0.0.1");
        dlg->SetDlgItemText(1054, std::to_wstring(port).c_str());
        dlg->SetDlgItemText(1058, L"alice");
        dlg->SetDlgItemText(1062, kPassword);
        dlg->SetDlgItemText(1064, L"Me@Example.Test");
        dlg->SetDlgItemText(1066, L"kelvane@example.test");
        dlg->SetDlgItemText(1069, L"Hot \"core\" alert");
    }
    std::wstring ProgramLog() const {
        std::wstring all;
        for (const auto& l : LogLines()) all += l;
        return all;
    }

    static constexpr const wchar_t* kPassword = L"s3cr\"t pa55";
    rulestest::Texts texts;
    rulestest::Boxes boxes;
    std::unique_ptr<CXml> settings;
    std::unique_ptr<CDlgMail> dlg;
    void (*savedLog)(const CString&, bool) = nullptr;
};

}  // namespace

TEST_F(Mail, CommandLineKeepsEveryValueOneArgument) {
    Open();
    dlg->m_strMailFrom = L"Kelvane Rig <rig@example.test>";
    dlg->m_strSubject = L"say \"hi\" \\\\server\\share\\";
    dlg->m_strServer = L"mail.example.test";
    dlg->m_strPort = L"2525";
    dlg->m_strUser = L"";
    dlg->m_strPassword = L"p w\\\"x";
    std::wstring longMessage(40000, L'm');
    longMessage.replace(0, 12, L"a \"quoted\" \\");
    const CString cmd = dlg->CommandLine(longMessage.c_str(), L"me@example.test", L"C:\\my logs\\maillog.txt", false);
    const auto args = Arguments(cmd);
    ASSERT_GE(args.size(), 21u);
    EXPECT_EQ(args[0], L"sendemail.exe");
    EXPECT_EQ(args[1], L"-vv");
    EXPECT_EQ(args[2], L"-q");
    EXPECT_EQ(After(args, L"-f"), L"Kelvane Rig <rig@example.test>");
    EXPECT_EQ(After(args, L"-t"), L"me@example.test");
    EXPECT_EQ(After(args, L"-u"), L"say \"hi\" \\\\server\\share\\");
    EXPECT_EQ(After(args, L"-s"), L"mail.example.test:2525");
    EXPECT_EQ(After(args, L"-xu"), L"");
    EXPECT_EQ(After(args, L"-xp"), L"p w\\\"x");
    EXPECT_EQ(After(args, L"-l"), L"C:\\my logs\\maillog.txt");
    EXPECT_EQ(After(args, L"-o"), L"timeout=20");
    EXPECT_EQ(After(args, L"-m"), longMessage.substr(0, 30000));
    EXPECT_EQ(args.size(), 21u);

    const CString masked = dlg->CommandLine(L"x", L"me@example.test", L"C:\\l.txt", true);
    EXPECT_EQ(masked.Find(L"p w"), -1);
    EXPECT_EQ(After(Arguments(masked), L"-xp"), L"********");
}

TEST_F(Mail, TestMailArrivesAndThePasswordReachesNoLog) {
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    Open();
    Fill(sink.port());
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);  // Send test mail
    const std::string mail = sink.Mail(0);
    ASSERT_FALSE(mail.empty());
    EXPECT_NE(mail.find("\"from\": \"kelvane@example.test\""), std::string::npos) << mail;
    EXPECT_NE(mail.find("\"to\": [\"me@example.test\"]"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: Hot \\\"core\\\" alert"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Test mail from Kelvane"), std::string::npos) << mail;
    EXPECT_EQ(dlg->m_strMailTo, L"me@example.test");
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back(), L"The mail was sent.");

    const std::wstring log = ProgramLog();
    EXPECT_NE(log.find(L"Email: sendemail.exe -vv -q -f kelvane@example.test"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L" -xp ******** "), std::wstring::npos) << log;
    EXPECT_EQ(log.find(L"pa55"), std::wstring::npos) << log;
    const std::string mailerLog = kvtest::ReadFileBytes(CDlgMail::LogPath().GetString());
    EXPECT_NE(mailerLog.find("Email was sent successfully!"), std::string::npos) << mailerLog;
    EXPECT_EQ(mailerLog.find("pa55"), std::string::npos) << mailerLog;
}

TEST_F(Mail, QueuedRuleMailsWithinHalfASecondGiveOneMailWithTheLaterText) {
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    Open();
    Fill(sink.port());
    dlg->QueueMail(L"Kelvane\r\n\r\nfirst rule\r\n");
    dlg->QueueMail(L"Kelvane\r\n\r\nif cpu temperature > 70 email\r\n\r\n.CPU0: 71.0 \u00B0C\r\n");
    dlg->KillTimer(CDlgMail::kTimerId);
    dlg->SendMessage(WM_TIMER, CDlgMail::kTimerId, 0);
    const std::string mail = sink.Mail(0);
    ASSERT_FALSE(mail.empty());
    EXPECT_NE(mail.find("if cpu temperature > 70 email"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\\r\\n.CPU0: 71.0 \\u00b0C"), std::string::npos) << mail;  // dot and degree intact
    EXPECT_EQ(mail.find("first rule"), std::string::npos);
    EXPECT_TRUE(dlg->m_strPending.IsEmpty());
    EXPECT_TRUE(sink.NoMail(1));
}

TEST_F(Mail, AOneCharacterMessageArrives) {
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    Open();
    Fill(sink.port());
    EXPECT_TRUE(dlg->SendMail(L"x", L"me@example.test", false));
    const std::string mail = sink.Mail(0);
    ASSERT_FALSE(mail.empty());
    EXPECT_NE(mail.find("\\r\\n\\r\\nx"), std::string::npos) << mail;  // the body after the headers
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], L"The mail was sent.");
}

TEST_F(Mail, AFailedDeliveryAsksAndShowsTheMailersLog) {
    SmtpSink sink(L"nobody@example.test");
    ASSERT_TRUE(sink.Started());
    Open();
    Fill(sink.port());
    dlg->SetDlgItemText(1064, L"nobody@example.test");
    boxes.Answers() = {IDYES};
    EXPECT_FALSE(dlg->SendMail(L"hello", L"nobody@example.test", false));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].find(L"The mail could not be sent.\r\n"), 0u);
    EXPECT_NE(boxes.Shown()[0].find(L"maillog.txt\r\nShow the log?"), std::wstring::npos);
    EXPECT_NE(boxes.Shown()[1].find(L"550"), std::wstring::npos) << boxes.Shown()[1];

    // No means no further box.
    boxes.Shown().clear();
    boxes.Answers() = {IDNO};
    EXPECT_FALSE(dlg->SendMail(L"hello", L"nobody@example.test", false));
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(sink.NoMail(0));
}

TEST_F(Mail, RefusedRecipientSendsNothingUnlessForced) {
    Open();
    // The maker's domain and, once it is set, the domain of the support address.
    theApp.WriteProfileString(L"general", L"support_address", L"help@Desk.Example.Test");
    for (const wchar_t* to : {L"Help@Zandrel.Com", L"me@desk.example.test"}) {
        dlg->SetDlgItemText(1064, to);
        EXPECT_FALSE(dlg->ValidateFields()) << CStringA(to).GetString();
        EXPECT_EQ(dlg->m_strMailTo, L"Enter your own mail address");
        EXPECT_EQ(dlg->GetDlgItemText(1064), L"Enter your own mail address");
    }
    dlg->SetDlgItemText(1064, L"help@zandrel.com");
    EXPECT_FALSE(dlg->SendMail(L"x", L"help@zandrel.com", false));
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(LogLines().empty());  // the mailer was never started
}

TEST_F(Mail, PasswordIsStoredEncryptedAndSurvivesARestart) {
    // A profile whose key container is gone gets a new one.
    HCRYPTPROV prov = 0;
    CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    Open();
    ASSERT_EQ(dlg->m_bCryptReady, 1);
    dlg->SetDlgItemText(1062, kPassword);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(theApp.GetProfileInt(L"mail", L"setup", 0), 1);
    const CString stored = theApp.GetProfileString(L"mail", L"passwrd", L"");
    EXPECT_FALSE(stored.IsEmpty());
    EXPECT_EQ(stored.Find(L"pa55"), -1);

    dlg.reset();
    Open();
    EXPECT_EQ(dlg->m_strPassword, kPassword);
    EXPECT_EQ(dlg->GetDlgItemText(1062), kPassword);
    EXPECT_EQ(dlg->m_bSetup, 1);

    // The cipher's key is a setting: another key gives another stored form.
    // (A key under which this password's cipher holds a zero byte cannot store it;
    // the first of a few keys that can is taken.)
    CString other;
    bool storable = false;
    for (int k = 0; k < 10 && !storable; ++k) {
        theApp.WriteProfileString(L"mail", L"passwordkey", (L"another key " + std::to_wstring(k)).c_str());
        dlg.reset();
        Open();
        EXPECT_NE(dlg->m_strPassword, kPassword);
        storable = dlg->EncryptPassword(kPassword, other);
    }
    ASSERT_TRUE(storable);
    EXPECT_NE(other, stored);
    EXPECT_EQ(dlg->DecryptPassword(other), kPassword);
}

TEST_F(Mail, APasswordThatWouldNotReadBackKeepsTheOldOne) {
    Open();
    dlg->SetDlgItemText(1062, kPassword);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const CString stored = theApp.GetProfileString(L"mail", L"passwrd", L"");
    ASSERT_TRUE(boxes.Shown().empty());

    // Text the 8-bit code page cannot hold.
    dlg->SetDlgItemText(1062, L"\u4e2d\u6587\u5bc6\u7801");
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(theApp.GetProfileString(L"mail", L"passwrd", L""), stored);
    EXPECT_EQ(dlg->m_strPassword, kPassword);

    // Whatever is stored reads back as the password it came from; some candidates
    // give cipher bytes with a zero inside, and those are refused.
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        const CString candidate = CString(L"pw") + std::to_wstring(i).c_str();
        CString form;
        if (dlg->EncryptPassword(candidate, form)) EXPECT_EQ(dlg->DecryptPassword(form), candidate) << i;
        else ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 100);
    CString form;
    EXPECT_FALSE(dlg->EncryptPassword(CString(L'x', 300), form));  // too long for the buffer
}

TEST_F(Mail, LoggingPageButtonShowsTheSettingsFirstThenMailsTheLog) {
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    Open();
    Fill(sink.port());
    theApp.m_pDlgMail = dlg.get();
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    {
        CDlgLogging logging;
        logging.m_pfnMailLog = &CDlgMail::MailLog;  // as the start-up's main window sets it
        CPropertySheet sheet(L"Kelvane");
        sheet.AddPage(&logging);
        ASSERT_TRUE(sheet.Create());
        logging.AddLine(L"a line of the log\r\n", false);
        // A click on the button itself, which tells its page.
        auto click = [&] { logging.m_buttonMail.SendMessage(BM_CLICK, 0, 0); };

        click();  // never saved: the settings window comes up instead
        EXPECT_TRUE(dlg->IsWindowVisible());
        EXPECT_TRUE(sink.NoMail(0));

        dlg->ShowWindow(SW_HIDE);
        dlg->m_bSetup = 1;
        click();
        const std::string mail = sink.Mail(0);
        ASSERT_FALSE(mail.empty());
        EXPECT_NE(mail.find("Send Mail Button Kelvane"), std::string::npos) << mail;
        EXPECT_NE(mail.find("a line of the log"), std::string::npos) << mail;
        EXPECT_NE(mail.find("\"to\": [\"support@zandrel.com\"]"), std::string::npos) << mail;

        // The support address is a setting.
        theApp.WriteProfileString(L"general", L"support_address", L" help@desk.example.test ");
        click();
        const std::string second = sink.Mail(1);
        EXPECT_NE(second.find("\"to\": [\"help@desk.example.test\"]"), std::string::npos) << second;
    }
    theApp.m_pDlgMail = nullptr;
    SetCurrentDirectoryW(before);
}
