// The remote-manager server over real loopback sockets: every request kind with no
// password, the right one and a wrong one; the settings reaching the real Programs
// page; malformed and overlong input; start and end of the thread.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "remote/TextCipher.h"
#include "sensing/Temperature.h"
#include "tests/common/PageInSheet.h"
#include "tests/common/TestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "throttle/DlgPrograms.h"
#include "throttle/Neighbours.h"

#include <memory>
#include <string>

using namespace remotetest;

namespace {

void SetStatus(const char* text) {
    CRemoteStatusLock lock;
    theApp.m_strRemoteStatus = text;
}

bool NoGpu() { return false; }

using RemoteServer = ServerTest;

}  // namespace

TEST_F(RemoteServer, PlainRequestsGetStatusGraphAndSettingsReplies) {
    Start();
    Client c(m_port);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.Ask("?"), "Kelvane");  // the text until the first rebuild
    Publish("<Kelvane><HN:host><AC 1><Kelvane>");
    // One connection carries any number of exchanges.
    EXPECT_EQ(c.Ask("status please"), "<Kelvane><HN:host><AC 1><Kelvane>");
    EXPECT_EQ(c.Ask("OM_From_To1700000000"), FakePeers::Packet("1700000000"));
    EXPECT_EQ(m_peers.graphRequests().back(), "1700000000");
    EXPECT_EQ(c.Ask("OM_From_T"), "<Kelvane><HN:host><AC 1><Kelvane>");  // 9 bytes of the tag
    EXPECT_EQ(c.Ask("<OM_SET><SC60>"), "<OM_SET>");
    EXPECT_EQ(m_peers.settingsRequests().back(), "<OM_SET><SC60>");
    // A cipher-text request to a server without a password matches no tag.
    EXPECT_EQ(c.Ask(Encrypt("<OM_SET><SC61>", "pw")), "<Kelvane><HN:host><AC 1><Kelvane>");
    EXPECT_EQ(m_peers.settingsRequests().size(), 1u);
    EXPECT_EQ(m_peers.graphRequests().size(), 1u);
}

TEST_F(RemoteServer, PasswordKeysStatusAndSettingsButNotTheGraph) {
    Start("s3cret pass");
    Publish("<Kelvane><HN:h><SC60><Kelvane>");
    Client c(m_port);
    const std::string key = "s3cret pass";

    const std::string status = c.Ask(Encrypt("poll", key));
    EXPECT_NE(status, "<Kelvane><HN:h><SC60><Kelvane>");
    EXPECT_EQ(Decrypt(status, key), "<Kelvane><HN:h><SC60><Kelvane>");

    EXPECT_EQ(c.Ask(Encrypt("OM_From_To42", key)), FakePeers::Packet("42"));

    EXPECT_EQ(Decrypt(c.Ask(Encrypt("<OM_SET><AA1><SC55>", key)), key), "<OM_SET>");
    ASSERT_EQ(m_peers.settingsRequests().size(), 1u);
    EXPECT_EQ(m_peers.settingsRequests()[0], "<OM_SET><AA1><SC55>");

    // A wrong password, or none, changes nothing and reads only the server's cipher.
    for (const std::string& request :
         {Encrypt("<OM_SET><AA1><SC70>", "wrong"), std::string("<OM_SET><AA1><SC70>"), Encrypt("OM_From_To1", "x")}) {
        const std::string reply = c.Ask(request);
        EXPECT_EQ(Decrypt(reply, key), "<Kelvane><HN:h><SC60><Kelvane>");
        EXPECT_NE(Decrypt(reply, "wrong"), "<Kelvane><HN:h><SC60><Kelvane>");
    }
    EXPECT_EQ(m_peers.settingsRequests().size(), 1u);
    EXPECT_EQ(m_peers.graphRequests().size(), 1u);
}

