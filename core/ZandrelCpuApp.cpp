#include "core/ZandrelCpuApp.h"

CZandrelCpuApp theApp;

CZandrelCpuApp::CZandrelCpuApp() = default;
CZandrelCpuApp::~CZandrelCpuApp() = default;

BOOL CZandrelCpuApp::InitInstance() {
    SetRegistryKey(L"Zandrel");
    return TRUE;
}

int CZandrelCpuApp::ExitInstance() { return CWinApp::ExitInstance(); }
