// Resource ids of temperature sensing: the Temperature page and the calibration
// progress window.
#pragma once

#define IDD_DLG_TEMPERATURE 132
#define IDD_DLG_PROGRESS 153

// Temperature page: core n (0-31) and graphics card k (0-7).
#define IDC_TEMPERATURE_CORE_FIRST 2201          // latest value, + n
#define IDC_TEMPERATURE_CORE_AVERAGE_FIRST 2250  // average, + n
#define IDC_TEMPERATURE_CORE_LABEL_FIRST 2050    // label, + n
#define IDC_TEMPERATURE_GPU_FIRST 1760           // latest value, + 2k
#define IDC_TEMPERATURE_GPU_AVERAGE_FIRST 1761   // average, + 2k
#define IDC_TEMPERATURE_GPU_LABEL_FIRST 1151     // label, + k
#define IDC_TEMPERATURE_FAHRENHEIT 1027
#define IDC_TEMPERATURE_WARNING_FAHRENHEIT 1029
#define IDC_TEMPERATURE_WARNING_CORE 1032
#define IDC_TEMPERATURE_TICK_COUNTER 1804
// The pages' shared hide command.
#define IDC_TEMPERATURE_HIDE 7

// Calibration progress window.
#define IDC_PROGRESS_BAR 1093
#define IDC_PROGRESS_TEXT 1189
