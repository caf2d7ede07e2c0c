// The application object: the program's shared state.
#pragma once

#include "framework/afx.h"

class CZandrelCpuApp : public CWinApp {
public:
    CZandrelCpuApp();
    ~CZandrelCpuApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
};

extern CZandrelCpuApp theApp;
