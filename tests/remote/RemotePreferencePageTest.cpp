// The Preference page's server switch against the real server over loopback: the switch
// starts it on the profile's port, the page's status messages reach a status poll, the
// password typed on the page keys the link, and switching off ends the server. A stored
// password that does not read back leaves the server taking no change until the user
// types one.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

using namespace remotetest;

namespace {

int NoMessageBox(const wchar_t*, UINT) { return IDOK; }

class RemotePreferencePage : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = FreshProfileWithServerPort();
        ASSERT_NE(m_port, 0);
        m_languages = m_dir.file(L"languages.xml");
    }
    void Open(IRemotePeers* peers = nullptr) {
        PreferenceSurroundings env;
        env.languageFile = m_languages.c_str();
        env.messageBox = &NoMessageBox;
        env.remoteServer.waitMs = 100;
        env.remoteServer.peers = peers;
        page = std::make_unique<CDlgPreference>(env);
        main = std::make_unique<CDlgMain>(L"Kelvane");
        main->AddPage(page.get());
        theApp.m_pDlgMain = main.get();
        theApp.m_pDlgPreference = page.get();
        ASSERT_TRUE(main->Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0));
        ASSERT_TRUE(page->GetSafeHwnd());
        main->KillTimer(CDlgMain::kTimerId);
        page->KillTimer(CDlgPreference::kTimerId);  // hand-overs are driven by hand
    }
    void TearDown() override {
        // The thread reads the page's password, so it ends before the page goes.
        if (page && page->m_iServerThreadId != 0) {
            StopRemoteServer(page->m_iServerThreadId);
            EXPECT_TRUE(WaitFor([&] { return page->m_iServerThreadId == 0; }));
        }
        main.reset();
        page.reset();
        theApp.m_pDlgMain = nullptr;
        theApp.m_pDlgPreference = nullptr;
        if (m_log) {
            theApp.m_pDlgLogging = nullptr;
            m_log.reset();
            theApp.m_pSettings = nullptr;
            theApp.m_bExitThreads = false;
            SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
        }
        kvtest::RemoveTestProfile();
    }
    // A Logging page for the lines the page writes while it opens.
    void WithLoggingPage() {
        m_settings.m_strLogFolder = m_dir.path().c_str();
        theApp.m_pSettings = &m_settings;
        m_log = std::make_unique<CDlgLogging>();
        theApp.m_pDlgLogging = m_log.get();
    }
    std::string FieldText() { return CStringA(page->GetDlgItemText(IDC_PREF_PASSWORD)).GetString(); }
    std::string Profile(const wchar_t* key) {
        return CStringA(theApp.GetProfileString(L"general", key, L"<none>")).GetString();
    }
    void ClickSwitch() { ::SendMessageW(page->GetDlgItem(IDC_PREF_REMOTE), BM_CLICK, 0, 0); }
    bool SwitchEnabled() { return ::IsWindowEnabled(page->GetDlgItem(IDC_PREF_REMOTE)) != 0; }

    kvtest::TempDir m_dir;
    std::wstring m_languages;
    int m_port = 0;
    std::unique_ptr<CDlgPreference> page;
    std::unique_ptr<CDlgMain> main;
    CXml m_settings;
    std::unique_ptr<CDlgLogging> m_log;
    FakePeers m_peers;  // TearDown stops the server before the members go
};

// Keys as the keyboard gives them: WM_CHAR to the field, which edits the text at the
// caret and raises EN_CHANGE for each key.
void TypeKeys(HWND field, const std::wstring& keys) {
    for (wchar_t key : keys) ::SendMessageW(field, WM_CHAR, WPARAM(key), 1);
}

// The profile's general key with a security descriptor in SDDL; true when it was set.
bool SetGeneralKeySecurity(const wchar_t* sddl) {
    HKEY key;
    const CString path = theApp.GetProfileRootPath() + L"\\general";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool set = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr) &&
               RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
    LocalFree(sd);
    RegCloseKey(key);
    return set;
}
const wchar_t kEveryoneMayDoAll[] = L"D:(A;;KA;;;WD)";
const wchar_t kNoOneMayRead[] = L"D:(D;;KR;;;WD)(A;;KA;;;WD)";
const wchar_t kNoOneMaySetValues[] = L"D:(D;;0x2;;;WD)(A;;KA;;;WD)";  // KEY_SET_VALUE

