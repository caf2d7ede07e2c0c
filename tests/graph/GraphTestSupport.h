// What the graph tests share: the test profile, a history folder of their own, a fixed
// clock, and the bytes of an hour file.
#pragma once

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "tests/common/TestSupport.h"
#include "ui/GraphClock.h"
#include "ui/TemperatureFile.h"

#include <shlwapi.h>

#include <mutex>
#include <string>
#include <vector>

namespace kvgraphtest {

const int64_t kClock = 1700000000;  // a Tuesday in November 2023

// The graph settings of the application object and a history folder for one test.
class HistoryEnvironment {
public:
    explicit HistoryEnvironment(int days = 1, bool disk = true) {
        if (theApp.m_strRegistryKey.IsEmpty()) theApp.SetRegistryKey(L"Zandrel");
        SHDeleteKeyW(HKEY_CURRENT_USER, theApp.GetProfileRootPath());
        m_days = theApp.m_iGraphicDayBuffer;
        m_disk = theApp.m_bGraphicDayBufferDisk;
        theApp.m_iGraphicDayBuffer = days;
        theApp.m_bGraphicDayBufferDisk = disk ? 1 : 0;
        theApp.m_bHistoryLoading = true;
        CTemperatureFile::SetFolderOverride(m_dir.path().c_str());
        SetGraphClock(kClock);
    }
    ~HistoryEnvironment() {
        CTemperatureFile::SetFolderOverride(nullptr);
        SetGraphClock(0);
        theApp.m_iGraphicDayBuffer = m_days;
        theApp.m_bGraphicDayBufferDisk = m_disk;
        theApp.m_bHistoryLoading = true;
        SHDeleteKeyW(HKEY_CURRENT_USER, theApp.GetProfileRootPath());
    }
    std::wstring HourFile(int n) const { return m_dir.file(L"hour_" + std::to_wstring(n) + L".log"); }
    const std::wstring& Folder() const { return m_dir.path(); }

private:
    kvtest::TempDir m_dir;
    int m_days;
    int m_disk;
};

// The bytes of an hour file holding text: the byte-order mark, then UTF-16LE.
inline std::string Utf16File(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    return bytes;
}

// Collects the log lines of a history object (the reader thread writes them).
class LogCapture {
public:
    void Attach(CTemperatureFile& history) {
        history.m_logSink = [this](const char* label, const char* text, int kind) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(std::string(text) + (kind == 1 ? " [debug]" : ""));
        };
    }
    bool Contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::string& l : m_lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string all;
        for (const std::string& l : m_lines) all += l + "\n";
        return all;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace kvgraphtest
