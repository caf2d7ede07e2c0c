// Doubles shared by the sensing tests: the driver as a script, a clock of the test's
// own, a processor that answers nothing, and the "21" reply of a set of cores.
#pragma once

#include "sensing/CpuId.h"
#include "sensing/SystemDriver.h"
#include "sensing/Temperature.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

// One reply per command (letter and sub-code); a command with no reply fails like a
// refused request.
class CScriptedDriver : public IDriverTransport {
public:
    // The reply to every later request of that command.
    void Reply(const char* command, std::wstring reply) { m_replies[Key(command)] = std::move(reply); }
    void Refuse(const char* command) { m_replies.erase(Key(command)); }
    void Clear() { m_replies.clear(); }
    bool Control(const SensorCommand& command, WCHAR* reply, DWORD replyBytes, DWORD* returned) override {
        m_sent.push_back(command);
        auto it = m_replies.find(std::wstring{command.Letter(), command.SubCode()});
        if (it == m_replies.end()) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        const std::wstring& text = it->second;
        size_t units = std::min<size_t>(text.size(), replyBytes / 2 - 1);
        std::copy(text.begin(), text.begin() + units, reply);
        *returned = DWORD(units * 2);
        return true;
    }
    int Sent(const char* command) const {
        int n = 0;
        for (const SensorCommand& c : m_sent)
            if (Is(c, command)) ++n;
        return n;
    }
    const SensorCommand* Last(const char* command) const {
        for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
            if (Is(*it, command)) return &*it;
        return nullptr;
    }
    std::vector<SensorCommand> m_sent;

private:
    static bool Is(const SensorCommand& c, const char* command) {
        return c.Letter() == WCHAR(command[0]) && c.SubCode() == WCHAR(command[1]);
    }
    static std::wstring Key(const char* c) { return std::wstring{WCHAR(c[0]), WCHAR(c[1])}; }
    std::map<std::wstring, std::wstring> m_replies;
};

class CFakeClock : public ITemperatureClock {
public:
    explicit CFakeClock(int64_t start = 1000000) : t(start) {}
    int64_t Now() override { return t; }
    int64_t t;
};

class CZeroCpu : public ICpuIdSource {
public:
    CpuIdRegisters Query(uint32_t) override { return CpuIdRegisters(); }
};

// A "21" reply over all 32 processors: the first `cores` answer with their own number
// and these degrees (Intel, TjMax 100; the last one repeats); the rest repeat the last
// number.
inline std::wstring CoreReply(int cores, const std::vector<int>& degrees) {
    wchar_t buf[16];
    std::wstring s;
    for (int i = 0; i < 32; ++i) {
        int d = degrees[std::min<size_t>(size_t(i), degrees.size() - 1)];
        swprintf(buf, 16, L"%x,", 0x80000000u | (uint32_t(100 - d) << 16));
        s += buf;
    }
    s += L"|";
    for (int i = 0; i < 32; ++i) {
        swprintf(buf, 16, L"%x;", std::min(i, cores - 1));
        s += buf;
    }
    return s;
}

}  // namespace kvtest
