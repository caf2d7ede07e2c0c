// The Temperature page's neighbours as the program has them: the Graph page and the
// graph windows, the floating window, the Programs and Preference pages, the log.
#pragma once

#include "sensing/DlgTemperature.h"

class CAppTemperaturePageSurroundings : public ITemperaturePageSurroundings {
public:
    HWND LogWindow() override;
    bool MainWindowVisible() override;
    bool ReadGpu(int k, int& degrees) override;
    bool GpuPresent() override;
    bool GraphEnabled() override;
    HWND GraphPage() override;
    HWND GraphWindow(int i) override;
    HWND Floater() override;
    HWND PreferencePage() override;
    TemperatureTargets Targets() override;
    void ConvertTargetsUnit(bool toFahrenheit) override;
    void RequestRestart() override;
};
