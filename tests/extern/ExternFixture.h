// The Extern page as a real window under Xvfb, in a modeless sheet of its own, over a
// fresh profile; a temperature store and a GPU arbiter read its state. The test drives
// the page's one-second ticks itself. Open Hardware Monitor answers from a scripted WMI.
#pragma once

#include <gtest/gtest.h>

#include "core/DlgLogging.h"
#include "core/Translation.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "sensing/DlgExtern.h"
#include "sensing/Gpu.h"
#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "sensing/OpenHardwareMonitor.h"
#include "sensing/Temperature.h"
#include "standins/MonitorBlocks.h"
#include "tests/common/PageInSheet.h"
#include "tests/common/TestSupport.h"
#include "tests/gpu/ScriptedWmi.h"

#include <memory>
#include <string>

namespace kvtest {

// The scripted WMI that every Open Hardware Monitor reader of the page gets; counts
// the connections the page asks for.
struct OpenHmScript {
    bool available = false;
    int connects = 0;
    float cpu = 45, gpu = 60;
};

class CCountingWmi : public ScriptedWmi {
public:
    explicit CCountingWmi(OpenHmScript& script) : m_script(script) {
        if (!script.available) hrConnect = E_FAIL;
        results[kQueryCpu] = {Hardware(L"Stand-in CPU", L"/intelcpu/0")};
        results[kQueryGpu] = {Hardware(L"Stand-in GPU", L"/nvidiagpu/0")};
        results[kQuerySensor] = {Sensor(L"CPU Package", L"/intelcpu/0/temperature/0", L"/intelcpu/0", script.cpu),
                                 Sensor(L"GPU Core", L"/nvidiagpu/0/temperature/0", L"/nvidiagpu/0", script.gpu)};
    }
    HRESULT ConnectServer(const wchar_t* ns) override {
        ++m_script.connects;
        return ScriptedWmi::ConnectServer(ns);
    }

private:
    OpenHmScript& m_script;
};

// HWiNFO's block with one CPU and one GPU temperature, and its mutex.
class HwinfoBlock {
public:
    explicit HwinfoBlock(double cpu, double gpu = 55)
        : m_block(hwinfo::kMappingName, standin::HwinfoBlockSize(2, 2)),
          m_mutex(CreateMutexW(nullptr, FALSE, hwinfo::kMutexName)) {
        standin::WriteHwinfoBlock(m_block.data(), {{"CPU [#0]: Test", "CPU"}, {"GPU [#0]: Test", "GPU"}},
                                  {{hwinfo::kTypeTemperature, 0, "CPU Package", "\xB0" "C", cpu},
                                   {hwinfo::kTypeTemperature, 1, "GPU Temperature", "\xB0" "C", gpu}},
                                  m_poll);
    }
    ~HwinfoBlock() {
        if (m_mutex) CloseHandle(m_mutex);
    }
    // A new CPU value with a new poll time, as HWiNFO writes it.
    void SetCpu(double value) {
        standin::SetHwinfoValue(m_block.data(), 0, value);
        standin::HwinfoHeader(m_block.data())->pollTime = ++m_poll;
    }
    bool ok() const { return m_block.ok() && m_mutex; }

private:
    standin::SharedBlock m_block;
    HANDLE m_mutex;
    int64_t m_poll = 1;
};

class ExternFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableW(L"KV_NO_MESSAGEBOX", L"1");
        theApp.SetRegistryKey(L"Zandrel");
        RemoveTestProfile();
        g_pszTranslation[TEXT_DIALOG_EXTERN_RUNNING] = const_cast<wchar_t*>(L"running");
        g_pszTranslation[TEXT_DIALOG_EXTERN_DEACTIVATED] = const_cast<wchar_t*>(L"Deactivated");
        theApp.m_pSettings = new CXml;
        theApp.m_pSettings->m_strLogFolder = m_dir.path().c_str();
        theApp.m_pDlgLogging = new CDlgLogging;
    }
    void TearDown() override {
        m_store.SetOutsideSource(nullptr);
        m_gpu.SetExternSources(nullptr);
        m_page.Close();
        delete theApp.m_pDlgLogging;
        theApp.m_pDlgLogging = nullptr;
        delete theApp.m_pSettings;
        theApp.m_pSettings = nullptr;
        theApp.m_bExitThreads = false;
        g_pszTranslation[TEXT_DIALOG_EXTERN_RUNNING] = nullptr;
        g_pszTranslation[TEXT_DIALOG_EXTERN_DEACTIVATED] = nullptr;
        SetCurrentDirectoryW(ProgramFolder().c_str());
        RemoveTestProfile();
    }
    // Opens the page (shown when visible) with its timer stopped; the store and the
    // arbiter read its state.
    void Open(bool visible) {
        m_page.Make().SetOpenHmWmiFactory([this] { return std::make_unique<CCountingWmi>(m_openHm); });
        // Created as it is to be seen: hiding a shown window costs a second under Wine.
        ASSERT_TRUE(m_page.Open(WS_POPUP | WS_CAPTION | (visible ? WS_VISIBLE : 0)));
        ASSERT_TRUE(m_page->KillTimer(CDlgExtern::kTimerId)) << "the one-second timer was not running";
        ASSERT_EQ(bool(m_page->IsWindowVisible()), visible);
        m_store.SetOutsideSource(m_page.get());
        m_gpu.SetExternSources(m_page.get());
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) m_page->OnTimer(CDlgExtern::kTimerId);
    }
    // Clicks a check box as the user does.
    void Click(int id) { ::SendMessageW(m_page->GetDlgItem(id), BM_CLICK, 0, 0); }
    // Picks an entry of a list as the user does: the list then tells the page.
    void Pick(int id, int entry) {
        HWND list = m_page->GetDlgItem(id);
        ::SendMessageW(list, CB_SETCURSEL, WPARAM(entry), 0);
        ::SendMessageW(m_page->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(list));
    }
    CString Text(int id) { return m_page->GetDlgItemText(id); }
    bool Shown(int id) { return ::IsWindowVisible(m_page->GetDlgItem(id)) != 0; }
    int Count(int id) { return int(::SendDlgItemMessageW(m_page->m_hWnd, id, CB_GETCOUNT, 0, 0)); }
    int Selected(int id) { return int(::SendDlgItemMessageW(m_page->m_hWnd, id, CB_GETCURSEL, 0, 0)); }
    CString Entry(int id, int i) {
        wchar_t text[512] = {};
        ::SendDlgItemMessageW(m_page->m_hWnd, id, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        return text;
    }
    CString Profile(const wchar_t* key) { return theApp.GetProfileString(L"extern", key, L"<none>"); }
    std::wstring Logged() const { return theApp.m_pDlgLogging->GetViewText().GetString(); }
    // The store's core 0 after one pass; -1 when the pass gave it no reading.
    int StoreCpu() {
        if (!m_store.ReadAll() || !m_store.m_bPresent[0]) return -1;
        return m_store.m_iTemperature[0];
    }
    int ArbiterGpu(int k) {
        int t = -1, maximum = 0;
        return m_gpu.ReadTemperature(k, t, maximum) ? t : -1;
    }

    TempDir m_dir;
    OpenHmScript m_openHm;
    CTemperature m_store{TemperatureSurroundings{}};
    CGpu m_gpu;
    PageInSheet<CDlgExtern> m_page;
};

}  // namespace kvtest
