// The entry points, interface ids and records of NVIDIA's NVAPI and AMD's ADL as this
// program uses them. Both libraries are loaded at run time; this header is the one
// place their shapes are written down, shared by the program and the stand-in
// libraries the tests put beside it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// ---- NVAPI ----------------------------------------------------------------------

namespace nvapi {

using Status = int32_t;  // 0 = success
constexpr Status kOk = 0;
constexpr Status kError = -1;

using LogicalGpuHandle = void*;
using PhysicalGpuHandle = void*;

constexpr int kMaxLogicalGpus = 64;   // handles one enumeration call may return
constexpr int kMaxPhysicalGpus = 64;  // handles one physical query may return
constexpr int kShortStringMax = 64;   // GPU name buffer, bytes

// Interface ids handed to nvapi_QueryInterface.
constexpr uint32_t kIdInitialize = 0x0150E828;
constexpr uint32_t kIdEnumLogicalGPUs = 0x48B3EA59;
constexpr uint32_t kIdGetPhysicalGPUsFromLogicalGPU = 0xAEA3FA32;
constexpr uint32_t kIdGpuGetFullName = 0xCEEE8E9F;
constexpr uint32_t kIdGpuGetPCIIdentifiers = 0x2DDFB66E;
constexpr uint32_t kIdGpuGetBusId = 0x1BE0B8E5;
constexpr uint32_t kIdGpuGetBusSlotId = 0x2A0A350F;
constexpr uint32_t kIdGpuGetThermalSettings = 0xE3640A56;
constexpr uint32_t kIdGpuGetUsages = 0x189A1FDF;

constexpr char kQueryInterfaceExport[] = "nvapi_QueryInterface";

using QueryInterfaceFn = void* (__cdecl*)(uint32_t id);
using InitializeFn = Status (__cdecl*)();
using EnumLogicalGPUsFn = Status (__cdecl*)(LogicalGpuHandle handles[kMaxLogicalGpus], uint32_t* count);
using GetPhysicalGPUsFromLogicalGPUFn = Status (__cdecl*)(LogicalGpuHandle logical,
                                                         PhysicalGpuHandle handles[kMaxPhysicalGpus],
                                                         uint32_t* count);
using GpuGetFullNameFn = Status (__cdecl*)(PhysicalGpuHandle gpu, char name[kShortStringMax]);
using GpuGetPCIIdentifiersFn = Status (__cdecl*)(PhysicalGpuHandle gpu, uint32_t* deviceId,
                                                uint32_t* subSystemId, uint32_t* revisionId,
                                                uint32_t* extDeviceId);
using GpuGetBusIdFn = Status (__cdecl*)(PhysicalGpuHandle gpu, uint32_t* busId);
using GpuGetBusSlotIdFn = Status (__cdecl*)(PhysicalGpuHandle gpu, uint32_t* busSlotId);

// Thermal record, version 1 (68 bytes).
constexpr int kThermalSensors = 3;
constexpr uint32_t kThermalAllSensors = 15;
struct ThermalSensor {
    int32_t controller;
    uint32_t defaultMinTemp;
    uint32_t defaultMaxTemp;
    uint32_t currentTemp;
    int32_t target;
};
struct ThermalSettings {
    uint32_t version;
    uint32_t count;
    ThermalSensor sensor[kThermalSensors];
};
static_assert(sizeof(ThermalSettings) == 68, "thermal record is 68 bytes");
static_assert(offsetof(ThermalSettings, sensor) == 8, "sensor list at byte 8");
constexpr uint32_t kThermalSettingsVersion = 0x10044;  // 68 bytes, version 1

using GpuGetThermalSettingsFn = Status (__cdecl*)(PhysicalGpuHandle gpu, uint32_t sensorIndex,
                                                 ThermalSettings* settings);

// Usage record: 34 words; word 0 the version, word 3 the usage in percent after the call.
constexpr int kUsageWords = 34;
constexpr uint32_t kUsageVersion = 0x10088;  // 136 bytes, version 1
constexpr int kUsageWordPercent = 3;
using GpuGetUsagesFn = Status (__cdecl*)(PhysicalGpuHandle gpu, uint32_t* usage);

}  // namespace nvapi

// ---- ADL ------------------------------------------------------------------------

namespace adl {

using Status = int32_t;  // 0 = success
constexpr Status kOk = 0;
constexpr Status kErr = -1;

using AllocateFn = void* (__stdcall*)(int size);

constexpr int kAdapterNameBytes = 256;

// Adapter record (1572 bytes); only the index, the name and the present flag are read.
#pragma pack(push, 1)
struct AdapterInfo {
    int32_t size;
    int32_t adapterIndex;                 // byte 4
    char reserved1[272];
    char adapterName[kAdapterNameBytes];  // byte 280
    char reserved2[256];
    int32_t present;                      // byte 792, 1 = present
    char reserved3[776];
};
#pragma pack(pop)
static_assert(sizeof(AdapterInfo) == 1572, "adapter record is 1572 bytes");
static_assert(offsetof(AdapterInfo, adapterIndex) == 4, "adapter index at byte 4");
static_assert(offsetof(AdapterInfo, adapterName) == 280, "adapter name at byte 280");
static_assert(offsetof(AdapterInfo, present) == 792, "present flag at byte 792");

struct Temperature {
    int32_t size;
    int32_t temperature;  // millidegrees Celsius
};

constexpr int kActivityWords = 10;  // 40 bytes, word 4 the activity percent
constexpr int kActivityWordPercent = 4;

using MainControlCreateFn = Status (__cdecl*)(AllocateFn allocate, int enumConnectedAdapters);
using MainControlDestroyFn = Status (__cdecl*)();
using AdapterNumberOfAdaptersGetFn = Status (__cdecl*)(int* count);
using AdapterAdapterInfoGetFn = Status (__cdecl*)(AdapterInfo* info, int bytes);
using AdapterActiveGetFn = Status (__cdecl*)(int adapterIndex, int* active);
using Overdrive5TemperatureGetFn = Status (__cdecl*)(int adapterIndex, int thermalController,
                                                     Temperature* temperature);
using Overdrive5CurrentActivityGetFn = Status (__cdecl*)(int adapterIndex, int32_t* activity);

constexpr char kMainControlCreate[] = "ADL_Main_Control_Create";
constexpr char kMainControlDestroy[] = "ADL_Main_Control_Destroy";
constexpr char kAdapterNumberOfAdaptersGet[] = "ADL_Adapter_NumberOfAdapters_Get";
constexpr char kAdapterAdapterInfoGet[] = "ADL_Adapter_AdapterInfo_Get";
constexpr char kAdapterActiveGet[] = "ADL_Adapter_Active_Get";
constexpr char kOverdrive5TemperatureGet[] = "ADL_Overdrive5_Temperature_Get";
constexpr char kOverdrive5CurrentActivityGet[] = "ADL_Overdrive5_CurrentActivity_Get";

}  // namespace adl

// Loads a vendor library from the program's folder or the system folder only, never
// from the current directory or the search path: the current directory is a folder
// the user can write to. Null when neither folder holds it.
HMODULE LoadVendorLibrary(const wchar_t* name);
