// The GUI entry point: hands control to the one application object.
#include "framework/App.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int showCmd) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    return app->AppMain(instance, cmdLine, showCmd);
}
