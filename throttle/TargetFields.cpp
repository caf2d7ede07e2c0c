/*
 * Converts the Programs page's target and limit fields between text and numbers, and reads the
 * value tags of a remote settings request.
 */
#include "throttle/TargetFields.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Example "70;75": 70 fills all eight entries, 75 goes to entry 1, count is 2 and the text is
// rebuilt as "70;75". A 0, or text that is no number, ends the list, so "70;0;80" keeps only 70.
int ParseTemperatureList(int* targets, const wchar_t* text, CString& rewritten) {
    int count = 0;
    const wchar_t* p = text ? text : L"";
    while (count < 8) {
        const int v = int(std::wcstol(p, nullptr, 10));
        if (v == 0) break;
        if (count == 0)
            for (int i = 0; i < 8; ++i) targets[i] = v;
        targets[count] = v;
        ++count;
        const wchar_t* semi = std::wcschr(p, L';');
        if (!semi) break;
        p = semi + 1;
    }
    rewritten = JoinTemperatureList(targets, count);
    return count;
}

int ParseTargetField(const wchar_t* text) { return text ? int(std::wcstol(text, nullptr, 10)) : 0; }

int ParseDutyField(const wchar_t* text) {
    // The zeroed ten-character buffer takes at most nine characters, so it is always terminated
    // and longer entries are cut.
    wchar_t buf[10] = {};
    if (text) std::wcsncpy(buf, text, 9);
    // Read as unsigned: a negative entry wraps to a large number and so gives 100.
    const unsigned long v = std::wcstoul(buf, nullptr, 10) & 0xFFFFFFFFul;
    if (v > 100) return 100;
    if (v == 0) return 1;
    return int(v);
}

CString JoinTemperatureList(const int* targets, int count) {
    CString s;
    for (int i = 0; i < count; ++i) s.AppendFormat(i ? L";%d" : L"%d", targets[i]);
    return s;
}

namespace {

int ValueAfter(const char* request, const char* tag) {
    const char* at = strstr(request, tag);
    if (!at) return -1;
    const long v = strtol(at + strlen(tag), nullptr, 10);
    // Values beyond the int range are clamped to INT_MAX or INT_MIN.
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

}  // namespace

RemoteSettings ParseRemoteSettings(const char* request) {
    RemoteSettings s;
    s.autoActive = ValueAfter(request, "<AA");
    s.cpuTarget = ValueAfter(request, "<SC");
    s.gpuTarget = ValueAfter(request, "<SG");
    s.dutyMax = ValueAfter(request, "<XC");
    s.dutyMin = ValueAfter(request, "<MC");
    return s;
}