TEST_F(RemoteServer, PasswordChangesTakeEffectOnTheNextRequest) {
    Start("first");
    Client c(m_port);
    EXPECT_EQ(Decrypt(c.Ask(Encrypt("?", "first")), "first"), "Kelvane");
    {
        CRemoteStatusLock lock;
        m_password = "second";
    }
    EXPECT_EQ(Decrypt(c.Ask(Encrypt("?", "second")), "second"), "Kelvane");
    {
        CRemoteStatusLock lock;
        m_password.Empty();
    }
    EXPECT_EQ(c.Ask("?"), "Kelvane");
}

TEST_F(RemoteServer, OverlongAndMalformedInputStaysWithinTheLimits) {
    Start();
    Client c(m_port);
    // Bytes after a NUL are not part of the request.
    EXPECT_EQ(c.Ask(std::string("<OM_SET><SC60>\0<AA1>", 20)), "<OM_SET>");
    EXPECT_EQ(m_peers.settingsRequests().back(), "<OM_SET><SC60>");

    // More than one receive takes: each piece is a request of its own with its own reply.
    const std::string big(kRemoteRequestLimit + 100, 'z');
    ASSERT_TRUE(c.Send(big));
    std::string r1, r2;
    ASSERT_TRUE(c.Receive(r1));
    EXPECT_EQ(r1, "Kelvane");
    ASSERT_TRUE(c.Receive(r2));  // at least one more piece followed
    EXPECT_EQ(r2, "Kelvane");

    // A graph handler that fills the whole buffer gets its reply cut at the limit.
    m_peers.m_bOverlongGraph = true;
    Client g(m_port);
    const std::string graph = g.Ask("OM_From_To0");
    EXPECT_EQ(graph.size(), size_t(kRemoteReplyLimit));
    EXPECT_EQ(graph, std::string(kRemoteReplyLimit, 'x'));

    // A status text past the limit goes out cut, still NUL-ended.
    const std::string longStatus(30000, 's');
    SetStatus(longStatus.c_str());
    HandOverRemoteStatus(m_threadId);
    Client s(m_port);
    ASSERT_TRUE(WaitFor([&] { return s.Ask("?") == longStatus.substr(0, kRemoteReplyLimit); }));
}

TEST_F(RemoteServer, EncryptedStatusPastTheLimitEndsAtAWholeGroup) {
    Start("k");
    const std::string longStatus(17000, 's');
    SetStatus(longStatus.c_str());
    HandOverRemoteStatus(m_threadId);
    Client c(m_port);
    std::string reply;
    ASSERT_TRUE(WaitFor([&] {
        reply = c.Ask(Encrypt("?", "k"));
        return reply.size() > 100;
    }));
    EXPECT_LE(reply.size(), size_t(kRemoteReplyLimit));
    EXPECT_EQ(reply.size() % 10, 0u);
    EXPECT_EQ(Decrypt(reply, "k"), longStatus.substr(0, reply.size() / 10 * 8));
}

TEST_F(RemoteServer, ASecondServerOnTheSamePortEndsAtOnce) {
    Start();
    OwnerWindow second;
    CStringA none;
    DWORD id = 0;
    RemoteServerOptions o;
    o.peers = &m_peers;
    o.waitMs = 100;
    // StartRemoteServer repoints the application's port text; the running server took
    // its copy at start.
    ASSERT_TRUE(StartRemoteServer(second.hwnd(), m_port, &none, &id, o));
    EXPECT_TRUE(WaitFor([&] { return second.ended() == 1; }));
    EXPECT_EQ(Client(m_port).Ask("?"), "Kelvane");
}

TEST_F(RemoteServer, AQuitBeforeTheFirstStatusEndsTheThread) {
    // Posted straight after the start: the thread may not have taken its status yet.
    m_port = kvtest::FreeLoopbackPort();
    RemoteServerOptions o;
    o.peers = &m_peers;
    o.waitMs = 100;
    DWORD id = 0;
    ASSERT_TRUE(StartRemoteServer(m_owner.hwnd(), m_port, &m_password, &id, o));
    EXPECT_TRUE(StopRemoteServer(id));
    EXPECT_TRUE(WaitFor([&] { return m_owner.ended() == 1; }));
    EXPECT_FALSE(StopRemoteServer(0));
}

