// The PCI window and its device list over scripted devices and a scripted driver:
// SetupAPI reports no bus numbers under Wine, so the real list is empty there.
#include <gtest/gtest.h>

#include "core/Translation.h"
#include "sensing/DeviceLocation.h"
#include "sensing/DlgPci.h"
#include "sensing/PciVendorTable.h"
#include "sensing/SystemDriver.h"
#include "tests/common/TestSupport.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Serves the test's own device list to CDeviceLocation; each call to Devices() hands back the
// vector as it stands, so a test can edit devices between listings.
class CScriptedDevices : public IDeviceSource {
public:
    std::vector<DeviceProperties> Devices() override { return devices; }
    std::vector<DeviceProperties> devices;
};

// A negative bus or device clears the matching flag; the address packs the device into the high 16
// bits and the function into the low 16, so device 31, function 3 gives 0x001F0003. A null
// friendly name or instance id clears its flag, and every device gets the same description and PDO
// name.
DeviceProperties Device(int bus, int device, int function, const wchar_t* friendly, const wchar_t* pnp) {
    DeviceProperties d;
    d.m_bBus = bus >= 0;
    d.m_dwBus = DWORD(bus);
    d.m_bAddress = device >= 0;
    d.m_dwAddress = DWORD(device) << 16 | DWORD(function);
    d.m_bFriendlyName = friendly != nullptr;
    d.m_strFriendlyName = friendly ? friendly : L"";
    d.m_bDescription = true;
    d.m_strDescription = L"Generic description";
    d.m_bInstanceId = pnp != nullptr;
    d.m_strInstanceId = pnp ? pnp : L"";
    d.m_bPdoName = true;
    d.m_strPdoName = L"\\Device\\NTPNP_PCI0007";
    return d;
}

// The driver's "A0" over configuration spaces of the test's own; a function without
// one reads 0 bytes. The first `refuse` reads fail as a refused request.
class CConfigSpaceDriver : public IDriverTransport {
public:
    using Key = std::tuple<int, int, int>;
    // Answers only the "A0" command and checks two fixed units of it. Bus, device, function and
    // offset travel as their values plus one, so each is taken back by subtracting one. Every
    // offset is recorded in reads, refused ones included, so tests can check retries.
    bool Control(const SensorCommand& c, WCHAR* reply, DWORD replyBytes, DWORD* returned) override {
        if (c.Letter() != L'A' || c.SubCode() != L'0') return false;
        EXPECT_EQ(c.units[2], 8);
        EXPECT_EQ(c.units[7], 65);
        const Key key{c.units[3] - 1, c.units[4] - 1, c.units[5] - 1};
        const int offset = c.units[6] - 1;
        reads.push_back(offset);
        if (refuse > 0) {
            --refuse;
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        auto it = spaces.find(key);
        // The first unit of the reply is the byte count: 0 for a function without a space,
        // otherwise 64.
        std::wstring text(1, WCHAR(0));
        if (it != spaces.end()) {
            text[0] = 64;
            // Each byte is sent as its value plus one, the same shift the command's own units use;
            // the modulo keeps an offset near the end inside the 256-byte space.
            for (int i = 0; i < 64; ++i) text += WCHAR(it->second[size_t(offset + i) % 256] + 1);
            text += L"AX";
        }
        // The reply holds the count unit, the 64 bytes and the two letters "AX", and *returned is
        // in bytes, two per wide character.
        std::copy(text.begin(), text.end(), reply);
        *returned = DWORD(text.size() * 2);
        return true;
    }
    std::map<Key, std::vector<BYTE>> spaces;
    std::vector<int> reads;
    int refuse = 0;
};

// A configuration space whose byte i is i, with the vendor in bytes 0 and 1.
std::vector<BYTE> Space(uint16_t vendor) {
    // With vendor 0x8086, bytes 0 to 3 are 86 80 02 03, which a 4-byte row shows as 03028086.
    std::vector<BYTE> s(256);
    for (int i = 0; i < 256; ++i) s[size_t(i)] = BYTE(i);
    s[0] = BYTE(vendor & 0xFF);
    s[1] = BYTE(vendor >> 8);
    return s;
}

// Splits on CRLF; text after the last CRLF becomes the final element, so text that ends in CRLF
// yields a trailing empty line, and empty text yields one empty line.
std::vector<std::wstring> Lines(const CString& text) {
    std::vector<std::wstring> lines;
    std::wstring s = text.GetString();
    size_t at = 0;
    for (size_t n; (n = s.find(L"\r\n", at)) != std::wstring::npos; at = n + 2) lines.push_back(s.substr(at, n - at));
    lines.push_back(s.substr(at));
    return lines;
}

// Linear scan of the vendor table for an identifier.
bool InTable(uint16_t vendor) {
    for (size_t r = 0; r < PciVendorCount; ++r)
        if (PciVendorTable[r].m_wId == vendor) return true;
    return false;
}

// Five devices: two with bus, address, instance id and PDO name; a root hub with no bus or
// address; one without an instance id; one without a PDO name. Only the buses 0 and 2 devices have
// configuration spaces.
class PciList : public ::testing::Test {
protected:
    PciList() {
        devices.devices = {
            Device(0, 31, 3, L"SMBus controller", L"PCI\\VEN_8086&DEV_A323\\3&11583659&0&FB"),
            Device(2, 0, 0, nullptr, L"PCI\\VEN_0002&DEV_0001\\4&0"),
            Device(-1, -1, 0, L"Root hub", L"USB\\ROOT_HUB30\\4&1"),      // no bus, no address
            Device(0, 1, 0, L"No instance id", nullptr),                   // never listed
        };
        devices.devices[1].m_bDescription = false;  // neither name: "??"
        DeviceProperties noPdo = Device(0, 2, 0, L"No PDO", L"PCI\\X");
        noPdo.m_bPdoName = false;
        devices.devices.push_back(noPdo);
        driver.spaces[{0, 31, 3}] = Space(0x8086);
        driver.spaces[{2, 0, 0}] = Space(0x0002);
    }
    // Builds a fresh CDeviceLocation each call, while driver.reads keeps growing across calls.
    CString List(bool showAll, bool dump, int width) {
        CString text;
        CDeviceLocation(&devices, &client).ListDevices(text, showAll, dump, width);
        return text;
    }
    CScriptedDevices devices;
    CConfigSpaceDriver driver;
    CSystemDriver client{&driver};
};

}  // namespace

