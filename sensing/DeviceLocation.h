// The device list of the PCI window: every device the device manager knows, with its
// bus, device and function numbers, names and instance id, and on request a dump of
// the first 256 bytes of its PCI configuration space read through the driver.
#pragma once

#include "framework/KvString.h"

#include <list>
#include <vector>

class CSystemDriver;

struct DeviceLocationInfo {
    DeviceLocationInfo(int bus, int device, int function, const CString& pnpId, const CString& description,
                       const CString& pdoName, const CString& dump)
        : m_iBus(bus), m_iDevice(device), m_iFunction(function), m_strPnpId(pnpId),
          m_strDescription(description), m_strPdoName(pdoName), m_strDump(dump) {}
    int m_iBus;
    int m_iDevice;
    int m_iFunction;
    CString m_strPnpId;
    CString m_strDescription;
    CString m_strPdoName;
    CString m_strDump;
};

// One device as the setup interface reports it; a property it could not read is absent.
struct DeviceProperties {
    bool m_bAddress = false;
    DWORD m_dwAddress = 0;
    bool m_bBus = false;
    DWORD m_dwBus = 0;
    bool m_bFriendlyName = false;
    CString m_strFriendlyName;
    bool m_bDescription = false;
    CString m_strDescription;
    bool m_bInstanceId = false;
    CString m_strInstanceId;
    bool m_bPdoName = false;
    CString m_strPdoName;
};

// The device manager's devices of every class, present or not; the real one asks
// SetupAPI, tests script them. An empty list for a failed enumeration.
class IDeviceSource {
public:
    virtual ~IDeviceSource() = default;
    virtual std::vector<DeviceProperties> Devices() = 0;
};

class CSetupApiDevices : public IDeviceSource {
public:
    std::vector<DeviceProperties> Devices() override;
};

class CDeviceLocation {
public:
    using DeviceList = std::list<DeviceLocationInfo*>;

    // Null: SetupAPI and the application object's driver client.
    explicit CDeviceLocation(IDeviceSource* devices = nullptr, CSystemDriver* driver = nullptr);
    virtual ~CDeviceLocation() = default;

    // Appends the whole list text to text; width is 1, 2 or 4.
    void ListDevices(CString& text, bool showAll, bool dump, int width);
    // Fills the list with the qualifying devices in enumeration order; their count.
    int Enumerate(DeviceList& list, bool showAll, bool dump, int width);
    // One dump row of count bytes (the dump always gives 32).
    static CString FormatBytes(const BYTE* bytes, int count, int width);
    static void RemoveAll(DeviceList& list);

private:
    // Four "A0" reads of 64 bytes; the rows of the accepted ones.
    CString Dump(int bus, int device, int function, int width);
    bool ReadConfig(int bus, int device, int function, int offset, BYTE* bytes);

    IDeviceSource* m_pDevices;
    CSystemDriver* m_pDriver;
    bool m_bDriverGiven;
};