// ---- settings on the real Programs page ----

namespace {

const char* const kPagePassword = "page password";

class RemoteSettingsPage : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        g_pfnGpuPresent = &NoGpu;
        theApp.m_iCpuThreads = 1;
        theApp.m_iGpuThreads = 1;
        temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
        theApp.m_pTemperature = temperature.get();
        ASSERT_TRUE(page.Open());
        page->KillTimer(4);  // the control loop stays still
        theApp.m_pDlgPrograms = page.get();
        m_peers.m_bForwardSettings = true;
        Start(kPagePassword);
    }
    void TearDown() override {
        Stop();
        theApp.m_pDlgPrograms = nullptr;
        page.Close();
        theApp.m_pTemperature = nullptr;
        theApp.m_bExitThreads = false;
        theApp.m_pThreadRegulatorCpu[0] = nullptr;
        kvtest::RemoveTestProfile();
        ServerTest::TearDown();
    }
    // Sent under the password, as the remote manager does; the reply decrypted.
    std::string Send(const std::string& request) {
        std::string reply;
        EXPECT_TRUE(RunWhilePumping([&] { reply = Client(m_port).Ask(Encrypt(request, kPagePassword)); }));
        return Decrypt(reply, kPagePassword);
    }
    std::string Field(int id) { return std::string(CStringA(page->GetDlgItemText(id)).GetString()); }

    std::unique_ptr<CTemperature> temperature;
    kvtest::PageInSheet<CDlgPrograms> page;
};

}  // namespace

TEST_F(RemoteSettingsPage, TargetsLimitsAndAutoActiveReachThePage) {
    ASSERT_EQ(Send("<OM_SET><AA1><SC60><SG70><XC100><MC2>"), "<OM_SET>");
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_AUTO_ACTIVE), UINT(BST_CHECKED));
    EXPECT_EQ(page->m_bAutoActive, 1);
    EXPECT_EQ(page->m_iCpuTarget, 60);
    EXPECT_EQ(Field(IDC_PROGRAMS_SET_CORE), "60");
    EXPECT_EQ(page->m_iGpuTarget[0], 70);
    EXPECT_EQ(Field(IDC_PROGRAMS_SET_GPU), "70");
    EXPECT_EQ(page->m_iDutyMax, 100);
    EXPECT_EQ(page->m_iDutyMin, 2);
    EXPECT_EQ(std::string(CStringA(theApp.GetProfileString(L"settings", L"temperature", L""))), "60");
    EXPECT_EQ(theApp.GetProfileInt(L"settings", L"autoactive", -1), 1);

    // Tags in another order, values out of range one by one; AA missing reads as off.
    ASSERT_EQ(Send("<OM_SET><MC 5><SC250><SGabc><XC-3>"), "<OM_SET>");
    EXPECT_EQ(page->m_bAutoActive, 0);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROGRAMS_AUTO_ACTIVE), UINT(BST_UNCHECKED));
    EXPECT_EQ(page->m_iCpuTarget, 60);
    EXPECT_EQ(page->m_iGpuTarget[0], 70);
    EXPECT_EQ(page->m_iDutyMax, 100);
    EXPECT_EQ(page->m_iDutyMin, 5);
    EXPECT_EQ(Field(IDC_PROGRAMS_MIN_CPU), "5");
}

TEST_F(RemoteSettingsPage, FahrenheitDisplayShowsTheConvertedTarget) {
    temperature->m_bFahrenheit = true;
    ASSERT_EQ(Send("<OM_SET><SC60><SG1>"), "<OM_SET>");
    EXPECT_EQ(Field(IDC_PROGRAMS_SET_CORE), "140");
    EXPECT_EQ(Field(IDC_PROGRAMS_SET_GPU), "34");
    temperature->m_bFahrenheit = false;
}