// A change request under each key: none reaches the peers, though each gets a reply.
void ExpectNoChangeTaken(Client& c, FakePeers& peers, const std::vector<std::string>& keys) {
    const std::string request = "<OM_SET><AA1><SC61>";
    const size_t before = peers.settingsRequests().size();
    EXPECT_NE(c.Ask(request), "<no reply>");
    for (const std::string& key : keys) ASSERT_NE(c.Ask(Encrypt(request, key)), "<no reply>") << key;
    EXPECT_EQ(peers.settingsRequests().size(), before) << peers.settingsRequests().back();
}

}  // namespace

TEST_F(RemotePreferencePage, SwitchServesTheStatusTextAndSwitchingOffEndsTheServer) {
    Open();
    EXPECT_EQ(page->m_iServerThreadId, 0u);
    EXPECT_FALSE(Client(m_port).ok());

    ClickSwitch();
    ASSERT_NE(page->m_iServerThreadId, 0u);
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"oval_mere", -1), 1);
    ASSERT_TRUE(WaitFor([&] { return Client(m_port).Ask("?") == "Kelvane"; })) << "no server on " << m_port;

    // The Temperature page's averages, then the control loop's part: the rebuilt text
    // reaches the server at the next hand-over.
    TemperatureArray temperatures = {};
    for (float& t : temperatures.m_fTemperature) t = -1.0f;
    temperatures[0] = 51.5f;
    temperatures[32] = 66.0f;
    page->SendMessage(UWM_STATUS_TEMPERATURES, WPARAM(&temperatures));
    const CStringA programsPart = "<PV 9.1><AC 2>";
    page->SendMessage(UWM_PROGRAMS_STATUS, WPARAM(&programsPart));
    page->OnTimer(CDlgPreference::kTimerId);
    std::string status;
    ASSERT_TRUE(WaitFor([&] {
        status = Client(m_port).Ask("?");
        return status != "Kelvane";
    }));
    EXPECT_EQ(status.rfind("<Kelvane><HN:", 0), 0u) << status;
    EXPECT_NE(status.find("><PV 9.1><AC 2><CT0 51.5><GT0 66.0><RS"), std::string::npos) << status;
    EXPECT_EQ(status, std::string(theApp.m_strRemoteStatus.GetString()));

    // A password typed on the page keys the very next poll.
    page->SetDlgItemText(IDC_PREF_PASSWORD, L"page key");
    EXPECT_EQ(Decrypt(Client(m_port).Ask(Encrypt("?", "page key")), "page key"), status);

    // Off: the switch stays greyed until the thread has gone, then the port is free.
    ClickSwitch();
    EXPECT_EQ(theApp.GetProfileInt(L"general", L"oval_mere", -1), 0);
    EXPECT_FALSE(SwitchEnabled());
    ASSERT_TRUE(WaitFor([&] { return page->m_iServerThreadId == 0; }));
    EXPECT_TRUE(SwitchEnabled());
    EXPECT_FALSE(Client(m_port).ok());
}

// A server switched on in the profile starts with the page, keyed by the stored password:
// a plain poll reads only the cipher.
TEST_F(RemotePreferencePage, ServerOnAtOpenIsKeyedFromTheFirstPoll) {
    ASSERT_TRUE(SaveRemotePassword("stored key"));
    theApp.WriteProfileInt(L"general", L"oval_mere", 1);
    Open();
    ASSERT_NE(page->m_iServerThreadId, 0u);
    EXPECT_EQ(page->m_strPassword, "stored key");
    EXPECT_FALSE(page->m_bRemoteChangesRefused);
    std::string reply;
    ASSERT_TRUE(WaitFor([&] {
        reply = Client(m_port).Ask("?");
        return reply != "<no reply>";
    }));
    EXPECT_NE(reply, "Kelvane");
    EXPECT_EQ(Decrypt(reply, "stored key"), "Kelvane");
}

