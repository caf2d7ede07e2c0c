// The Programs page's target and limit fields as text, and as the remote manager sets them.
#pragma once

#include "framework/KvString.h"

// Reads a GPU target list "70;75": fills targets (the first value in all 8 entries,
// then one per value), returns the count and the list as it is stored again.
// With count 0 the array keeps its old values and the rewritten text is empty.
int ParseTemperatureList(int* targets, const wchar_t* text, CString& rewritten);

// The CPU target as typed: the whole field as a decimal number, 0 when it holds none.
// The control loop and the unit switch both read it so, and so agree on the target.
int ParseTargetField(const wchar_t* text);

// A CPU run-percentage limit as typed: 1-100 (0 or empty gives 1, above 100 gives 100).
int ParseDutyField(const wchar_t* text);

// The first count targets joined by ";".
CString JoinTemperatureList(const int* targets, int count);

// The value tags of a settings request: the integer after the first "<AA", "<SC", "<SG",
// "<XC", "<MC" (white space skipped, optional sign, no digits = 0), -1 when absent.
struct RemoteSettings {
    int autoActive = -1;
    int cpuTarget = -1;
    int gpuTarget = -1;
    int dutyMax = -1;
    int dutyMin = -1;
};
RemoteSettings ParseRemoteSettings(const char* request);
