/*
 * Builds the CPU and GPU target lists of the throttle and hands them on. Build first lets
 * RescanWhenDue refresh BOINC and empties both lists. FindTargetProcesses then merges the user's
 * program names with BOINC's application names and fills the lists with the running processes
 * whose names contain them. In rule mode the busy processes of the page's last scan join the CPU
 * list. GPU rows still without a device get one in rotation, and HandOverTargets gives both lists
 * to the driver or to the regulator threads.
 */
#include "throttle/TargetBuilder.h"

#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/Boinc.h"
#include "throttle/ProcessList.h"
#include "throttle/Regulators.h"
#include "throttle/ThreadControl.h"

#include <vector>

namespace {

// Limits only the growth from BOINC names; the user's own names are always kept.
const int kMaxNames = 2020;
const int kUnknownDevice = -11;  // a BOINC GPU task whose device is not known

// Appends the listing line of a row with the translated format (name, id, threads).
void AppendRow(CString& text, int position, const CProcessList& list, int r) {
    text.AppendFormat(TranslatedText(position), list.m_strName[r].GetString(), list.m_iPid[r], list.m_iThreads[r]);
}

// Rows with a thread count of 0 count as empty.
int ListRows(CString& text, int position, const CProcessList& list, int& empty) {
    empty = 0;
    for (int r = 0; r < list.m_iCount; ++r) {
        if (list.m_iThreads[r] != 0) AppendRow(text, position, list, r);
        else ++empty;
    }
    return list.m_iCount - empty;
}

}  // namespace

// Both lists are owned here, freed by the destructor and reused on every build. m_pBoinc may be
// null, and then no BOINC names are merged.
CTargetBuilder::CTargetBuilder(ITargetPage* page, int slotLimit) : m_pPage(page) {
    m_pCpuTargets = new CProcessList(slotLimit);
    m_pGpuTargets = new CProcessList(slotLimit);
    m_pBoinc = theApp.m_pBoinc;
}

CTargetBuilder::~CTargetBuilder() {
    delete m_pCpuTargets;
    delete m_pGpuTargets;
}

// Without low percentages a rescan comes on every 16th call: calls 1 to 15 see c from 0 to 14, and
// the 16th sees 15, rescans and resets to 0. A GPU percentage below limit forces c to 15, so this
// call rescans. A CPU percentage below limit rescans at once.
void CTargetBuilder::RescanWhenDue(int limit) {
    int c = m_iRescanCounter;
    if (theApp.m_iGpuPercentageLowest < limit) c = m_iRescanCounter = 15;
    bool rescan;
    if (theApp.m_iCpuPercentage.load() < limit) {
        m_iRescanCounter = 16;
        rescan = true;
    } else {
        m_iRescanCounter = c + 1;
        rescan = c >= 15;
    }
    if (rescan) {
        m_pPage->RescanBoinc();
        m_iRescanCounter = 0;
    }
}

int CTargetBuilder::FindTargetProcesses(CProcessList* cpu, CProcessList* gpu, int& cpuCount, int& gpuCount,
                                        CString& text) {
    cpuCount = gpuCount = 0;
    std::vector<CString> names;
    const int users = m_pPage->ProgramCount();
    for (int i = 0; i < users; ++i) {
        CString n = m_pPage->ProgramName(i);
        n.MakeLower();
        names.push_back(n);
    }
    if (m_pBoinc) {
        // Restarts the iterator so every build walks BOINC's whole application list.
        m_pBoinc->m_iNextApplication = 0;
        CString app;
        while (m_pBoinc->NextApplication(app)) {
            app.MakeLower();
            bool covered = false;
            for (int k = 0; k < users; ++k) {
                // The shorter name stays: it matches more processes.
                if (names[size_t(k)].Find(app) >= 0) names[size_t(k)] = app;
                if (app.Find(names[size_t(k)]) >= 0) covered = true;
            }
            if (!covered && int(names.size()) < kMaxNames) names.push_back(app);
        }
    }
    const bool gpuPresent = m_pPage->GpuPresent();
    CThreadControl control;
    for (const CString& n : names) {
        // A '$' prefix searches the GPU list only, with the name cut to 255 characters. '+'
        // searches both lists, and no prefix searches the CPU list. Nothing joins the GPU list
        // without a GPU.
        const WCHAR mark = n.GetAt(0);
        if (mark == L'$') {
            if (gpuPresent) control.FindProcesses(n.Mid(1, 255), gpu);
        } else if (mark == L'+') {
            const CString rest = n.Mid(1);
            if (gpuPresent) control.FindProcesses(rest, gpu);
            control.FindProcesses(rest, cpu);
        } else {
            control.FindProcesses(n, cpu);
        }
    }
    CString rows;
    int cpuEmpty = 0, gpuEmpty = 0;
    cpuCount = ListRows(rows, TEXT_DLG_PROGRAMS_TEXT_CPU_THREAD, *cpu, cpuEmpty);
    if (gpuPresent) gpuCount = ListRows(rows, TEXT_DLG_PROGRAMS_TEXT_GPU_THREAD, *gpu, gpuEmpty);
    const int total = cpuCount + gpuCount;
    // The footer with the raw and empty row counts is written only when some row was listed.
    if (total > 0) {
        rows += CString(L'-', 117);
        rows.AppendFormat(L"   %d %d %d %d\r\n", cpu->m_iCount, cpuEmpty, gpuPresent ? gpu->m_iCount : 0, gpuEmpty);
    }
    text.Format(TranslatedText(TEXT_DLG_PROGRAMS_TEXT_MATCHING), total);
    text += rows;
    return total;
}

