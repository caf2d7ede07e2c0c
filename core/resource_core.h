// Resource ids of the application core.
#pragma once

// The Logging page and its controls.
#define IDD_DLG_LOGGING 135
#define IDC_LOGGING_EDIT 1816
#define IDC_LOGGING_DEBUG 1102
#define IDC_LOGGING_MAIL 31