// The storage key changed after the password was stored: read back under the new key it
// would be a single byte, which anyone could guess. The server takes no change under any
// key, not even under the stored text it keys its replies with, and the page stores
// nothing on its way in; the user's typing lifts the refusal.
TEST_F(RemotePreferencePage, APasswordThatDoesNotReadBackRefusesEveryChangeUntilTyped) {
    const std::string newKey = "new storage key";
    StoredRemotePassword stored;
    std::string readBack;  // what the stored text decrypts to under the new key
    for (int i = 0; i < 100000 && readBack.size() != 5; ++i) {
        stored = StoreRemotePassword("pw12");  // one cipher block
        readBack = Decrypt(stored.text.GetString(), newKey);
    }
    ASSERT_EQ(readBack.size(), 5u) << "no stored text reads back as 1 byte under the new key";
    theApp.WriteProfileString(L"general", L"OM_Password", CString(stored.text));
    theApp.WriteProfileString(L"general", L"OM_Password_Check", CString(stored.check));
    theApp.WriteProfileString(L"general", L"OM_Password_Key", CString(newKey.c_str()));
    theApp.WriteProfileInt(L"general", L"oval_mere", 1);
    WithLoggingPage();
    Open(&m_peers);
    ASSERT_NE(page->m_iServerThreadId, 0u);

    EXPECT_TRUE(page->m_bRemoteChangesRefused);
    EXPECT_EQ(FieldText(), "");
    EXPECT_EQ(Profile(L"OM_Password"), std::string(stored.text));
    EXPECT_EQ(Profile(L"OM_Password_Check"), std::string(stored.check));
    const std::string log(CStringA(m_log->GetViewText()).GetString());
    EXPECT_NE(log.find("The stored remote password does not read back under the storage key"), std::string::npos)
        << log;

    ASSERT_TRUE(WaitFor([&] { return Client(m_port).ok(); })) << "no server on " << m_port;
    Client c(m_port);
    // Status replies stay unreadable to the guess; graph requests go as they always did.
    const std::string status = c.Ask("?");
    EXPECT_NE(status, "Kelvane");
    EXPECT_NE(Decrypt(status, readBack.substr(4)), "Kelvane");
    EXPECT_EQ(c.Ask(Encrypt("OM_From_To5", stored.text.GetString())), FakePeers::Packet("5"));

    const std::string request = "<OM_SET><AA1><SC61>";
    std::vector<std::string> keys = {"", stored.text.GetString()};
    for (int a = 1; a < 256; ++a) keys.push_back(std::string(1, char(a)));
    for (int a = 1; a < 256; a += 17)
        for (int b = 1; b < 256; b += 17) keys.push_back(std::string(1, char(a)) + char(b));
    ExpectNoChangeTaken(c, m_peers, keys);

    // The user types a new password: it is stored with its check and takes changes.
    HWND field = page->GetDlgItem(IDC_PREF_PASSWORD);
    TypeKeys(field, L"fresh key");
    EXPECT_FALSE(page->m_bRemoteChangesRefused);
    CStringA back;
    EXPECT_TRUE(ReadRemotePassword(back));
    EXPECT_EQ(back, "fresh key");
    EXPECT_EQ(Decrypt(c.Ask(Encrypt(request, "fresh key")), "fresh key"), "<OM_SET>");
    ASSERT_EQ(m_peers.settingsRequests().size(), 1u);
    EXPECT_EQ(m_peers.settingsRequests()[0], request);

    // Clearing the field is the user's edit too: no password, changes in plain text.
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    TypeKeys(field, L"\b");
    EXPECT_EQ(FieldText(), "");
    EXPECT_EQ(Profile(L"OM_Password"), "");
    EXPECT_EQ(c.Ask(request), "<OM_SET>");
    EXPECT_EQ(m_peers.settingsRequests().size(), 2u);
}

