// The Expert page as a real window: profile in, controls shown; edits out with their
// range checks; the AMD default offset; the restart requests.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "sensing/CpuId.h"
#include "sensing/Temperature.h"
#include "tests/common/PageInSheet.h"
#include "tests/settings/SettingsTestSupport.h"
#include "ui/DlgExpert.h"

#include <memory>

using namespace kvsettings;

namespace {

// Profile section for most keys read here; the "correction", "graphic" and "calibration" keys are
// named where they are used.
const wchar_t S[] = L"settings";

// Each test starts from a fresh profile and empty message records. It installs its own temperature
// and CPU objects in theApp, so the page sees a junction maximum of 100 and processor vendor 1,
// family 6. TearDown clears the restart and exit flags that the page's handlers set.
class ExpertPage : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshProfile();
        Records() = Recorded();
        temperature = std::make_unique<CTemperature>(TemperatureSurroundings{});
        // 100 is what the page shows as "100 °C" on opening, and what a refused entry must leave
        // unchanged.
        temperature->m_iTjMax = 100;
        theApp.m_pTemperature = temperature.get();
        cpu = std::make_unique<CcpuID>();
        // Vendor 1, family 6 is the case where the tests expect no default offset. Vendor 2,
        // family 0x17 is the case that gets 15.
        cpu->m_iVendor = 1;
        cpu->m_iFamily = 6;
        theApp.m_pCpuId = cpu.get();
        // With a running day buffer of 3, the tests expect the third combo entry to be selected.
        // The disk flag of 1 leaves the disk box ticked, so one click stores 0.
        theApp.m_iGraphicDayBuffer = 3;
        theApp.m_bGraphicDayBufferDisk = 1;
        // 0.05 is the gain the normal radio gives, and the gain an unknown regulator value leaves
        // in place.
        theApp.m_dGpuRegulatorGain = 0.05;
    }
    void TearDown() override {
        // The window goes first, so theApp's temperature and CPU pointers are not null while the
        // page still exists.
        page.Close();
        theApp.m_pTemperature = nullptr;
        theApp.m_pCpuId = nullptr;
        theApp.m_bExitThreads = false;
        theApp.m_bRestart = false;
        theApp.m_iRestartTab = 0;
        kvtest::RemoveTestProfile();
    }
    void Open() {
        // Routing the page's message box to RecordMessage makes range refusals land in
        // Records().messages instead of blocking on a modal box. Pumping lets the page finish its
        // start-up messages before anything is checked.
        page.Make().m_pfnMessageBox = &RecordMessage;
        ASSERT_TRUE(page.Open());
        Pump();
    }
    CString Text(int id) { return page->GetDlgItemText(id); }
    // Setting an edit control's text sends its change notification, so each Type runs the page's
    // edit handler at once, keystroke by keystroke.
    void Type(int id, const wchar_t* text) { page->SetDlgItemText(id, text); }
    // BM_CLICK behaves like a mouse click: the auto box or radio changes state and the page gets
    // BN_CLICKED.
    void Click(int id) { ::SendMessageW(page->GetDlgItem(id), BM_CLICK, 0, 0); }
    bool Checked(int id) { return page->IsDlgButtonChecked(id) == BST_CHECKED; }
    // The default is a sentinel, so a stored 0 still counts as an existing key.
    bool OffsetKeyExists() { return theApp.GetProfileInt(L"correction", L"temperature_offset", -12345) != -12345; }

    std::unique_ptr<CTemperature> temperature;
    std::unique_ptr<CcpuID> cpu;
    kvtest::PageInSheet<CDlgExpert> page;
};

}  // namespace