// Intel is in the vendor table and 0x0002 is not, so the first block has a Vendor line and the
// second has none.
TEST_F(PciList, BlocksWithTheDumpOfEachAddressedDevice) {
    ASSERT_TRUE(InTable(0x8086));
    ASSERT_FALSE(InTable(0x0002));
    const std::vector<std::wstring> lines = Lines(List(false, true, 4));
    std::wstring ruler;
    // Thirteen groups of three blanks, a tab and a caret.
    for (int i = 0; i < 13; ++i) ruler += L"   \t^";
    const std::vector<std::wstring> first = {
        L"Bus 0, Device 31 (1f), Function 3",
        L"    PDO Name=\\Device\\NTPNP_PCI0007",
        L"    Description=SMBus controller",
        L"    Pnp Id=PCI\\VEN_8086&DEV_A323\\3&11583659&0&FB",
        ruler,
        L"Vendor: Intel Corporation",
    };
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + 6), first);
    // Eight rows of eight little-endian values: byte 3 first, byte 0 last.
    const wchar_t* const offsets[] = {L"0000", L"0020", L"0040", L"0060", L"0080", L"00A0", L"00C0", L"00E0"};
    for (int r = 0; r < 8; ++r) {
        const std::wstring& row = lines[size_t(6 + r)];
        EXPECT_EQ(row.substr(0, 5), std::wstring(offsets[r]) + L":") << r;
        EXPECT_EQ(std::count(row.begin(), row.end(), L'\t'), 9) << row;
    }
    // Row 0 of Space(0x8086) at width 4: bytes 86 80 02 03 read little-endian as 03028086, then 04
    // 05 06 07 as 07060504.
    EXPECT_EQ(lines[6].substr(0, 24), L"0000:\t03028086\t07060504\t");
    // Row 00E0 holds bytes E0 to E3 first, shown as E3E2E1E0.
    EXPECT_EQ(lines[13].substr(0, 15), L"00E0:\tE3E2E1E0\t");
    // Two blank lines after the dump's own line end, then the device without a name
    // and with a vendor outside the table: no Vendor line.
    EXPECT_EQ(lines[14], L"");
    // The dump's own line end, then the two blank lines that close every block.
    EXPECT_EQ(lines[15], L"");
    EXPECT_EQ(lines[16], L"Bus 2, Device 0 (0), Function 0");
    EXPECT_EQ(lines[18], L"    Description=??");
    EXPECT_EQ(lines[20], ruler);
    EXPECT_EQ(lines[21].substr(0, 5), L"0000:");
    // Each addressed device is read in four 64-byte pieces at offsets 0, 64, 128 and 192.
    EXPECT_EQ(driver.reads, (std::vector<int>{0, 64, 128, 192, 0, 64, 128, 192}));
    for (const std::wstring& l : lines) EXPECT_EQ(l.find(L"No PDO"), std::wstring::npos);
    for (const std::wstring& l : lines) EXPECT_EQ(l.find(L"No instance id"), std::wstring::npos);
}

