// Resource ids of the group tool.
#pragma once

#define IDR_ENLISTER 128
#define IDD_ENLISTER_DIALOG 102
#define IDC_ENLISTER_OUTPUT 1000
#define IDC_ENLISTER_USER 1001
#define IDC_ENLISTER_ADD 4
#define IDC_ENLISTER_REMOVE 5
#define IDC_ENLISTER_LIST 6
