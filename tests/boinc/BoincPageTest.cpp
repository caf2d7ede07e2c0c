// The BOINC page as a real window: its defaults, the port text, the user's list and
// what the connection flag does to it.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/PageInSheet.h"
#include "tests/common/TestSupport.h"
#include "throttle/Boinc.h"
#include "throttle/DlgBOINC.h"
#include "throttle/resource_throttle.h"

#include <memory>

namespace {

// Profile section that holds every setting these tests read back.
const wchar_t* S = L"settings";

class BoincPage : public ::testing::Test {
protected:
    // The profile is wiped before each test, so the page opens on defaults. A fresh Cboinc is
    // registered on the app, with the finder flag set, before any page is opened.
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
        boinc = std::make_unique<Cboinc>();
        theApp.m_pBoinc = boinc.get();
        theApp.m_bBoincFound = true;
    }
    // The page is closed first, then the app's pointer and flags are cleared, so no later test
    // sees this test's Cboinc or connection state.
    void TearDown() override {
        page.Close();
        theApp.m_pBoinc = nullptr;
        theApp.m_bBoincFound = false;
        theApp.m_bRpcConnected = false;
        kvtest::RemoveTestProfile();
    }
    void Open() {
        ASSERT_TRUE(page.Open());
    }
    // Returns the list box texts in display order, which is the order they are stored in.
    std::vector<CString> ListItems() {
        std::vector<CString> items;
        for (int i = 0; i < page->m_list.GetCount(); ++i) {
            CString s;
            page->m_list.GetText(i, s);
            items.push_back(s);
        }
        return items;
    }
    bool Enabled(int id) { return ::IsWindowEnabled(page->GetDlgItem(id)) != 0; }

    std::unique_ptr<Cboinc> boinc;
    kvtest::PageInSheet<CDlgBOINC> page;
};

}  // namespace

// ParsePorts fills the array and returns a count, stopping at the first empty, zero, negative or
// out-of-range entry. With "31416;31417;0;31418" it keeps 31416 and 31417, stops at the 0 and
// returns 2. When nothing valid comes first, it returns 1 with the default 31416. Slots after the
// parsed ports hold -1.
TEST(BoincPorts, ParsesUpToTheFirstGap) {
    struct Case {
        const wchar_t* text;
        int count;
        int32_t first, second;
    };
    const Case cases[] = {
        {L"", 1, 31416, -1},
        {L"abc", 1, 31416, -1},
        {L"31416;;31417", 1, 31416, -1},
        {L"31416;31417;0;31418", 2, 31416, 31417},
        {L" 31420 ; 31421", 2, 31420, 31421},
        {L"70000;31417", 1, 31416, -1},  // past the port range: no port
        {L"-5", 1, 31416, -1},
    };
    for (const Case& c : cases) {
        int32_t ports[10];
        EXPECT_EQ(CDlgBOINC::ParsePorts(ports, c.text), c.count) << c.text;
        EXPECT_EQ(ports[0], c.first) << c.text;
        EXPECT_EQ(ports[1], c.second) << c.text;
        // The last slot is -1 in every case, so unused slots are cleared all the way to the end of
        // the ten.
        EXPECT_EQ(ports[9], -1);
    }
}

// Relies on SetUp's wiped profile: nothing is stored yet, so every value here is a default.
TEST_F(BoincPage, EmptyProfileGivesTheDefaults) {
    Open();
    EXPECT_EQ(ListItems(), (std::vector<CString>{L"__ati", L"cuda"}));
    EXPECT_EQ(page->m_iPorts[0], 31416);
    EXPECT_TRUE(page->m_bRpcMode);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_BOINC_CONNECT), UINT(BST_CHECKED));
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_BOINC_COMBINE), UINT(BST_CHECKED));
    // The defaults reach the finder, but are stored only at the next save.
    EXPECT_EQ(boinc->m_iUserList, 2);
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-a", L"<none>"), CString(L"<none>"));
}

// Adding trims the text and ignores case, so "  CUDA " matches "cuda". Entries are stored under
// exclude-a, exclude-b and so on, in list order. After a removal the keys shift down, and the
// freed last key is left empty.
TEST_F(BoincPage, ListKeepsOneEntryPerTextAndStoresInOrder) {
    Open();
    page->SetDlgItemText(IDC_BOINC_NAME, L"  CUDA ");
    page->OnAdd();
    EXPECT_EQ(ListItems().size(), 2u) << "cuda is there already, ignoring case";
    EXPECT_EQ(page->GetDlgItemText(IDC_BOINC_NAME), CString(L""));
    page->SetDlgItemText(IDC_BOINC_NAME, L"opencl");
    page->OnAdd();
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-a", L""), CString(L"__ati"));
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-b", L""), CString(L"cuda"));
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-c", L""), CString(L"opencl"));
    EXPECT_EQ(boinc->m_iUserList, 3);
    page->m_list.SetCurSel(0);
    page->OnRemove();
    EXPECT_EQ(page->GetDlgItemText(IDC_BOINC_NAME), CString(L"__ati")) << "kept for editing";
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-a", L""), CString(L"cuda"));
    EXPECT_EQ(theApp.GetProfileString(S, L"exclude-c", L"x"), CString(L""));
}

// Changing the port text stores it at once.
TEST_F(BoincPage, PortsAndModeAreStored) {
    Open();
    page->SetDlgItemText(IDC_BOINC_PORTS, L"31417");
    EXPECT_EQ(page->m_iPorts[0], 31417);
    page->SetDlgItemText(IDC_BOINC_PORTS, L"31416;31418");
    EXPECT_EQ(theApp.GetProfileString(S, L"boinc_ports", L""), CString(L"31416;31418"));
    EXPECT_EQ(page->m_iPorts[1], 31418);
    page->CheckDlgButton(IDC_BOINC_CONNECT, BST_UNCHECKED);
    // Zeroed so the 1000 seen afterwards can only come from OnConnect.
    theApp.m_iRebuildCounter = 0;
    page->OnConnect();
    EXPECT_FALSE(page->m_bRpcMode);
    EXPECT_EQ(theApp.GetProfileInt(S, L"boinc_rpc_mode", 7), 0);
    EXPECT_EQ(theApp.m_iRebuildCounter, 1000);
    // A new page object reads them back.
    CDlgBOINC again;
    EXPECT_EQ(again.m_iPorts[0], 31416);
    EXPECT_EQ(again.m_iPorts[1], 31418);
}

TEST_F(BoincPage, ConnectionShowsTheConnectedTextAndLocksTheList) {
    Open();
    // The page's own timer is stopped so that only the explicit OnTimer calls below change the
    // page.
    page->KillTimer(16);
    theApp.m_bRpcConnected = true;
    page->OnTimer(16);
    EXPECT_EQ(page->GetDlgItemText(IDC_BOINC_INFO), CString(TranslatedText(TEXT_DLG_BOINC_TEXT_CONNECTED)));
    // While the client is connected, the name list and its editing controls are disabled. They are
    // enabled again once the flag clears.
    for (int id : {IDC_BOINC_SHOW_ALL, IDC_BOINC_NAME, IDC_BOINC_ADD, IDC_BOINC_REMOVE, IDC_BOINC_LIST})
        EXPECT_FALSE(Enabled(id)) << id;
    theApp.m_bRpcConnected = false;
    page->OnTimer(16);
    for (int id : {IDC_BOINC_SHOW_ALL, IDC_BOINC_NAME, IDC_BOINC_ADD, IDC_BOINC_REMOVE, IDC_BOINC_LIST})
        EXPECT_TRUE(Enabled(id)) << id;
}
