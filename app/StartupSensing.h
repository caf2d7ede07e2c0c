// The sensing part of the start-up: the log sink, the driver (three tries), its version and
// status, the GPU objects and regulators, the process scanner, the processor
// objects, the temperature store and the CPU regulators.
#pragma once

#include "core/ZandrelCpuApp.h"

#include <cstdint>

class CSystemDriver;

// How start-up opens the driver. The default is the real service start and device
// open; tests put a scripted client in its place.
class IDriverOpener {
public:
    virtual ~IDriverOpener() = default;
    virtual CSystemDriver* Create();
    virtual bool Manage(CSystemDriver* driver);
};

struct SensingStartupOptions {
    IDriverOpener* m_pOpener = nullptr;  // null: the real driver
    DWORD m_dwRetryWaitMs = 10000;       // the wait before each further driver try
};

// Runs the sensing part of the start-up on the application object. settingsLog is the
// expert settings reader's text (read just before). The driver's version text, with its " W7" or " XP"
// suffix, goes to driverVersion when given. True when the driver is open and its
// version accepted.
bool StartDriverAndSensing(CZandrelCpuApp& app, const CString& settingsLog, CString* driverVersion = nullptr);
bool StartDriverAndSensing(CZandrelCpuApp& app, const CString& settingsLog, const SensingStartupOptions& options,
                           CString* driverVersion = nullptr);

// The pieces of the steps that decide something.

// The driver's version reply as shown: a point before the last character when the
// reply has two or more, then " W7" or " XP". recognised: "2.4" or "2.5".
CString DriverVersionText(const wchar_t* reply, bool& recognised, bool& w7);
// A GPU run-percentage limit of the expert settings, kept within 1-100.
int ClampGpuLimit(int value);
// NVIDIA physical GPUs + AMD positions, 1 to 10.
int GpuRegulatorCount(uint32_t nvidiaPhysical, int amdPositions);
// Half the store's cores, 1 to 32.
int CpuRegulatorCount(int cores);
// settings/tjunctionoverride is used only from 70 to 120.
bool TjMaxOverrideApplies(int value);
// Compares the processor with the one stored in general/processor_signature. A
// different one sets the recalibration reason, shows it, and invalidates the stored
// calibration. True when a different processor was found.
bool CheckProcessorSignature(CZandrelCpuApp& app, uint32_t signature);

extern const wchar_t kNewProcessorReason[];
