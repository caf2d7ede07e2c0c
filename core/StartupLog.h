// The start-up log: written from the first moment of start-up, before the Logging page
// exists; UTF-16LE with byte-order mark, three generations in the per-user log folder.
#pragma once

#include "framework/KvString.h"

// Full name of the current start-up log; empty until RotateStartupLog, and left empty
// when the name does not fit (then no start-up log is written).
extern wchar_t g_szStartupLogName[292];

// The per-user log folder (created) followed by name.
CString GetLogFolderPath(const wchar_t* name);
// Shifts the two earlier logs on and starts the current one with its first line.
void RotateStartupLog();
// Writes one time-stamped line; bFirst recreates the file. Line feeds become CR LF.
void WriteStartupLog(const wchar_t* text, bool bFirst);