TEST_F(PciList, ShowAllAddsUnaddressedDevicesWithoutADump) {
    const CString text = List(true, true, 4);
    EXPECT_NE(std::wstring(text.GetString())
                  .find(L"Bus -1, Device -1 (ffffffff), Function -1\r\n    PDO Name=\\Device\\NTPNP_PCI0007\r\n"
                        L"    Description=Root hub\r\n    Pnp Id=USB\\ROOT_HUB30\\4&1\r\n\r\n\r\n"),
              std::wstring::npos);
    // Still eight reads: the root hub is listed but has no address to read.
    EXPECT_EQ(driver.reads.size(), 8u);  // the unaddressed device asks the driver nothing
    EXPECT_EQ(std::wstring(text.GetString()).find(L"No PDO"), std::wstring::npos);

    // Dump off: four lines and two blank lines per device.
    const std::vector<std::wstring> lines = Lines(List(true, false, 4));
    // Three listed devices at four lines and two blank lines each, plus the trailing empty element
    // Lines gives.
    EXPECT_EQ(lines.size(), 3 * 6 + 1u);
    EXPECT_EQ(lines[4], L"");
    EXPECT_EQ(lines[6], L"Bus 2, Device 0 (0), Function 0");
}

TEST_F(PciList, RefusedReadsRetryTheSameOffsetAndAMissingDriverGivesNoRows) {
    // Keeps only the Intel device; the first read is refused.
    devices.devices.resize(1);
    driver.refuse = 1;
    std::vector<std::wstring> lines = Lines(List(false, true, 4));
    // The refused read at offset 0 is asked again at 0, and the piece at 192 is never asked for,
    // which leaves out its two rows.
    EXPECT_EQ(driver.reads, (std::vector<int>{0, 0, 64, 128}));
    ASSERT_GE(lines.size(), 12u);
    // Six header lines come first, then the rows 0000 to 00A0 at indexes 6 to 11.
    EXPECT_EQ(lines[11].substr(0, 5), L"00A0:");
    EXPECT_EQ(lines[12], L"");  // no rows 00C0 and 00E0

    // A slot that reads no bytes, and a driver client that is not usable: the dump is
    // its line end alone.
    driver.spaces.clear();
    // Every read now returns no bytes: four header lines, no ruler and no Vendor line, then the
    // dump's line end, two blank lines and the trailing element.
    lines = Lines(List(false, true, 4));
    EXPECT_EQ(lines.size(), 4 + 4u);
    // A default-built client has no transport; the listing still ends with the dump's line end and
    // the two blank lines.
    CSystemDriver none;
    CString text;
    CDeviceLocation(&devices, &none).ListDevices(text, false, true, 4);
    EXPECT_TRUE(std::wstring(text.GetString()).size() > 6 &&
                std::wstring(text.GetString()).substr(text.GetLength() - 6) == L"\r\n\r\n\r\n");
}

// The four vendors the window names in its own words, as each one's dump heads it.
TEST_F(PciList, FourVendorsReadAsTheWindowNamesThem) {
    const struct {
        uint16_t vendor;
        const wchar_t* line;
    } rows[] = {
        {0x1002, L"Vendor: ATI  Technologies  Inc."},
        {0x1022, L"Vendor: Advanced Micro Devices"},
        {0x10DE, L"Vendor: NVIDIA"},
        {0x8086, L"Vendor: Intel Corporation"},
    };
    devices.devices.clear();
    driver.spaces.clear();
    // Each card sits on its own bus with its own vendor, so the order of the Vendor lines follows
    // the rows.
    for (int bus = 0; bus < 4; ++bus) {
        devices.devices.push_back(Device(bus, 0, 0, L"Card", L"PCI\\CARD"));
        driver.spaces[{bus, 0, 0}] = Space(rows[bus].vendor);
    }
    std::vector<std::wstring> vendorLines;
    for (const std::wstring& line : Lines(List(false, true, 4)))
        if (line.rfind(L"Vendor: ", 0) == 0) vendorLines.push_back(line);
    ASSERT_EQ(vendorLines.size(), 4u);
    for (int bus = 0; bus < 4; ++bus) EXPECT_EQ(vendorLines[size_t(bus)], rows[bus].line);
}

