// The program's own window and thread messages, all in the WM_USER range.
// One list, so two subsystems never pick the same number.
#pragma once

#include <windows.h>

// Notification-area icon and its menu commands (main window).
#define UWM_TRAY_NOTIFY (WM_USER)
#define UWM_TRAY_GRAPH (WM_USER + 102)
#define UWM_TRAY_GRAPH2 (WM_USER + 103)
#define UWM_TRAY_OPEN (WM_USER + 104)
#define UWM_TRAY_EXIT (WM_USER + 105)
#define UWM_TRAY_ABOUT (WM_USER + 106)
#define UWM_TRAY_UPDATE (WM_USER + 107)
#define UWM_TRAY_GPU_PRESET1 (WM_USER + 108)
#define UWM_TRAY_GPU_PRESET2 (WM_USER + 109)
#define UWM_TRAY_GPU_PRESET3 (WM_USER + 110)

// Floating window: wParam CPU run percentage, lParam GPU run percentage.
#define UWM_FLOATER_VALUES (WM_USER + 200)
#define UWM_FLOATER_COLORS_CHANGED (WM_USER + 201)

// Remote manager server -> Graph page (wParam start index text, lParam reply buffer).
#define UWM_REMOTE_GRAPH_REQUEST (WM_USER + 210)
// Remote manager server -> Programs page (wParam the decrypted settings request).
#define UWM_REMOTE_SETTINGS (WM_USER + 212)
// Temperature page -> Graph page and graph windows (wParam series, lParam value x 10).
#define UWM_GRAPH_SAMPLE (WM_USER + 213)

// Preference page -> server thread (wParam RemoteStatusParams*).
#define UWM_REMOTE_STATUS (WM_USER + 300)
// Ends a worker loop (thread message); to the Preference page it forwards the quit.
#define UWM_THREAD_QUIT (WM_USER + 301)
#define UWM_RPC_THREAD_ENDED (WM_USER + 302)
// Process scanner.
#define UWM_SCAN_PROCESSES (WM_USER + 303)
#define UWM_SCAN_DONE (WM_USER + 304)
#define UWM_GRAPH_COLORS_CHANGED (WM_USER + 305)

// Sent (never posted) to the Logging page: wParam LogLine*, lParam the kind
// (0 shown and filed, 1 only while Debug is ticked, 2 filed only).
#define UWM_LOG_LINE (WM_USER + 313)

// BOINC worker requests and answers.
#define UWM_RPC_RESULTS (WM_USER + 314)
#define UWM_RPC_RESULTS_READY (WM_USER + 315)
#define UWM_RPC_VERSION (WM_USER + 316)
#define UWM_RPC_VERSION_READY (WM_USER + 317)
#define UWM_RPC_EXCLUDE (WM_USER + 318)
#define UWM_RPC_DEVICE_POS (WM_USER + 319)
#define UWM_RPC_DEVICE_POS_READY (WM_USER + 320)
#define UWM_RPC_RECONNECT (WM_USER + 321)

// History reader and writer.
#define UWM_HISTORY_SERIES (WM_USER + 323)
#define UWM_HISTORY_READ (WM_USER + 324)
#define UWM_HISTORY_DONE (WM_USER + 325)
#define UWM_HISTORY_WRITE (WM_USER + 326)

// Control loop -> Preference page (wParam the programs part of the status text).
#define UWM_PROGRAMS_STATUS (WM_USER + 330)
// Temperature page -> floating window / Preference page (wParam TemperatureArray*).
#define UWM_FLOATER_TEMPERATURES (WM_USER + 341)
#define UWM_STATUS_TEMPERATURES (WM_USER + 342)
// Calibration run -> progress window.
#define UWM_PROGRESS (WM_USER + 350)
// Preference page <-> Rules page: idle programs.
#define UWM_IDLE_PROGRAMS (WM_USER + 360)
#define UWM_IDLE_PROGRAM_FLAG (WM_USER + 361)
