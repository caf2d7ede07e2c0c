/*
 * Turns the BOINC worker's task data into what the Programs page needs. FillTargets walks each
 * task and its children into the CPU and GPU process lists. TaskLook, TaskCells and ChildCells
 * give a row its colour and nine text cells, and TaskLine joins those cells into one line of text.
 * FromLibrary turns the library's narrow strings into wide text, and DevicePositions maps BOINC's
 * eight device bus slots onto indexes in a table of bus numbers.
 */
#include "throttle/BoincResults.h"

#include "core/Translation.h"
#include "gridwire/Gridwire.h"
#include "throttle/ProcessList.h"

#include <windows.h>

namespace boincresults {

namespace {

// A task can enter both lists, and each list it enters adds its pid to sum, so a task with both
// CPU and GPU counts adds its pid twice. CPU entries always get device -1.
void AddTarget(const RpcTask& t, CProcessList& cpu, CProcessList& gpu, int& sum) {
    if (t.m_iCpu > 0) {
        cpu.Add(t.m_iPid, 0, -1, L"", 0);
        sum += t.m_iPid;
    }
    if (t.m_iGpu > 0) {
        gpu.Add(t.m_iPid, 0, t.m_iDevice, L"", 0);
        sum += t.m_iPid;
    }
}

CString Number(int v) {
    CString s;
    s.Format(L"%d", v);
    return s;
}

// Device 0 shows the count alone; for example m_iGpu 1 with m_iDevice 2 gives "1 2".
CString GpuCell(const RpcTask& t) {
    CString s;
    if (t.m_iDevice > 0) s.Format(L"%d %d", t.m_iGpu, t.m_iDevice);
    else s.Format(L"%d", t.m_iGpu);
    return s;
}

}  // namespace

CString FromLibrary(const char* text) {
    if (!text || !*text) return CString();
    // This first call only tests the text: with MB_ERR_INVALID_CHARS it returns 0 when the bytes
    // are not valid UTF-8.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    // Not UTF-8: the ANSI code page.
    const UINT cp = n > 0 ? CP_UTF8 : CP_ACP;
    // A length of -1 counts the terminator, so m includes it and the CString built from w stops at
    // that null.
    const int m = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    if (m <= 0) return CString();
    std::wstring w(size_t(m), L'\0');
    MultiByteToWideChar(cp, 0, text, -1, &w[0], m);
    return CString(w.c_str());
}

int FillTargets(const CRpcData& data, CProcessList& cpu, CProcessList& gpu) {
    int sum = 0;
    for (const RpcTask* t : data.m_tasks) {
        if (!t) continue;
        if (t->m_iRunning != 0 && t->m_iState < 3) AddTarget(*t, cpu, gpu, sum);
        // Children are added whatever the parent's running flag or state is.
        for (const RpcTask* c : t->m_children)
            if (c) AddTarget(*c, cpu, gpu, sum);
    }
    return sum;
}

RowLook TaskLook(const RpcTask& t) {
    const CString idle = TranslatedText(TEXT_DIALOG_PROGRAMS_STATUS_IDLE);
    if (t.m_iRunning == 0) return {0xC0C0C0, idle};
    if (t.m_iState >= 3) return {0xC9C9C9, idle + L" <"};
    if (t.m_iGpu > 0) return {0xDBFDAC, CString()};
    return {0x9FFC78, CString()};
}

CString ProgressCell(double progress) {
    // head[3] stays 0 as the terminator, and whole + 1 keeps head[2] in 1..101 so it never ends
    // the string early. For example 42.7 gives the marks 1, 2, 43 followed by "43", and 0 gives 1,
    // 1, 1 followed by "0".
    wchar_t head[4] = {1, wchar_t(progress == 0 ? 1 : 2), 0, 0};
    int whole = int(progress);
    if (whole < 0) whole = 0;
    if (whole > 100) whole = 100;
    head[2] = wchar_t(whole + 1);
    CString s(head);
    s.AppendFormat(L"%.0f", progress);
    return s;
}

void TaskCells(const RpcTask& t, const CString& status, CString cells[9]) {
    cells[0] = status;
    cells[1] = Number(t.m_iCpu);
    cells[2] = GpuCell(t);
    cells[3] = ProgressCell(t.m_dProgress);
    cells[4] = Number(t.m_iPid);
    cells[5] = Number(t.m_iRunning);
    cells[6] = Number(t.m_iSlot);
    cells[7] = FromLibrary(t.m_strProject.c_str());
    cells[8] = FromLibrary(t.m_strName.c_str());
}

void ChildCells(const RpcTask& c, CString cells[9]) {
    TaskCells(c, L"Child", cells);
    // A child row keeps only cells 0-5; the slot, project and name cells are blanked.
    cells[6].Empty();
    cells[7].Empty();
    cells[8].Empty();
}

CString TaskLine(const CString cells[9]) {
    CString line = L" " + cells[0];
    line += TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_CPU);
    line += L": " + cells[1] + L" ";
    line += TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_GPU);
    // Mid(3) skips ProgressCell's three marker characters, so only the printed percent appears in
    // the line.
    line += L": " + cells[2] + L" " + cells[3].Mid(3) + L"% PID: " + cells[4] + L" T: " + cells[5] + L" Slot: " +
            cells[6] + L" ";
    line += TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_PROJECT);
    line += L": " + cells[7] + L" ";
    line += TranslatedText(TEXT_DIALOG_PROGRAMS_COLUMN_TASK);
    line += L": " + cells[8];
    return line;
}

void DevicePositions(const int32_t busSlots[8], bool nvidiaFound, const int* busNumbers, int busCount,
                     int positions[8]) {
    for (int i = 0; i < 8; ++i) positions[i] = -1;
    if (!nvidiaFound) return;
    // Each device takes the index of the first matching bus number, and slots outside 0..64 stay
    // -1. For example busSlots[0] = 3 with busNumbers {1, 3} gives positions[0] = 1.
    for (int i = 0; i < 8; ++i) {
        const int s = busSlots[i];
        if (s < 0 || s > 64) continue;
        for (int j = 0; j < busCount; ++j) {
            if (busNumbers[j] == s) {
                positions[i] = j;
                break;
            }
        }
    }
}

}  // namespace boincresults
