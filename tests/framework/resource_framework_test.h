// Ids of the dialog templates that only the framework tests use (60000 and up).
#pragma once

#define IDD_FWTEST_MODAL 60001     // modal dialog: an edit, OK, Cancel and a Go button
#define IDD_FWTEST_PAGE_A 60002    // first sheet page: two edits and a check box
#define IDD_FWTEST_PAGE_B 60003    // second sheet page: an edit and a report list
#define IDD_FWTEST_MODELESS 60004  // modeless dialog: two edits

#define IDC_FWTEST_EDIT 60101
#define IDC_FWTEST_GO 60102
#define IDC_FWTEST_A1 60111
#define IDC_FWTEST_A2 60112
#define IDC_FWTEST_ACHECK 60113
#define IDC_FWTEST_B1 60121
#define IDC_FWTEST_BLIST 60122
#define IDC_FWTEST_M1 60131
#define IDC_FWTEST_M2 60132
