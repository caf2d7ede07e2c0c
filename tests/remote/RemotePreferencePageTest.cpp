// The Preference page's server switch against the real server over loopback: the switch
// starts it on the profile's port, the page's status messages reach a status poll, the
// password typed on the page keys the link, and switching off ends the server.
#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "sensing/Temperature.h"
#include "tests/common/TestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/DlgMain.h"
#include "ui/DlgPreference.h"

#include <memory>
#include <string>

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
    void Open() {
        PreferenceSurroundings env;
        env.languageFile = m_languages.c_str();
        env.messageBox = &NoMessageBox;
        env.remoteServer.waitMs = 100;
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
        kvtest::RemoveTestProfile();
    }
    void ClickSwitch() { ::SendMessageW(page->GetDlgItem(IDC_PREF_REMOTE), BM_CLICK, 0, 0); }
    bool SwitchEnabled() { return ::IsWindowEnabled(page->GetDlgItem(IDC_PREF_REMOTE)) != 0; }

    kvtest::TempDir m_dir;
    std::wstring m_languages;
    int m_port = 0;
    std::unique_ptr<CDlgPreference> page;
    std::unique_ptr<CDlgMain> main;
};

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
    theApp.WriteProfileString(L"general", L"OM_Password", CString(StoreRemotePassword("stored key")));
    theApp.WriteProfileInt(L"general", L"oval_mere", 1);
    Open();
    ASSERT_NE(page->m_iServerThreadId, 0u);
    EXPECT_EQ(page->m_strPassword, "stored key");
    std::string reply;
    ASSERT_TRUE(WaitFor([&] {
        reply = Client(m_port).Ask("?");
        return reply != "<no reply>";
    }));
    EXPECT_NE(reply, "Kelvane");
    EXPECT_EQ(Decrypt(reply, "stored key"), "Kelvane");
}
