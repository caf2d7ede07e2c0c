// The status text that answers every status poll of the remote manager: host, version,
// temperatures, run percentages, targets, limits and the task list, as one run of tags.
#pragma once

#include "framework/KvString.h"

// What the text is built from besides the two parts that arrive by message.
struct RemoteStatusValues {
    CStringA hostName;
    CStringA programsPart;      // "<PV ..><AC ..>...<DG ..>" from the control loop
    CStringA temperaturesPart;  // the CT and GT tags
    CStringA randomText;        // 7 characters of RandomText
    int autoActive = 0;
    int cpuTarget = 0;  // in the display unit
    int gpuTarget = 0;  // the first GPU target, in the display unit
    int dutyMax = 0;
    int dutyMin = 0;
    CStringA taskText;  // ANSI code page
};

// Longest status text: its cipher form (10 characters per started 8 bytes) still fits
// the server's reply limit of 17407 bytes.
const int kMaxRemoteStatusLength = 17407 / 10 * 8;

// "<CT%d %.1f>" for every core position 0-31 with a value of 0 or more, then
// "<GT%d %.1f>" for graphics-card positions 32-39 (numbered 0-7).
CStringA RemoteTemperaturesPart(const float values[40]);
// The whole text. A task text that would make it longer than kMaxRemoteStatusLength is
// cut, so the end marker always stands.
CStringA ComposeRemoteStatusText(const RemoteStatusValues& v);
// The computer's host name as the sockets library gives it; empty on failure.
CStringA RemoteHostName();

// The Preference page's rebuild (UWM_PROGRAMS_STATUS): host name, the programs part,
// the temperatures part, new random characters and the Programs page's targets, limits
// and task text, written to theApp.m_strRemoteStatus under the remote-status lock.
void RebuildRemoteStatus(const CStringA& programsPart, const CStringA& temperaturesPart);
