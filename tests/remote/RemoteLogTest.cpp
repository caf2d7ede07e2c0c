// The server's log lines while the expert settings' debugom switch is on: they reach
// the Logging page from the server thread and never carry the password or a decrypted
// request.
#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "tests/common/PageInSheet.h"
#include "tests/common/TestSupport.h"
#include "tests/remote/RemoteTestSupport.h"

#include <string>

using namespace remotetest;

namespace {

class RemoteLog : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        theApp.m_pSettings = new CXml;
        theApp.m_pSettings->m_strLogFolder = m_dir.path().c_str();
        theApp.m_pSettings->m_bLogDebugRemote = true;
        ASSERT_TRUE(m_page.Open(WS_POPUP | WS_CAPTION));
        m_page->m_bDebug = true;  // the Debug box: lines of kind 1 are shown
        theApp.m_pDlgLogging = m_page.get();
    }
    void TearDown() override {
        // The server sends its last lines while it ends; the page must still be there.
        Stop();
        theApp.m_pDlgLogging = nullptr;
        m_page.Close();
        delete theApp.m_pSettings;
        theApp.m_pSettings = nullptr;
        theApp.m_bExitThreads = false;
        SetCurrentDirectoryW(kvtest::ProgramFolder().c_str());
        ServerTest::TearDown();
    }
    std::string View() { return CStringA(m_page->GetViewText()).GetString(); }

    kvtest::TempDir m_dir;
    kvtest::PageInSheet<CDlgLogging> m_page;
};

}  // namespace

TEST_F(RemoteLog, VerboseLinesReachThePageWithoutThePassword) {
    const std::string key = "TopSecretPw";
    ASSERT_NO_FATAL_FAILURE(Start(key.c_str()));
    std::string reply;
    ASSERT_TRUE(RunWhilePumping([&] {
        Client c(m_port);
        reply = c.Ask(Encrypt("<OM_SET><SC66>", key));
    }));
    EXPECT_EQ(Decrypt(reply, key), "<OM_SET>");
    ASSERT_TRUE(WaitFor([&] { return View().find("Closed socket") != std::string::npos; })) << View();
    Stop();
    const std::string view = View();
    for (const char* line : {"Start listening", "Listen successful", "Recieved from Client: ", "Sent ",
                             "Recieved a quit message, stopping..."})
        EXPECT_NE(view.find(line), std::string::npos) << line;
    EXPECT_EQ(view.find(key), std::string::npos);
    EXPECT_EQ(view.find("<SC66>"), std::string::npos);
}
