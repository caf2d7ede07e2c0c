// Resource ids of the user interface.
#pragma once

// Pages of the main window whose own controls have not been built yet.
#define IDD_DLG_EXPERT 133
#define IDD_DLG_BOINC 10102
#define IDD_DLG_PREFERENCE 10105
#define IDD_DLG_RULES 10107
#define IDD_DLG_EXTERN 10114
#define IDC_EMPTY_PAGE_TEXT 2990
