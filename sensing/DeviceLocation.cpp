/*
 * Lists the machine's devices through SetupAPI and can dump the configuration bytes of those with
 * a bus address through the system driver. CSetupApiDevices turns each device into
 * DeviceProperties, with a flag for each property read. Enumerate filters these into heap
 * DeviceLocationInfo entries that the caller frees with RemoveAll, and ListDevices formats them as
 * text. Dump reads 64 bytes at a time with ReadConfig and lays them out with FormatBytes.
 */
#include "sensing/DeviceLocation.h"

#include "core/ZandrelCpuApp.h"
#include "sensing/PciVendorTable.h"
#include "sensing/SystemDriver.h"

#include <setupapi.h>

namespace {
constexpr DWORD kPropertyBytes = 4096;
constexpr int kReadBytes = 64;
constexpr int kAttempts = 4;

CSetupApiDevices g_setupApi;

bool ReadProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, BYTE* buffer, DWORD& size) {
    DWORD type = 0;
    size = 0;
    // The buffer size given is always kPropertyBytes, so callers' buffers must hold at least that
    // much.
    return SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, buffer, kPropertyBytes, &size) != 0;
}

// A text property up to its terminating zero.
bool ReadText(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, CString& text) {
    BYTE buffer[kPropertyBytes + 2] = {};
    DWORD size = 0;
    if (!ReadProperty(set, info, property, buffer, size)) return false;
    // The two extra zero bytes end the wide text even when the property fills the whole buffer.
    buffer[kPropertyBytes] = buffer[kPropertyBytes + 1] = 0;
    text = reinterpret_cast<const wchar_t*>(buffer);
    return true;
}

bool ReadNumber(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property, DWORD& value) {
    BYTE buffer[kPropertyBytes] = {};
    DWORD size = 0;
    // A property shorter than four bytes counts as not read.
    if (!ReadProperty(set, info, property, buffer, size) || size < sizeof(DWORD)) return false;
    memcpy(&value, buffer, sizeof(DWORD));
    return true;
}
}  // namespace