TEST_F(ExpertPage, ShowsTheProfile) {
    struct Case {
        int gpuRegulator;  // -1: not in the profile
        int checkedRadio;  // 0: none
        double gain;
    };
    const Case cases[] = {
        {-1, IDC_EXPERT_GPU_NORMAL, 0.05},
        {1, IDC_EXPERT_GPU_DESKTOP, 0.02},
        {3, IDC_EXPERT_GPU_LAPTOP, 0.1},
        {7, 0, 0.05},  // unknown: no radio, the gain stays
    };
    // Every case starts from an empty profile and a reset gain, so only the stored gpuregulator
    // value decides. Absent gives normal, 1 gives desktop with 0.02, 3 gives laptop with 0.1, and
    // 7 checks no radio and leaves 0.05.
    for (const Case& c : cases) {
        kvtest::RemoveTestProfile();
        theApp.m_dGpuRegulatorGain = 0.05;
        if (c.gpuRegulator >= 0) theApp.WriteProfileInt(S, L"gpuregulator", c.gpuRegulator);
        Open();
        // All three radios are compared, so a case expecting 0 requires every radio to be clear.
        for (int id : {IDC_EXPERT_GPU_DESKTOP, IDC_EXPERT_GPU_NORMAL, IDC_EXPERT_GPU_LAPTOP})
            EXPECT_EQ(Checked(id), id == c.checkedRadio) << c.gpuRegulator << " radio " << id;
        EXPECT_DOUBLE_EQ(theApp.m_dGpuRegulatorGain, c.gain) << c.gpuRegulator;
    }

    kvtest::RemoveTestProfile();
    theApp.WriteProfileInt(S, L"rebuildinterval", 45);
    theApp.WriteProfileInt(S, L"noautobuild", 1);
    theApp.WriteProfileInt(L"correction", L"temperature_offset", 5);
    Open();
    EXPECT_EQ(Text(IDC_EXPERT_TJMAX), L"100 \u00B0C");
    EXPECT_EQ(Text(IDC_EXPERT_REBUILD), L"45");
    EXPECT_EQ(theApp.m_iRebuildInterval, 45);
    EXPECT_TRUE(Checked(IDC_EXPERT_NO_AUTO_REBUILD));
    EXPECT_TRUE(theApp.m_bNoAutoRebuild);
    EXPECT_EQ(Text(IDC_EXPERT_OFFSET), L"5 \u00B0C");
    EXPECT_EQ(page->m_iTemperatureOffset, 5);
    // Seven day choices; a running buffer of 3 must select index 2.
    EXPECT_EQ(page->m_comboDays.GetCount(), 7);
    EXPECT_EQ(page->m_comboDays.GetCurSel(), 2);
    EXPECT_TRUE(Checked(IDC_EXPERT_DAYS_DISK));
    EXPECT_TRUE(Records().messages.empty());

    // A negative offset applies but the field stays empty.
    theApp.WriteProfileInt(L"correction", L"temperature_offset", -3);
    // The profile is kept, so only the offset differs from the previous opening.
    Open();
    EXPECT_EQ(page->m_iTemperatureOffset, -3);
    EXPECT_EQ(Text(IDC_EXPERT_OFFSET), L"");
}

TEST_F(ExpertPage, JunctionMaximumAndRebuildIntervalAreRangeChecked) {
    Open();
    // 130 is out of range: exactly one refusal appears, TjMax stays 100, and no override key is
    // written, since the -7 default comes back.
    Type(IDC_EXPERT_TJMAX_ENTRY, L"130");
    Click(IDC_EXPERT_SET_TJMAX);
    ASSERT_EQ(Records().messages.size(), 1u);
    EXPECT_EQ(Records().messages[0], TranslatedText(TEXT_DLG_EXPERT_TEXT_TJ));
    EXPECT_EQ(temperature->m_iTjMax, 100);
    EXPECT_EQ(theApp.GetProfileInt(S, L"tjunctionoverride", -7), -7);

    Type(IDC_EXPERT_TJMAX_ENTRY, L"95");
    Click(IDC_EXPERT_SET_TJMAX);
    EXPECT_EQ(Text(IDC_EXPERT_TJMAX), L"95 \u00B0C");
    EXPECT_EQ(temperature->m_iTjMax, 95);
    EXPECT_TRUE(temperature->m_bTjMaxOverride);
    EXPECT_EQ(theApp.GetProfileInt(S, L"tjunctionoverride", 0), 95);

    // Returning to the default keeps the key and stores -1 in it.
    Click(IDC_EXPERT_DEFAULT_TJMAX);
    EXPECT_FALSE(temperature->m_bTjMaxOverride);
    EXPECT_EQ(theApp.GetProfileInt(S, L"tjunctionoverride", 0), -1);

    // Emptying the records makes the count below cover only the rebuild refusal.
    Records() = Recorded();
    Type(IDC_EXPERT_REBUILD, L"5");  // still typing "50": refused at once
    EXPECT_EQ(Records().messages.size(), 1u);
    // The refused partial entry leaves 60 in both theApp and the profile.
    EXPECT_EQ(theApp.m_iRebuildInterval, 60);
    EXPECT_EQ(theApp.GetProfileInt(S, L"rebuildinterval", 0), 60);
    Type(IDC_EXPERT_REBUILD, L"50");
    EXPECT_EQ(theApp.m_iRebuildInterval, 50);
    EXPECT_EQ(theApp.GetProfileInt(S, L"rebuildinterval", 0), 50);
    // The auto radio group clears normal while laptop stores 3 and sets the gain to 0.1.
    Click(IDC_EXPERT_GPU_LAPTOP);
    EXPECT_DOUBLE_EQ(theApp.m_dGpuRegulatorGain, 0.1);
    EXPECT_EQ(theApp.GetProfileInt(S, L"gpuregulator", 0), 3);
    EXPECT_FALSE(Checked(IDC_EXPERT_GPU_NORMAL));
}

