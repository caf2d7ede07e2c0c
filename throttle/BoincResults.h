// What the Programs page makes of the BOINC worker's answers, without a window: the
// target lists from a task list, the task list's rows and text, and BOINC's GPU
// device positions mapped onto NVIDIA's physical GPUs.
#pragma once

#include "framework/KvString.h"

#include <cstdint>

struct CRpcData;
struct RpcTask;
class CProcessList;

namespace boincresults {

// Running tasks below state 3 and every child go into the CPU and GPU lists; returns
// the sum of the process ids added.
int FillTargets(const CRpcData& data, CProcessList& cpu, CProcessList& gpu);

// A row's colour and status text (column 0).
struct RowLook {
    COLORREF colour;
    CString status;
};
RowLook TaskLook(const RpcTask& task);
const COLORREF kChildColour = 0x9FFC78;

// Cells 0-8 of a task row (a child row fills 0-5 with "Child" in 0).
void TaskCells(const RpcTask& task, const CString& status, CString cells[9]);
void ChildCells(const RpcTask& child, CString cells[9]);
// The percentage-bar cell: U+0001, U+0001 or U+0002, the truncated percent + 1, "%.0f".
CString ProgressCell(double progress);
// A task's line of the task text.
CString TaskLine(const CString cells[9]);

// Positions for the 8 BOINC devices: the NVIDIA physical GPU on each bus slot, or -1.
void DevicePositions(const int32_t busSlots[8], bool nvidiaFound, const int* busNumbers, int busCount,
                     int positions[8]);

// A project name from the library (UTF-8) as shown text.
CString FromLibrary(const char* text);

}  // namespace boincresults
