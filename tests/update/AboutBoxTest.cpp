// The About box as a real window: the credits typed one character a tick, the typing
// starting again after the box was hidden, the team link by language, the links.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "tests/settings/SettingsTestSupport.h"
#include "ui/AboutDlg.h"

using namespace kvsettings;

namespace {

class AboutBox : public ::testing::Test {
protected:
    void Open(CAboutDlg& box) {
        ASSERT_TRUE(box.Create(CAboutDlg::IDD));
        box.KillTimer(CAboutDlg::kTimerId);  // ticks are driven by hand
        box.ShowWindow(SW_SHOW);
        Pump();
    }
    RecordingShell m_shell;
};

}  // namespace

TEST_F(AboutBox, TypesTheCreditsAndStartsAgainAfterHiding) {
    CAboutDlg box;
    Open(box);
    const CString& credits = box.m_strCredits;
    const int a = credits.Find(TranslatedText(TEXT_ABOUT_1));
    const int b = credits.Find(TranslatedText(TEXT_ABOUT_2));
    const int c = credits.Find(TranslatedText(TEXT_ABOUT_3));
    EXPECT_TRUE(a == 0 && b > a && c > b) << CStringA(credits).GetString();
    EXPECT_EQ(box.m_iCreditsLength, credits.GetLength());
    CString version;
    version.LoadString(10020);
    EXPECT_EQ(box.GetDlgItemText(IDC_ABOUT_VERSION), version);

    box.m_labelCredits.SetWindowText(L"stale");
    box.OnTimer(CAboutDlg::kTimerId);  // the first tick empties the label
    EXPECT_EQ(box.m_labelCredits.GetWindowText(), L"");
    for (int i = 0; i < 5; ++i) box.OnTimer(CAboutDlg::kTimerId);
    EXPECT_EQ(box.m_labelCredits.GetWindowText(), credits.Left(5));
    for (int i = 5; i < credits.GetLength(); ++i) box.OnTimer(CAboutDlg::kTimerId);
    EXPECT_EQ(box.m_labelCredits.GetWindowText(), credits);  // n + 1 ticks in all
    box.OnTimer(CAboutDlg::kTimerId);
    EXPECT_EQ(box.m_labelCredits.GetWindowText(), credits);

    // OK only hides; a tick while hidden rewinds the typing.
    ::SendMessageW(box.GetDlgItem(IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(box.m_hWnd && !box.IsWindowVisible());
    box.OnTimer(CAboutDlg::kTimerId);
    EXPECT_EQ(box.m_iTyped, 0);
    box.ShowWindow(SW_SHOW);
    box.OnTimer(CAboutDlg::kTimerId);
    EXPECT_EQ(box.m_labelCredits.GetWindowText(), L"");
}

TEST_F(AboutBox, TeamLinkFollowsTheLanguageAndLinksOpen) {
    for (int language : {1033, 1043}) {
        theApp.WriteProfileInt(L"settings", L"language", language);
        CAboutDlg box;
        Open(box);
        EXPECT_EQ(::IsWindowVisible(box.GetDlgItem(IDC_ABOUT_TEAM_LINK)) != 0, language == 1043) << language;
        EXPECT_EQ(::IsWindowVisible(box.GetDlgItem(IDC_ABOUT_TEAM_PICTURE)) != 0, language == 1043) << language;
        box.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ABOUT_MAKER_LINK, STN_CLICKED), LPARAM(box.GetDlgItem(IDC_ABOUT_MAKER_LINK)));
    }
    ASSERT_EQ(Records().opened.size(), 2u);
    EXPECT_EQ(Records().opened[0], L"open " + std::wstring(CAboutDlg::kMakerAddress));
}