TEST_F(ExpertPage, OffsetKeyAndTheAmdDefault) {
    // Intel: an empty field creates no key.
    Open();
    EXPECT_EQ(Text(IDC_EXPERT_OFFSET), L"");
    EXPECT_FALSE(OffsetKeyExists());
    // Text that is not a number yields 0, and with no key yet a 0 is not written.
    Type(IDC_EXPERT_OFFSET, L"abc");
    EXPECT_EQ(page->m_iTemperatureOffset, 0);
    EXPECT_FALSE(OffsetKeyExists());
    // A non-zero offset creates the key.
    Type(IDC_EXPERT_OFFSET, L"7");
    EXPECT_EQ(page->m_iTemperatureOffset, 7);
    EXPECT_EQ(theApp.GetProfileInt(L"correction", L"temperature_offset", 0), 7);

    // A newer AMD processor on a fresh profile gets 15 degrees.
    kvtest::RemoveTestProfile();
    cpu->m_iVendor = 2;
    cpu->m_iFamily = 0x17;
    Open();
    EXPECT_EQ(page->m_iTemperatureOffset, 15);
    EXPECT_EQ(Text(IDC_EXPERT_OFFSET), L"15 \u00B0C");
    // The AMD default is written at opening, so from here on the key exists and empty input stores
    // 0.
    EXPECT_EQ(theApp.GetProfileInt(L"correction", L"temperature_offset", 0), 15);
    Type(IDC_EXPERT_OFFSET, L"");  // the key exists now: clearing stores 0
    EXPECT_EQ(theApp.GetProfileInt(L"correction", L"temperature_offset", -1), 0);
    Open();  // and the user's 0 is kept
    EXPECT_EQ(page->m_iTemperatureOffset, 0);
}

TEST_F(ExpertPage, HistoryOptionsAndRecalibrationRestart) {
    Open();
    page->m_comboDays.SetCurSel(2);
    // SetCurSel sends no notification, so CBN_SELCHANGE is sent by hand with the combo's handle,
    // as a user's choice would send it.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EXPERT_DAYS, CBN_SELCHANGE), LPARAM(page->GetDlgItem(IDC_EXPERT_DAYS)));
    EXPECT_EQ(theApp.GetProfileInt(L"graphic", L"graphic_day_buffer", 0), 3);
    EXPECT_TRUE(theApp.m_bRestart);
    // The page requests a restart that opens on tab 7.
    EXPECT_EQ(theApp.m_iRestartTab, 7);
    EXPECT_EQ(theApp.m_iGraphicDayBuffer, 3);  // the running copy waits for the restart

    theApp.m_bRestart = false;
    Click(IDC_EXPERT_DAYS_DISK);
    EXPECT_EQ(theApp.GetProfileInt(L"graphic", L"graphic_day_buffer_disk", -1), 0);
    EXPECT_TRUE(theApp.m_bRestart);

    theApp.m_bRestart = false;
    // Recalibrating writes cores -1, core_delta 1 and a reason string, then asks for a restart.
    Click(IDC_EXPERT_RECALIBRATE);
    EXPECT_EQ(theApp.GetProfileInt(L"calibration", L"cores", 0), -1);
    EXPECT_EQ(theApp.GetProfileInt(L"calibration", L"core_delta", 0), 1);
    EXPECT_EQ(theApp.m_strRecalibrateReason, "Callibration button");
    EXPECT_TRUE(theApp.m_bRestart);
}
