// Resource ids shared by the program's resource scripts and code.
#pragma once

#define IDR_MAINFRAME 120        // the program icon
#define IDS_VERSION 10020        // the version text
