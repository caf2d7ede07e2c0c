#include "sensing/SystemDriver.h"

#include <cstring>

using namespace heatprobe;

void StoreDriverMessage(const CStringA& message)
{
    g_strDriverLog += g_strDriverMessage;
    g_strDriverMessage = message;
}

namespace {

void StoreDriverError(const char* format, DWORD error)
{
    CStringA text;
    text.Format(format, int(error));
    StoreDriverMessage(text);
}

}  // namespace

CSystemDriver::CSystemDriver() = default;

CSystemDriver::CSystemDriver(IDriverTransport* transport) : m_bUsable(transport != nullptr), m_pTransport(transport) {}

CSystemDriver::~CSystemDriver()
{
    if (m_hDevice != nullptr) {
        CloseHandle(m_hDevice);
        m_hDevice = nullptr;
    }
}

void CSystemDriver::BuildCommand(SensorCommand& command, WCHAR letter, WCHAR subCode, WCHAR count, const WCHAR* text)
{
    std::memset(&command, 0, sizeof(command));
    command.units[kUnitLetter] = letter;
    command.units[kUnitSubCode] = subCode;
    command.units[kUnitCount] = count;
    if (text == nullptr)
        return;
    // The text goes behind the first zero unit; it and its terminator stay in 0-599.
    unsigned pos = 0;
    while (pos < kCommandUnits - 1 && command.units[pos] != 0)
        ++pos;
    for (const WCHAR* p = text; *p != 0 && pos < kCommandUnits - 2; ++p)
        command.units[pos++] = *p;
}

bool CSystemDriver::CopyReply(const WCHAR* replyBuffer, int bufferUnits, WCHAR* out)
{
    const int limit = kReplyUnits - 1;
    int n = 0;
    while (n < bufferUnits && n < limit && replyBuffer[n] != 0) {
        out[n] = replyBuffer[n];
        ++n;
    }
    out[n] = 0;
    // A text that reaches 600 units was cut.
    return !(n == limit && n < bufferUnits && replyBuffer[n] != 0);
}

bool CSystemDriver::Command(WCHAR letter, WCHAR subCode, WCHAR count, WCHAR* reply, const WCHAR* text)
{
    // Without a device there is no one to ask: a failure, like an unusable client.
    if (!m_bUsable || reply == nullptr || (m_pTransport == nullptr && m_hDevice == nullptr))
        return false;
    SensorCommand command;
    BuildCommand(command, letter, subCode, count, text);
    WCHAR buffer[kClientReplyUnits] = {};
    DWORD returned = 0;
    BOOL ok;
    if (m_pTransport != nullptr)
        ok = m_pTransport->Control(command, buffer, kClientReplyBytes, &returned);
    else
        ok = DeviceIoControl(m_hDevice, IOCTL_SENSOR_COMMAND, &command, sizeof(command), buffer, kClientReplyBytes,
                             &returned, nullptr);
    if (!ok) {
        StoreDriverError("Error in DeviceIoControl : %d", GetLastError());
        return false;
    }
    return CopyReply(buffer, int(kClientReplyUnits), reply);
}

bool CSystemDriver::Request(WCHAR code, WCHAR* reply, const WCHAR* text)
{
    return Command(kCmdThrottle, code, 0, reply, text);
}

bool CSystemDriver::CheckStatus(CString& text)
{
    text = L"status";
    WCHAR reply[kReplyUnits] = {};
    if (!Request(L'0', reply))
        return false;
    if (std::wcscmp(reply, kReplyStarted) == 0 || std::wcscmp(reply, kReplyRunning) == 0)
        return true;
    text = reply;
    return false;
}

namespace {

// Wine hands out a handle even for an open the driver refused; the driver then
// refuses every request on it. A version request tells the two apart.
bool DriverAcceptedHandle(HANDLE h, DWORD* error)
{
    SensorCommand command;
    CSystemDriver::BuildCommand(command, kCmdVersion, 0, 8, nullptr);
    WCHAR reply[kClientReplyUnits] = {};
    DWORD returned = 0;
    if (DeviceIoControl(h, IOCTL_SENSOR_COMMAND, &command, sizeof(command), reply, kClientReplyBytes, &returned,
                        nullptr))
        return true;
    *error = GetLastError();
    return false;
}

}  // namespace

bool CSystemDriver::OpenDevice(const wchar_t* devicePath)
{
    HANDLE h = CreateFileW(devicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // Wine never hands the part after the device name to the driver: the named open
    // fails with file-not-found there, while the bare device opens and the driver
    // then uses its default backing file. Windows never takes this path.
    if (h == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND && std::wcscmp(devicePath, kDevicePath) == 0) {
        h = CreateFileW(kBareDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        } else if (!DriverAcceptedHandle(h, &error)) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        StoreDriverError("Error: CreateFile Failed : %d\r\n", error);
        return false;
    }
    m_hDevice = h;
    m_bUsable = true;
    return true;
}

bool ManageDriverWith(CSystemDriver* driver, const wchar_t* serviceName, const wchar_t* devicePath)
{
    if (driver == nullptr)
        return false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        StoreDriverError("Open SC Manager failed! Error = %d (5-Access Denied) (Mananage Driver)\r\n", GetLastError());
        StoreDriverMessage("Unable to start driver. (is the driver installed?) \r\n");
        return false;
    }
    bool started = true;
    SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_START);
    if (service == nullptr) {
        DWORD error = GetLastError();
        // A user who may not start the service can still open a running driver.
        if (error != ERROR_ACCESS_DENIED) {
            StoreDriverError("OpenService failed!  Error = %d (start driver)\r\n", error);
            started = false;
        }
    } else {
        if (!StartServiceW(service, 0, nullptr)) {
            DWORD error = GetLastError();
            if (error != ERROR_SERVICE_ALREADY_RUNNING && error != ERROR_ACCESS_DENIED) {
                StoreDriverError("StartService failure! Error = %d (start driver)\r\n", error);
                started = false;
            }
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    if (!started) {
        StoreDriverMessage("Unable to start driver. (is the driver installed?) \r\n");
        return false;
    }
    return driver->OpenDevice(devicePath);
}

bool ManageDriver(CSystemDriver* driver)
{
    return ManageDriverWith(driver, kServiceName, kDevicePath);
}
