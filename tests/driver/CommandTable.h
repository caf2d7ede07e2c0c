// Requests with the exact replies the driver gives, whatever the hardware: shared by
// the user-mode interpreter tests and the tests against the loaded driver.
#pragma once

#include "driver/HeatprobeProtocol.h"

#include <cstring>
#include <string>
#include <vector>

namespace kvdriver {

struct CommandCase {
    const char* name;
    std::vector<wchar_t> units;  // the request's first units; the rest are zero
    std::wstring reply;
};

inline SensorCommand MakeCommand(const std::vector<wchar_t>& units)
{
    SensorCommand c;
    std::memset(&c, 0, sizeof(c));
    for (size_t i = 0; i < units.size() && i < heatprobe::kCommandUnits; ++i)
        c.units[i] = units[i];
    return c;
}

// Valid before any "R0" and on any machine.
inline const std::vector<CommandCase>& StatelessCommands()
{
    static const std::vector<CommandCase> cases = {
        {"version", {L'1', 0, 8}, L"25"},
        {"version ignores its sub-code", {L'1', L'7'}, L"25"},
        {"recording on with the number 1", {L'D', 1}, L"1"},
        {"recording off with the character 1", {L'D', L'1'}, L"0"},
        {"recording off", {L'D', 0}, L"0"},
        {"register command with another sub-code", {L'9', L'5', 1}, L"ffffffff"},
        {"register command without sub-code", {L'9'}, L"ffffffff"},
        {"list of no cores", {L'2', L'1', 0}, L"|"},
        {"sampling answers nothing", {L'2', L'3', 0}, L""},
        {"other Intel sub-code", {L'2', L'2', 4}, L""},
        {"other processor sub-code", {L'P', L'1', 0}, L""},
        {"other PCI sub-code", {L'A', L'9', 8}, L""},
        {"R6", {L'R', L'6'}, L""},
        {"R7", {L'R', L'7'}, L""},
        {"R with a letter sub-code", {L'R', L'x'}, L""},
        {"R8 for slot 16", {L'R', L'8', 16}, L""},
        {"R8 with a count above 32", {L'R', L'8', 100}, L""},
        {"unknown letter", {L'Z', L'0', 3}, L""},
        {"empty request", {0}, L""},
        {"list before start", {L'R', L'2', L'8', L'a'}, L"3e7,0,0"},
        {"percentages before start", {L'R', L'5', L'8', L'6', L'4'}, L"3e7"},
    };
    return cases;
}

}  // namespace kvdriver
