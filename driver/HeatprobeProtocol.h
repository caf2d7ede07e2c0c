// The wire format between Kelvane and the driver heatprobe: the one control code,
// the request record, the command letters and the fixed names. Shared by the
// driver (kernel and user-mode builds), the program's driver client and the tests,
// so it depends on nothing but the compiler.
#pragma once

static_assert(sizeof(wchar_t) == 2, "the request and reply are UTF-16 units");

namespace heatprobe {

// CTL_CODE(0x9C41, 0x902, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr unsigned long kIoctlSensorCommand = 0x9C412408UL;

constexpr unsigned kCommandUnits = 601;                     // request record
constexpr unsigned kCommandBytes = kCommandUnits * 2;       // 1202
constexpr unsigned kReplyUnits = 600;                       // driver's reply area
constexpr unsigned kReplyBytes = kReplyUnits * 2;           // 1200
constexpr unsigned kReplyTextMax = kReplyUnits - 1;         // 599 units + terminator
constexpr unsigned kClientReplyUnits = 601;                 // the client's output buffer
constexpr unsigned kClientReplyBytes = kClientReplyUnits * 2;
constexpr unsigned kMaxCount = 32;                          // unit 2 is clamped to this

// Unit positions in the request.
constexpr unsigned kUnitLetter = 0;
constexpr unsigned kUnitSubCode = 1;
constexpr unsigned kUnitCount = 2;     // also the first unit of a list text
constexpr unsigned kUnitBus = 3;       // PCI parameters, each stored plus one
constexpr unsigned kUnitDevice = 4;
constexpr unsigned kUnitFunction = 5;
constexpr unsigned kUnitOffset = 6;
constexpr unsigned kUnitLength = 7;    // "A0" only

// Command letters.
constexpr wchar_t kCmdRecording = L'D';
constexpr wchar_t kCmdVersion = L'1';
constexpr wchar_t kCmdProcessors = L'P';
constexpr wchar_t kCmdIntel = L'2';
constexpr wchar_t kCmdPci = L'A';
constexpr wchar_t kCmdMsr = L'9';
constexpr wchar_t kCmdThrottle = L'R';

// Throttle slots and the list formats.
constexpr unsigned kSlots = 16;
constexpr unsigned kMaxPairs = 200;
constexpr unsigned kPidEntriesPerRequest = 11;
constexpr unsigned kPercentEntriesPerRequest = 17;
constexpr unsigned kLogEntriesPerSlot = 20;
constexpr unsigned kRunStateOn = 0x1234;
constexpr unsigned kGenerationWrap = 1000;   // after 1000 the generation restarts at 0

// Slot character of a list entry: "0" plus the slot number (slots 10-15 are ":" to "?").
constexpr wchar_t SlotChar(unsigned slot) { return wchar_t(L'0' + slot); }

// List parser return codes.
constexpr unsigned kListNotStarted = 999;  // written, like every reply number, in hex: "3e7"
constexpr unsigned kListLimit = 1;
constexpr unsigned kListBadSlot = 2;
constexpr unsigned kListEnd = 3;
constexpr unsigned kListFull = 4;

// Replies the program relies on.
constexpr const wchar_t* kReplyVersion = L"25";
constexpr const wchar_t* kReplyVersionOld = L"24";
constexpr const wchar_t* kReplyStarted = L"20";
constexpr const wchar_t* kReplyRunning = L"9010";

// Names.
constexpr const wchar_t* kServiceName = L"heatprobe";
constexpr const wchar_t* kDevicePath = L"\\\\.\\HEATPROBE\\heatprobe.log";
constexpr const wchar_t* kBareDevicePath = L"\\\\.\\HEATPROBE";
constexpr const wchar_t* kKernelDeviceName = L"\\Device\\HEATPROBE";
constexpr const wchar_t* kKernelLinkName = L"\\DosDevices\\HEATPROBE";
constexpr const wchar_t* kDefaultBackingName = L"\\heatprobe.log";
constexpr unsigned kMaxBackingNameUnits = 64;  // the name after the device, backslash included

}  // namespace heatprobe

constexpr unsigned long IOCTL_SENSOR_COMMAND = heatprobe::kIoctlSensorCommand;

// The request: 601 UTF-16 units, all zero before it is filled.
struct SensorCommand {
    wchar_t units[heatprobe::kCommandUnits];

    wchar_t Letter() const { return units[heatprobe::kUnitLetter]; }
    wchar_t SubCode() const { return units[heatprobe::kUnitSubCode]; }
    wchar_t Count() const { return units[heatprobe::kUnitCount]; }
};

static_assert(sizeof(SensorCommand) == heatprobe::kCommandBytes, "request record is 1202 bytes");
