// The driver side of the hand-over: process lists as "R1"/"R2" batches, "R3", and the
// sixteen slot percentages with "R4"/"R5" (members of the application object).
#pragma once

#include "framework/KvString.h"

// The percentage list of the sixteen slots: GPU slots 0-7, CPU slots 8-15.
CString DriverPercentageText();
// True when a list reply reports the normal end: its first number is 3 exactly
// ("3e7", 999, means the driver's threads never started).
bool DriverListReplyOk(const wchar_t* reply);
// The driver slot of a target row: GPU index 0-7, or 8 + the CPU slot folded onto the
// driver's eight CPU slots; -1 when the row has no slot the driver serves.
int DriverSlotOf(bool gpu, int slot, int gpuIndex);