// A stored password that is not text (another registry type, or a key the program may not
// read) is not the empty password that lets anyone change the targets: the server takes no
// change under any key and keys its status with one that no manager knows, until the user
// types a password.
TEST_F(RemotePreferencePage, AStoredPasswordThatCannotBeReadAsTextRefusesEveryChangeUntilTyped) {
    const struct {
        const char* what;
        DWORD type;
        std::string bytes;
        bool unreadable;
    } cases[] = {
        {"a number", REG_DWORD, std::string("\x34\x12\0\0", 4), false},
        {"binary data", REG_BINARY, "pw12", false},
        {"a key the program may not read", REG_SZ, std::string("p\0w\0\0\0", 6), true},
    };
    kvtest::AtExit readable([] { SetGeneralKeySecurity(kEveryoneMayDoAll); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (page) TearDown();
        m_port = FreshProfileWithServerPort();
        ASSERT_NE(m_port, 0);
        const CString general = theApp.GetProfileRootPath() + L"\\general";
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, general, L"OM_Password", c.type, c.bytes.data(),
                                  DWORD(c.bytes.size())),
                  ERROR_SUCCESS);
        theApp.WriteProfileInt(L"general", L"oval_mere", 1);
        if (c.unreadable) {
            ASSERT_TRUE(SetGeneralKeySecurity(kNoOneMayRead));
        }
        WithLoggingPage();
        Open(&m_peers);
        EXPECT_TRUE(page->m_bRemoteChangesRefused);
        EXPECT_EQ(FieldText(), "");
        const std::string log(CStringA(m_log->GetViewText()).GetString());
        EXPECT_NE(log.find("The stored remote password cannot be read as text"), std::string::npos) << log;
        if (c.unreadable) {
            // Nothing of general/ could be read, the server switch neither: switched on
            // by the user once the key is readable again, it keeps refusing.
            ASSERT_EQ(page->m_iServerThreadId, 0u);
            ASSERT_TRUE(SetGeneralKeySecurity(kEveryoneMayDoAll));
            ClickSwitch();
        }
        ASSERT_NE(page->m_iServerThreadId, 0u);
        DWORD type = REG_NONE;
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, general, L"OM_Password", RRF_RT_ANY, &type, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type) << "the page stored nothing on its way in";

        ASSERT_TRUE(WaitFor([&] { return Client(m_port).ok(); })) << "no server on " << m_port;
        Client client(m_port);
        EXPECT_NE(client.Ask("?"), "Kelvane");
        ExpectNoChangeTaken(client, m_peers, {"", c.bytes, "4660", "pw12", "pw"});

        TypeKeys(page->GetDlgItem(IDC_PREF_PASSWORD), L"typed key");
        EXPECT_FALSE(page->m_bRemoteChangesRefused);
        CStringA back;
        EXPECT_TRUE(ReadRemotePassword(back));
        EXPECT_EQ(back, "typed key");
        const size_t before = m_peers.settingsRequests().size();
        EXPECT_EQ(Decrypt(client.Ask(Encrypt("<OM_SET><SC61>", "typed key")), "typed key"), "<OM_SET>");
        EXPECT_EQ(m_peers.settingsRequests().size(), before + 1);
    }
}

// A store that fails is said on the Logging page; the typed password keys the link all
// the same for this run.
TEST_F(RemotePreferencePage, AStoreOfThePasswordThatFailsIsLogged) {
    theApp.WriteProfileInt(L"general", L"oval_mere", 1);
    WithLoggingPage();
    Open(&m_peers);
    ASSERT_NE(page->m_iServerThreadId, 0u);
    kvtest::AtExit writable([] { SetGeneralKeySecurity(kEveryoneMayDoAll); });
    ASSERT_TRUE(SetGeneralKeySecurity(kNoOneMaySetValues));
    const std::string line = "The remote password could not be stored in the profile";
    EXPECT_EQ(std::string(CStringA(m_log->GetViewText()).GetString()).find(line), std::string::npos);
    const std::string stored = Profile(L"OM_Password");

    TypeKeys(page->GetDlgItem(IDC_PREF_PASSWORD), L"key");
    const std::string log(CStringA(m_log->GetViewText()).GetString());
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said at every key: " << log;
    EXPECT_EQ(Profile(L"OM_Password"), stored);
    ASSERT_TRUE(WaitFor([&] { return Client(m_port).ok(); })) << "no server on " << m_port;
    Client client(m_port);
    EXPECT_EQ(Decrypt(client.Ask(Encrypt("?", "key")), "key").rfind("Kelvane", 0), 0u);
}