// Example with two GPU threads: rows holding -1, -11, -1 become 0, 1, 0 and true is returned. Rows
// already 0 or above keep their device.
bool CTargetBuilder::AssignGpuIndexes(CProcessList* gpu) {
    bool unknown = false;
    int next = 0;
    const int threads = theApp.m_iGpuThreads > 0 ? theApp.m_iGpuThreads : 1;
    for (int r = 0; r < gpu->m_iCount; ++r) {
        if (gpu->m_iGpu[r] >= 0) continue;
        if (gpu->m_iGpu[r] == kUnknownDevice) unknown = true;
        gpu->m_iGpu[r] = next;
        if (++next >= threads) next = 0;
    }
    return unknown;
}

int CTargetBuilder::Build(bool ruleMode, CString& text) {
    RescanWhenDue(ruleMode ? 6 : 4);
    m_pCpuTargets->Reset();
    m_pGpuTargets->Reset();
    int cpuCount = 0, gpuCount = 0;
    const int matched = FindTargetProcesses(m_pCpuTargets, m_pGpuTargets, cpuCount, gpuCount, text);
    int found = matched;
    m_iRuleNumber = gpuCount;
    if (ruleMode) {
        // named is taken before rows are added, so only the named targets are compared. Each scan
        // row that is already one is marked idle in the scan itself, so it is never added twice.
        if (CProcessList* scan = m_pPage->LastScan()) {
            const int named = m_pCpuTargets->m_iCount;
            for (int r = 0; r < scan->m_iCount; ++r) {
                for (int k = 0; k < named; ++k)
                    if (m_pCpuTargets->m_iPid[k] == scan->m_iPid[r]) scan->m_bIdle[r] = 1;
                // The program never throttles itself, busy or not.
                if (DWORD(scan->m_iPid[r]) == GetCurrentProcessId()) continue;
                if (scan->m_bIdle[r] || scan->m_iCpuTimeUsed[r] <= 4) continue;
                m_pCpuTargets->Add(scan->m_iPid[r], scan->m_iThreads[r], -1, scan->m_strName[r], 0);
                ++found;
                text.AppendFormat(L"%d%%: ", scan->m_iCpuTimeUsed[r]);
                AppendRow(text, TEXT_DLG_PROGRAMS_TEXT_CPU_THREAD, *m_pCpuTargets, m_pCpuTargets->m_iCount - 1);
            }
        }
    }
    // With no target the Active box is cleared first, so the regulators are handed active = false.
    if (found == 0) m_pPage->SetActiveChecked(false);
    const bool active = m_pPage->IsActiveChecked();
    // Rule mode rotates devices the same way but ignores unknown devices and always turns
    // per-device control off.
    if (ruleMode) {
        int next = 0;
        const int threads = theApp.m_iGpuThreads > 0 ? theApp.m_iGpuThreads : 1;
        for (int r = 0; r < m_pGpuTargets->m_iCount; ++r) {
            if (m_pGpuTargets->m_iGpu[r] >= 0) continue;
            m_pGpuTargets->m_iGpu[r] = next;
            if (++next >= threads) next = 0;
        }
        theApp.m_bGpuPerDevice = false;
    } else {
        const bool unknown = AssignGpuIndexes(m_pGpuTargets);
        theApp.m_bGpuPerDevice = theApp.m_bRpcConnected && !unknown && theApp.m_bGpuPositions;
    }
    HandOverTargets(active);
    return found;
}

void CTargetBuilder::HandOverTargets(bool active) {
    const bool gpuPresent = m_pPage->GpuPresent();
    // The driver path sets the reset flag before sending the lists, and then no regulator thread
    // is touched.
    if (theApp.m_bDriverRegulates) {
        theApp.m_bDriverListReset = true;
        theApp.SendPidList(false, m_pCpuTargets);
        if (gpuPresent) theApp.SendPidList(true, m_pGpuTargets);
        theApp.SendDriverPercentages(active);
        return;
    }
    // Regulator slots are capped at 32 for CPU and 10 for GPU whatever the thread counts say;
    // empty slots are skipped.
    for (int i = 0; i < theApp.m_iCpuThreads && i < 32; ++i)
        if (CThreadRegulatorCPU* r = theApp.m_pThreadRegulatorCpu[i]) r->SetProcesses(i, active, *m_pCpuTargets);
    if (gpuPresent)
        for (int i = 0; i < theApp.m_iGpuThreads && i < 10; ++i)
            if (CThreadRegulatorGPU* r = theApp.m_pThreadRegulatorGpu[i]) r->SetProcesses(active, *m_pGpuTargets);
}
