// The reply to a graph request of the remote manager: for 28 of the 44 series the values
// newer than the requested time, at most 280 each, in one zero-terminated byte string.
//
//   "Kelvane_From_To3" <start time, decimal> 0x01 0x11 0x09 0x65 0x65
//   28 blocks (series 0-15, then 32-43): pairs of bytes, oldest first, then 0x01
//   0x00
//
// A pair for value x: v = (int)(x * 10), clamped to 0..16255 so that no byte is 0;
// first byte 4 * (v mod 64) + 2, second byte (v div 64) + 2.
#pragma once

#include <cstddef>
#include <cstdint>

// The series as the packet reads them, oldest value first; the graph view holds them.
class IRemoteGraphSeries {
public:
    virtual size_t Count(int series) const = 0;
    virtual float Value(int series, size_t index) const = 0;

protected:
    ~IRemoteGraphSeries() = default;
};

enum {
    kRemoteGraphPacketMaxBytes = 0x4400,  // the writer never writes more, terminator included
    kRemoteGraphValuesPerSeries = 280,
};

// Writes the packet for request (the 8-bit text after the 10-character graph tag: a
// decimal start time in seconds since 1970, read like atoi) into buffer, never more
// than size bytes (and never more than kRemoteGraphPacketMaxBytes), terminator included.
// series: the 44 series of the Graph page's view by series number; lastSample: the clock
// time of the newest value of series 0 (0 when there is none).
// Returns the bytes written, terminator included (0 when size is 0).
size_t WriteRemoteGraphPacket(const char* request, const IRemoteGraphSeries& series, int64_t lastSample,
                              char* buffer, size_t size);

// The two bytes of one value.
void RemoteGraphPair(float value, unsigned char& first, unsigned char& second);
