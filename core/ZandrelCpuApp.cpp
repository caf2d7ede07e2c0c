#include "core/ZandrelCpuApp.h"

#include "core/CrashHandler.h"
#include "core/ProfileTypeReport.h"

// Constructed in this order, destroyed in reverse.
CZandrelCpuApp theApp;
CStringA g_strDriverLog;
CStringA g_strDriverMessage;

CZandrelCpuApp::CZandrelCpuApp() : CWinApp(nullptr) {
    for (auto& p : m_iGpuPercentage) p.store(100, std::memory_order_relaxed);
    for (auto& s : m_iBoincBusSlots) s.store(-1, std::memory_order_relaxed);
    for (double& d : m_dGpuRegulator) d = 50.0;
}

CZandrelCpuApp::~CZandrelCpuApp() = default;

int CZandrelCpuApp::Run() { return CWinApp::Run(); }

// The pump's idle moment is also where the crash filter is put back, should a library
// loaded meanwhile have installed its own.
BOOL CZandrelCpuApp::OnIdle(LONG count) {
    if (count == 0) ReassertCrashHandler();
    return CWinApp::OnIdle(count);
}

bool CZandrelCpuApp::OnCmdMsg(UINT id, int code) {
    if (id == ID_HELP) {
        OnHelp();
        return true;
    }
    return CWinApp::OnCmdMsg(id, code);
}

void CZandrelCpuApp::OnProfileTypeMismatch(const wchar_t* section, const wchar_t* entry, DWORD foundType,
                                           bool wantNumber) const {
    const CString message = ProfileTypeReport().Take(section, entry, foundType, wantNumber);
    if (!message.IsEmpty()) LogProfileTypeMessage(message);
}