std::vector<DeviceProperties> CSetupApiDevices::Devices() {
    std::vector<DeviceProperties> devices;
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof(info);
    // Enumeration ends at the first index SetupAPI has no device for.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        DeviceProperties d;
        d.m_bAddress = ReadNumber(set, info, SPDRP_ADDRESS, d.m_dwAddress);
        d.m_bBus = ReadNumber(set, info, SPDRP_BUSNUMBER, d.m_dwBus);
        d.m_bFriendlyName = ReadText(set, info, SPDRP_FRIENDLYNAME, d.m_strFriendlyName);
        d.m_bDescription = ReadText(set, info, SPDRP_DEVICEDESC, d.m_strDescription);
        wchar_t id[kPropertyBytes] = {};
        d.m_bInstanceId = SetupDiGetDeviceInstanceIdW(set, &info, id, kPropertyBytes, nullptr) != 0;
        id[kPropertyBytes - 1] = 0;
        if (d.m_bInstanceId) d.m_strInstanceId = id;
        d.m_bPdoName = ReadText(set, info, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, d.m_strPdoName);
        devices.push_back(d);
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

CDeviceLocation::CDeviceLocation(IDeviceSource* devices, CSystemDriver* driver)
    : m_pDevices(devices ? devices : &g_setupApi), m_pDriver(driver), m_bDriverGiven(driver != nullptr) {}

void CDeviceLocation::ListDevices(CString& text, bool showAll, bool dump, int width) {
    DeviceList list;
    Enumerate(list, showAll, dump, width);
    for (const DeviceLocationInfo* d : list) {
        CString block;
        block.Format(L"Bus %i, Device %i (%x), Function %i\r\n", d->m_iBus, d->m_iDevice, unsigned(d->m_iDevice),
                     d->m_iFunction);
        text += block;
        text += L"    PDO Name=" + d->m_strPdoName + L"\r\n";
        text += L"    Description=" + d->m_strDescription + L"\r\n";
        text += L"    Pnp Id=" + d->m_strPnpId + L"\r\n";
        text += d->m_strDump;
        text += L"\r\n\r\n";
    }
    RemoveAll(list);
}

int CDeviceLocation::Enumerate(DeviceList& list, bool showAll, bool dump, int width) {
    for (const DeviceProperties& p : m_pDevices->Devices()) {
        // Without an address or bus a device is kept only with showAll; without an instance id or
        // PDO name it is always left out.
        if ((!p.m_bAddress || !p.m_bBus) && !showAll) continue;
        if (!p.m_bInstanceId || !p.m_bPdoName) continue;
        // The address holds the device in its high word and the function in its low word, so
        // 0x00020001 gives device 2, function 1; missing values become -1.
        const int device = p.m_bAddress ? int(HIWORD(p.m_dwAddress)) : -1;
        const int function = p.m_bAddress ? int(LOWORD(p.m_dwAddress)) : -1;
        const int bus = p.m_bBus ? int(p.m_dwBus) : -1;
        const CString description = p.m_bFriendlyName ? p.m_strFriendlyName
                                    : p.m_bDescription ? p.m_strDescription
                                                       : CString(L"??");
        CString text;
        // Only devices with all three numbers known are dumped.
        if (dump && bus >= 0 && device >= 0 && function >= 0) text = Dump(bus, device, function, width);
        list.push_back(new DeviceLocationInfo(bus, device, function, p.m_strInstanceId, description, p.m_strPdoName, text));
    }
    return int(list.size());
}

bool CDeviceLocation::ReadConfig(int bus, int device, int function, int offset, BYTE* bytes) {
    CSystemDriver* driver = m_bDriverGiven ? m_pDriver : theApp.m_pSystemDriver;
    if (!driver) return false;
    // Each value is sent one higher, so none becomes the zero that ends the array; e.g. bus 0 goes
    // as 1.
    const WCHAR params[] = {WCHAR(bus + 1), WCHAR(device + 1), WCHAR(function + 1), WCHAR(offset + 1),
                            WCHAR(kReadBytes + 1), 0};
    WCHAR reply[CSystemDriver::kReplyUnits + 1] = {};
    reply[0] = 0;
    // The first reply unit must equal kReadBytes; the bytes follow, each one higher than its
    // value, and are shifted back.
    if (!driver->Command(L'A', L'0', 8, reply, params) || reply[0] != kReadBytes) return false;
    for (int i = 0; i < kReadBytes; ++i) bytes[i] = BYTE((reply[i + 1] - 1) & 0xFF);
    return true;
}

CString CDeviceLocation::Dump(int bus, int device, int function, int width) {
    CString text;
    int offset = 0;
    bool first = true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        BYTE bytes[kReadBytes];
        // The offset moves on only after a successful read, so a failed attempt is retried at the
        // same offset; at most 4 × 64 = 256 bytes are shown.
        if (!ReadConfig(bus, device, function, offset, bytes)) continue;  // the next attempt retries
        if (first) {
            first = false;
            for (int i = 0; i < 13; ++i) text += L"   \t^";
            // The vendor id is bytes 0 and 1, low byte first, and every table entry with that id
            // is named.
            const int vendor = bytes[0] + 256 * bytes[1];
            for (size_t r = 0; r < PciVendorCount; ++r)
                if (PciVendorTable[r].m_wId == vendor) text += L"\r\nVendor: " + CString(PciVendorTable[r].m_pszName);
        }
        for (int half = 0; half < 2; ++half) {
            CString row;
            // Each read fills two rows of 32 bytes, e.g. offset 64 gives rows 0040 and 0060.
            row.Format(L"\r\n%.4X:\t", offset + 32 * half);
            text += row + FormatBytes(bytes + 32 * half, 32, width);
        }
        offset += kReadBytes;
    }
    text += L"\r\n";
    return text;
}

CString CDeviceLocation::FormatBytes(const BYTE* bytes, int count, int width) {
    CString text, group;
    if (width == 1) {
        for (int i = 0; i + 1 < count; i += 2) {
            group.Format(L"%.2X   %.2X\t", bytes[i], bytes[i + 1]);
            text += group;
        }
    } else if (width == 2) {
        for (int i = 0; i + 1 < count; i += 2) {
            // Two bytes, low byte first: 0x34 and 0x12 give 1234.
            group.Format(L"%.4X\t", unsigned(bytes[i] | bytes[i + 1] << 8));
            text += group;
        }
    } else if (width == 4) {
        for (int i = 0; i + 3 < count; i += 4) {
            group.Format(L"%.8X\t", unsigned(bytes[i]) | unsigned(bytes[i + 1]) << 8 | unsigned(bytes[i + 2]) << 16 |
                                        unsigned(bytes[i + 3]) << 24);
            text += group;
        }
    }
    // Any width other than 1, 2 or 4 gives empty text.
    return text;
}

void CDeviceLocation::RemoveAll(DeviceList& list) {
    while (!list.empty()) {
        // Deletes every entry the list owns and leaves the list empty.
        delete list.front();
        list.pop_front();
    }
}