// Beside those four, the public list: many vendors, each identifier once, with a name.
TEST(PciVendors, TheTableHoldsThePublicListOnceEach) {
    // Every identifier must appear once and carry a non-empty name.
    EXPECT_GT(PciVendorCount, 1000u);
    std::set<uint16_t> seen;
    for (size_t r = 0; r < PciVendorCount; ++r) {
        EXPECT_TRUE(seen.insert(PciVendorTable[r].m_wId).second) << std::hex << PciVendorTable[r].m_wId;
        EXPECT_GT(strlen(PciVendorTable[r].m_pszName), 0u) << std::hex << PciVendorTable[r].m_wId;
    }
    for (uint16_t vendor : {0x1000, 0x10EC, 0x14E4, 0x1AF4})  // LSI, Realtek, Broadcom, Red Hat
        EXPECT_TRUE(InTable(vendor)) << std::hex << vendor;
}

TEST(PciRows, EachWidthFormatsTheSameBytes) {
    BYTE bytes[32];
    // Bytes run from 0x10 upward, with 0x86 0x80 in front, so byte 2 is 0x12.
    for (int i = 0; i < 32; ++i) bytes[i] = BYTE(0x10 + i);
    bytes[0] = 0x86;
    bytes[1] = 0x80;
    // A width of 1 pairs bytes with three blanks between them, a width of 2 or 4 reads them
    // little-endian, and a width of 3 gives an empty row.
    struct Case {
        int width;
        const wchar_t* start;
        int groups;
    } cases[] = {
        {1, L"86   80\t12   13\t", 16},
        {2, L"8086\t1312\t", 16},
        {4, L"13128086\t17161514\t", 8},
        {3, L"", 0},
    };
    for (const Case& c : cases) {
        const std::wstring row = CDeviceLocation::FormatBytes(bytes, 32, c.width).GetString();
        EXPECT_EQ(row.substr(0, wcslen(c.start)), c.start) << c.width;
        EXPECT_EQ(int(std::count(row.begin(), row.end(), L'\t')), c.groups) << c.width;
    }
}

TEST(PciWindow, ListButtonShowsTheListInTheChosenWidth) {
    g_pszTranslation[TEXT_DIALOG_PCI_TITLE] = const_cast<wchar_t*>(L"PCI devices");
    g_pszTranslation[TEXT_DIALOG_PCI_LIST] = const_cast<wchar_t*>(L"List");
    CScriptedDevices devices;
    devices.devices = {Device(0, 0, 0, L"Host bridge", L"PCI\\VEN_8086&DEV_0001\\0")};
    CConfigSpaceDriver driver;
    driver.spaces[{0, 0, 0}] = Space(0x8086);
    CSystemDriver client{&driver};
    CDeviceLocation location(&devices, &client);
    CDlgPCI window;
    window.SetDeviceLocation(&location);
    // Created but not shown; the title and button text come from the two translations set above.
    ASSERT_TRUE(window.Create(CDlgPCI::IDD));
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_EQ(window.GetWindowText(), L"PCI devices");
    EXPECT_EQ(window.m_checkDump.GetCheck(), BST_CHECKED);
    EXPECT_EQ(window.m_checkShowAll.GetCheck(), BST_UNCHECKED);
    // Dump on, Show all off, and entry 2 of the width list chosen when the window opens.
    EXPECT_EQ(window.m_comboWidth.GetCurSel(), 2);
    EXPECT_TRUE(window.GetExStyle() & WS_EX_APPWINDOW);

    // "2 Bytes " with its trailing blank gives width 2.
    window.m_comboWidth.SetCurSel(1);
    ::SendMessageW(window.GetDlgItem(IDC_PCI_LIST), BM_CLICK, 0, 0);
    const std::vector<std::wstring> lines = Lines(window.GetDlgItemText(IDC_PCI_TEXT));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], L"Bus 0, Device 0 (0), Function 0");
    // At width 2, row 0 of Space(0x8086) reads 8086 and then 0302.
    EXPECT_EQ(lines[6].substr(0, 16), L"0000:\t8086\t0302\t");

    // Dump off and List again: the text is replaced.
    window.m_checkDump.SetCheck(BST_UNCHECKED);
    ::SendMessageW(window.GetDlgItem(IDC_PCI_LIST), BM_CLICK, 0, 0);
    // Without the dump, one device gives four lines and two blank lines, plus the trailing
    // element.
    EXPECT_EQ(Lines(window.GetDlgItemText(IDC_PCI_TEXT)).size(), 7u);
    window.DestroyWindow();
    // Clears the translations so later tests do not see these texts.
    g_pszTranslation[TEXT_DIALOG_PCI_TITLE] = nullptr;
    g_pszTranslation[TEXT_DIALOG_PCI_LIST] = nullptr;
}
