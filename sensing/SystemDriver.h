// The program's only path to the kernel driver heatprobe: service start, device
// open, and text commands through the one control code.
#pragma once

#include "framework/afx.h"
#include "driver/HeatprobeProtocol.h"

// Latest driver-control message and the earlier ones (defined with the application).
extern CStringA g_strDriverMessage;
extern CStringA g_strDriverLog;

// Stores a new driver-control message: the old one moves to g_strDriverLog first.
void StoreDriverMessage(const CStringA& message);

// The one exchange with the driver. The device handle implements it; tests put a
// scripted one in its place.
class IDriverTransport {
public:
    virtual ~IDriverTransport() = default;
    // Sends the request; reply points at replyBytes zero-filled bytes. On false the
    // reason is in GetLastError().
    virtual bool Control(const SensorCommand& command, WCHAR* reply, DWORD replyBytes, DWORD* returned) = 0;
};

class CSystemDriver {
public:
    // Size of the caller's reply buffer, in units.
    static constexpr int kReplyUnits = int(heatprobe::kReplyUnits);

    CSystemDriver();
    // A client already usable over the given transport (not owned); for tests.
    explicit CSystemDriver(IDriverTransport* transport);
    virtual ~CSystemDriver();
    CSystemDriver(const CSystemDriver&) = delete;
    CSystemDriver& operator=(const CSystemDriver&) = delete;

    // reply: at least kReplyUnits units. text: optional zero-terminated parameter
    // units. False when not usable, no device is open, the call failed, or the reply
    // was cut.
    bool Command(WCHAR letter, WCHAR subCode, WCHAR count, WCHAR* reply, const WCHAR* text = nullptr);
    // "R" with the given sub-code and count 0.
    bool Request(WCHAR code, WCHAR* reply, const WCHAR* text = nullptr);
    // Sends "R0"; true when the driver's throttle threads run ("20" or "9010").
    bool CheckStatus(CString& text);

    // Builds the request record as Command sends it.
    static void BuildCommand(SensorCommand& command, WCHAR letter, WCHAR subCode, WCHAR count, const WCHAR* text);
    // Copies the reply text (bufferUnits units) into out; false when it fills the buffer.
    static bool CopyReply(const WCHAR* replyBuffer, int bufferUnits, WCHAR* out);

    HANDLE m_hDevice = nullptr;
    bool m_bUsable = false;

private:
    friend bool ManageDriverWith(CSystemDriver*, const wchar_t*, const wchar_t*);
    bool OpenDevice(const wchar_t* devicePath);

    IDriverTransport* m_pTransport = nullptr;
};

// Starts the service "heatprobe" and opens the device into the client.
bool ManageDriver(CSystemDriver* driver);
// The same with another service name and device path (tests).
bool ManageDriverWith(CSystemDriver* driver, const wchar_t* serviceName, const wchar_t* devicePath);
