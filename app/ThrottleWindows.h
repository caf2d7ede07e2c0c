// The throttle's calls into the user interface: the tray icon, the floating window and
// the Preference page, each reached through the application object.
#pragma once

#include "throttle/Neighbours.h"

class CAppThrottleWindows : public IThrottleWindows {
public:
    void TrayShowPercentages(int cpuPercentage, int gpuPercentage) override;
    void TrayShowTip(const CString& tip) override;
    void TrayAddIcon() override;
    bool MainWindowVisible() override;
    void FloaterShowPercentages(int cpuPercentage, int gpuPercentage) override;
    IdleTargets PreferenceIdleTargets() override;
    void PreferenceProgramsStatus(const CStringA& status) override;
    void PreferenceIdleProgramRunning(bool running) override;
};
