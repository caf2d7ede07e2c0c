// The command channel: one device-control request in, one reply text out.
#pragma once

#include "driver/DriverState.h"

namespace heatprobe {

// Appends to the 600-unit reply area; never past unit 598, so a terminator always fits.
class ReplyWriter {
public:
    explicit ReplyWriter(wchar_t* buffer) : m_buffer(buffer), m_pos(0) {}
    void Put(wchar_t unit);
    void Text(const wchar_t* text);
    void Hex(unsigned value);
    unsigned Length() const { return m_pos; }

private:
    wchar_t* m_buffer;
    unsigned m_pos;
};

// Carries out one command of the table on the request copy; reply is the
// zero-filled 600-unit reply area.
void ExecuteCommand(DriverGlobals& g, const SensorCommand& command, wchar_t* reply);

// One device-control request. in/out are null when the buffer could not be
// obtained. Returns the completion status; *information gets the bytes returned.
Status ServeDeviceControl(DriverGlobals& g, unsigned long code, const void* in, unsigned long inLength, void* out,
                          unsigned long outLength, unsigned long* information);

// List parsers (the text starts at unit 2); both return the parser code.
unsigned ParsePidList(DriverGlobals& g, const SensorCommand& command, unsigned* before, unsigned* added);
unsigned ParsePercentList(DriverGlobals& g, const SensorCommand& command);

// Sensor reads.
void ReadMsrAllCores(DriverGlobals& g, unsigned n);
void ReadPciAllCores(DriverGlobals& g, unsigned n, unsigned bus, unsigned device, unsigned function, unsigned offset);
void ReadPciBytes(DriverGlobals& g, ReplyWriter& out, unsigned bus, unsigned device, unsigned function,
                  unsigned offset, unsigned length);

// The backing-file name after the device name: one component, "\" plus a name
// without "\", "/", ":", that is not "." or "..", and at most kMaxBackingNameUnits.
bool IsSafeBackingName(const wchar_t* name, unsigned units);

}  // namespace heatprobe
