/*
 * Builds the graph reply through CPacketWriter, which bounds every write by the buffer and keeps
 * room for the final NUL. The start time is the later of the requested time and the time of the
 * oldest value that series 0 still holds. Each listed series then adds its values since that
 * start, two bytes apiece from RemoteGraphPair.
 */
#include "remote/RemoteGraphPacket.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kBlockSeries[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                              14, 15, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};

class CPacketWriter {
public:
    CPacketWriter(char* buffer, size_t size) : m_p(buffer), m_room(size) {}
    // Keeps one byte for the terminator.
    void Put(unsigned char c) {
        // Bytes beyond room minus one are dropped, so End can always place the terminator when
        // room is not zero.
        if (m_used + 1 < m_room) m_p[m_used++] = char(c);
    }
    void Put(const char* text) {
        while (*text) Put(static_cast<unsigned char>(*text++));
    }
    size_t End() {
        if (m_room == 0) return 0;
        m_p[m_used++] = 0;
        return m_used;
    }

private:
    char* m_p;
    size_t m_room;
    size_t m_used = 0;
};

}  // namespace

void RemoteGraphPair(float value, unsigned char& first, unsigned char& second) {
    int v = int(value * 10.0f);
    // Outside this range a byte of the pair could be 0 and cut the packet short.
    v = std::min(std::max(v, 0), 16255);
    // The low byte of 4v+2 is 4*(v mod 64)+2 and the high byte is v div 64. For x = 2.5, v = 25
    // and w = 102, so the pair is 102 and 2.
    const uint32_t w = uint32_t(4 * v + 2);
    first = static_cast<unsigned char>(w & 0xFF);
    second = static_cast<unsigned char>(((w >> 8) + 2) & 0xFF);
}

size_t WriteRemoteGraphPacket(const char* request, const IRemoteGraphSeries& series, int64_t lastSample,
                              char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    CPacketWriter out(buffer, std::min(size, size_t(kRemoteGraphPacketMaxBytes)));
    const int64_t requested = request ? atoi(request) : 0;
    const size_t c0 = series.Count(0);
    const int64_t last = lastSample;
    // With lastSample 1000 and 600 values in series 0, oldest is 401. A request for 900 gives
    // start 900, and n = 100 below takes the last 100 values of each series.
    const int64_t oldest = c0 ? last - int64_t(c0 - 1) : last;
    const int64_t start = std::max(requested, oldest);
    out.Put("Kelvane_From_To3");
    char number[16];
    // Printed as the low 32 bits of start, read as signed.
    snprintf(number, sizeof(number), "%d", int32_t(uint32_t(uint64_t(start))));
    out.Put(number);
    out.Put(0x01);
    out.Put(0x11);
    out.Put(0x09);
    out.Put(0x65);
    out.Put(0x65);
    const int32_t n = int32_t(uint32_t(uint64_t(last - start)));
    for (int s : kBlockSeries) {
        const int64_t c = int64_t(series.Count(s));
        if (c > 0) {
            // Writing begins n values before the series' end and stops after
            // kRemoteGraphValuesPerSeries pairs. An empty series still gets its 0x01 end mark.
            int64_t index = std::max<int64_t>(0, c - n);
            for (int written = 0; index < c && written < kRemoteGraphValuesPerSeries; ++index, ++written) {
                unsigned char a, b;
                RemoteGraphPair(series.Value(s, size_t(index)), a, b);
                out.Put(a);
                out.Put(b);
            }
        }
        out.Put(0x01);
    }
    return out.End();
}
