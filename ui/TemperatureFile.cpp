/*
 * Keeps the temperature history on disk and reads it back into the graphs. A writer thread takes
 * heap rows posted by CTemperatureFile and writes them as UTF-16 tagged lines: an index row of
 * series numbers at the start of each file, then value rows in tenths of a degree. After
 * kRowsPerFile rows it moves on to the next numbered file. At start-up a reader thread gets the
 * series count and then the history object, parses every numbered file into per-series arrays with
 * one slot per second, and turns those arrays into shared blocks that FillGraphWindows prepends to
 * both graph views. Rows that arrive meanwhile wait as pending values until EndLoading.
 */
#include "ui/TemperatureFile.h"

#include "core/AppFiles.h"
#include "core/DlgLogging.h"
#include "core/Messages.h"
#include "core/Xml.h"
#include "core/ZandrelCpuApp.h"
#include "ui/DlgGraphicScalable.h"
#include "ui/GraphClock.h"
#include "ui/WndGraphicScalable.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <ctime>
#include <mutex>

namespace {

// Guards g_folderOverride, which GetFolder can read on the reader or writer thread while another
// thread sets it.
std::mutex g_folderLock;
CString g_folderOverride;

// Rows are heap objects whose ownership passes with the posted message; whichever side ends up
// holding one deletes it here.
void FreeRow(TemperatureRow* row) { delete row; }
void FreeRow(SeriesIndexRow* row) { delete row; }

// A value x 10 as "%.0f" writes it: rounded to the nearest whole number (ties to even).
void AppendRounded(std::wstring& line, float v) {
    // Magnitudes of 1e15 or more, infinities and NaN (for which the test is false) keep the printf
    // text; below that, llrint under the default rounding mode gives the same digits.
    if (!(std::fabs(v) < 1e15f)) {
        wchar_t text[64];
        swprintf(text, 64, L"%.0f", double(v));
        line += text;
        return;
    }
    long long n = std::llrint(v);
    wchar_t digits[24];
    int i = 24;
    const bool negative = n < 0;
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    // Digits are built from the end of the buffer backwards, and 24 places hold the at most 16
    // digits plus a sign allowed here; example: 215.5 gives 216, 214.5 gives 214 and -37 gives
    // -37.
    do {
        digits[--i] = wchar_t(L'0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) digits[--i] = L'-';
    line.append(digits + i, size_t(24 - i));
}

// Reads a leading integer within [p, end): it skips whitespace, takes one sign and then digits,
// stops at the first other character, and gives 0 when there is no digit. The magnitude is held at
// 2147483648 while reading so that a minus can give INT_MIN, and a positive result is capped at
// INT_MAX: "99999999999" gives 2147483647, "-2147483649" gives -2147483648 and "x" gives 0.
int ReadInt(const wchar_t* p, const wchar_t* end) {
    while (p < end && (*p == L' ' || (*p >= L'\t' && *p <= L'\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == L'+' || *p == L'-')) negative = *p++ == L'-';
    long long v = 0;
    for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
        v = v * 10 + (*p - L'0');
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    return int(v);
}

// SendMessage waits until the logging window has handled the line, so the LogLine that points at
// the caller's strings is still alive; without a window the line is dropped.
void SendToLogging(HWND logging, const char* label, const char* text, int kind) {
    if (!logging) return;
    LogLine line = {label, text};
    ::SendMessageW(logging, UWM_LOG_LINE, WPARAM(&line), LPARAM(kind));
}

}  // namespace

// ---------------------------------------------------------------- writer

CThreadWriteTemperatureFile::~CThreadWriteTemperatureFile() {
    // The handle is open only between a file's first index row and NextFile or CloseRun.
    if (m_pFile != INVALID_HANDLE_VALUE) CloseHandle(m_pFile);
}

// Polls its queue instead of running a message loop: each queued message is handled at once, and
// only an empty queue costs a 10 ms pause. The thread ends when HandleMessage returns false, which
// happens on UWM_THREAD_QUIT.
BOOL CThreadWriteTemperatureFile::InitInstance() {
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!HandleMessage(msg.message, msg.wParam, msg.lParam)) return FALSE;
            continue;  // drain what is queued before the next pause
        }
        Sleep(10);
    }
}

// lParam tells the row kind: 0 means an index row and any other value a value row. An index row is
// written only while no value row has gone into the current file, so each file holds one index
// line before its values. Every posted row is freed here, whether it was written or not.
bool CThreadWriteTemperatureFile::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UWM_THREAD_QUIT) {
        Sleep(10);
        // Closes the current file with its closing text, which the reader takes as the mark of a
        // finished file.
        CloseRun();
        return false;
    }
    if (message != UWM_HISTORY_WRITE) return true;
    if (lParam == 0) {
        auto* row = reinterpret_cast<SeriesIndexRow*>(wParam);
        if (row && m_iRowCount == 0) WriteIndexRow(*row);
        FreeRow(row);
    } else {
        auto* row = reinterpret_cast<TemperatureRow*>(wParam);
        if (row) WriteValueRow(*row);
        FreeRow(row);
        // After kRowsPerFile value rows the file ends with <next></> and a new number is chosen;
        // the next index row opens that file.
        if (m_iRowCount >= kRowsPerFile) NextFile();
    }
    return true;
}

// Puts a \r before every \n in text and writes the UTF-16 units as they are; nothing is written
// while no file is open.
void CThreadWriteTemperatureFile::WriteText(const wchar_t* text, int length) {
    if (m_pFile == INVALID_HANDLE_VALUE) return;
    std::wstring out;
    out.reserve(size_t(length) + 8);
    for (int i = 0; i < length; ++i) {
        if (text[i] == L'\n') out += L'\r';
        out += text[i];
    }
    DWORD written = 0;
    WriteFile(m_pFile, out.data(), DWORD(out.size() * sizeof(wchar_t)), &written, nullptr);
}

void CThreadWriteTemperatureFile::WriteIndexRow(const SeriesIndexRow& row) {
    // The first index row opens the file, replacing any old file of that number. The file starts
    // with the UTF-16 little-endian byte-order mark and the graph clock cut to 32 bits, which the
    // reader takes as the time of the file's first value row.
    if (m_pFile == INVALID_HANDLE_VALUE && !m_strPath.IsEmpty()) {
        m_pFile = CreateFileW(m_strPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_pFile != INVALID_HANDLE_VALUE) {
            static const unsigned char bom[2] = {0xFF, 0xFE};
            DWORD written = 0;
            WriteFile(m_pFile, bom, 2, &written, nullptr);
            CString line;
            line.Format(L"<time>%d</>\r\n", int(uint32_t(GraphClockNow())));
            WriteText(line, line.GetLength());
        }
    }
    // Example: series numbers 0, 3 and 7 give "<i>0,3,7</>".
    CString line = L"<i>";
    bool first = true;
    for (int n : row) {
        line.AppendFormat(first ? L"%d" : L",%d", n);
        first = false;
    }
    line += L"</>\r\n";
    WriteText(line, line.GetLength());
}

// Values are joined by commas, each rounded by AppendRounded: 452.4 and 451.6 become
// "<t>452,452</>". The row counts toward the file's size even when no file is open, so rotation
// still happens.
void CThreadWriteTemperatureFile::WriteValueRow(const TemperatureRow& row) {
    std::wstring line = L"<t>";
    bool first = true;
    for (float v : row) {
        if (!first) line += L',';
        AppendRounded(line, v);
        first = false;
    }
    line += L"</>\r\n";
    ++m_iRowCount;
    if (m_pFile == INVALID_HANDLE_VALUE) return;
    WriteText(line.data(), int(line.size()));
    // Every line already lies with the system; this puts it on the disk as well.
    if (m_iFlushCount > 300) {
        FlushFileBuffers(m_pFile);
        m_iFlushCount = 0;
    } else {
        ++m_iFlushCount;
    }
}

// Ends the current file, when one is open, with <next></>, then takes the next file's number from
// general/file_number and stores n + 1, or 0 once n + 1 passes kLastFileNumber, so the numbers
// cycle through 0..kLastFileNumber. The folder is looked up once and kept.
void CThreadWriteTemperatureFile::NextFile() {
    if (m_pFile != INVALID_HANDLE_VALUE) {
        static const wchar_t next[] = L"<next></>";
        WriteText(next, int(wcslen(next)));
        FlushFileBuffers(m_pFile);
        CloseHandle(m_pFile);
        m_pFile = INVALID_HANDLE_VALUE;
    }
    m_iFlushCount = 0;
    m_iRowCount = 0;
    if (m_strFolder.IsEmpty()) m_strFolder = CTemperatureFile::GetFolder();
    CWinApp* app = AfxGetApp();
    const int n = app ? app->GetProfileInt(L"general", L"file_number", 0) : 0;
    m_strPath = CTemperatureFile::FileName(m_strFolder, n);
    if (app) app->WriteProfileInt(L"general", L"file_number", n + 1 > kLastFileNumber ? 0 : n + 1);
}

// The closing text also ends an open tag with </> and adds <closing></>; the reader looks for
// these in a file's last 16 units to tell a finished file from a cut one.
void CThreadWriteTemperatureFile::CloseRun() {
    if (m_pFile == INVALID_HANDLE_VALUE) return;
    static const wchar_t closing[] = L"</>\r\n<closing></>";
    WriteText(closing, int(wcslen(closing)));
    FlushFileBuffers(m_pFile);
    CloseHandle(m_pFile);
    m_pFile = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------- reader thread

BOOL CThreadReadTemperatureFile::InitInstance() {
    ::SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    int seriesCount = 0;
    HWND page = nullptr;
    CTemperatureFile* history = nullptr;
    // Waits, polling every 100 ms, for UWM_HISTORY_SERIES (the series count) and then
    // UWM_HISTORY_READ (the page window and the history object). A READ that arrives first reads
    // with a count of 0, which ParseText rejects for every file. The thread ends after one read.
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == UWM_HISTORY_SERIES) {
                seriesCount = int(msg.wParam);
            } else if (msg.message == UWM_HISTORY_READ) {
                page = reinterpret_cast<HWND>(msg.wParam);
                history = reinterpret_cast<CTemperatureFile*>(msg.lParam);
                if (history) history->ReadFiles(seriesCount);
                Sleep(100);
                break;
            }
        }
        Sleep(100);
    }
    // The page gets UWM_HISTORY_DONE only when the read was not aborted, and SendMessage keeps
    // this thread waiting until the page has handled it.
    if (page && !(history && history->m_bAbortRead)) ::SendMessageW(page, UWM_HISTORY_DONE, 0, 0);
    return FALSE;
}

// ---------------------------------------------------------------- history object

CTemperatureFile::CTemperatureFile(bool writer) {
    // -1 marks an unused slot both in the file index and in the row-position map.
    for (int i = 0; i < kSeries; ++i) m_aIndex[i] = m_aRowIndex[i] = -1;
    m_bDebug = theApp.m_pSettings && theApp.m_pSettings->m_bLogTemperatureDebug;
    // One slot for each second of the configured days: 2 days give 172800 values per series. A
    // negative result becomes 0, which keeps every row out of the loaded arrays.
    m_iCapacity = theApp.m_iGraphicDayBuffer * 86400;
    if (m_iCapacity < 0) m_iCapacity = 0;
    m_logSink = [this](const char* label, const char* text, int kind) { SendToLogging(m_hLogWindow, label, text, kind); };
    if (!writer) return;
    // The writer is created suspended so that NextFile chooses the first path before the thread
    // can take a row. It is not auto-deleted, so StopWriter can wait on its handle and then delete
    // it.
    m_pWriter = AfxBeginThread<CThreadWriteTemperatureFile>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!m_pWriter) return;
    m_pWriter->m_bAutoDelete = false;  // the exit waits for it
    m_pWriter->NextFile();
    m_pWriter->ResumeThread();
}

CTemperatureFile::~CTemperatureFile() {
    StopWriter();
    FreeSeries();
}

void CTemperatureFile::StopWriter() {
    if (!m_pWriter) return;
    // Asks the writer to close its run and waits up to kWriterExitWaitMs. The thread object is
    // deleted only when the thread ended within that time; the pointer is cleared either way, so a
    // second call does nothing.
    m_pWriter->PostThreadMessage(UWM_THREAD_QUIT, 0, 0);
    // The writer's last rows and its closing line are on disk before the exit goes on.
    if (WaitForSingleObject(m_pWriter->m_hThread, kWriterExitWaitMs) == WAIT_OBJECT_0) delete m_pWriter;
    m_pWriter = nullptr;
}

void CTemperatureFile::FreeSeries() {
    // Swapping with empty containers gives their memory back, which clear() would keep.
    for (int i = 0; i < kSeries; ++i) {
        std::vector<float>().swap(m_pLoaded[i]);
        std::deque<int>().swap(m_pPending[i]);
        m_pBlocks[i].reset();
    }
}

void CTemperatureFile::PostIndexRow(SeriesIndexRow* row) {
    // Ownership of row passes to the writer thread; when there is no writer or the post fails, the
    // row is freed here.
    if (!m_pWriter || !m_pWriter->PostThreadMessage(UWM_HISTORY_WRITE, WPARAM(row), 0)) FreeRow(row);
}

void CTemperatureFile::AddRow(TemperatureRow* row) {
    // While loading, each value of the row is also queued, truncated to an int, for the series
    // that m_aRowIndex gives for its position; positions past kSeries and unmapped positions are
    // skipped. These queued values are tenths, as FillPendingRows divides them by 10. The first
    // row after EndLoading hands the queue to both views and frees the loading state. In every
    // case the row itself then goes to the writer.
    if (m_bLoading) {
        size_t i = 0;
        for (float v : *row) {
            if (i >= size_t(kSeries)) break;
            const int s = m_aRowIndex[i++];
            if (s >= 0 && s < kSeries) m_pPending[s].push_back(int(v));
        }
    } else if (!m_bPendingFlushed) {
        FillPendingRows(View(0), View(1));
        m_bPendingFlushed = true;
        FreeSeries();
    }
    if (!m_pWriter || !m_pWriter->PostThreadMessage(UWM_HISTORY_WRITE, WPARAM(row), 1)) FreeRow(row);
}

void CTemperatureFile::SetFolderOverride(const wchar_t* folder) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    // A null folder clears the override, so GetFolder goes back to the data folder.
    g_folderOverride = folder ? folder : L"";
}

CString CTemperatureFile::GetFolder() {
    CString folder;
    {
        std::lock_guard<std::mutex> lock(g_folderLock);
        folder = g_folderOverride;
    }
    // Without an override the folder is the data folder's log\temperature, and each level is
    // created; CreateDirectoryW simply fails when a folder exists. An override folder is created
    // too, but not its parents.
    if (folder.IsEmpty()) {
        folder = theApp.m_pSettings ? theApp.m_pSettings->GetDataFolder() : GetUserDataFolder(CString());
        folder += L"\\log";
        CreateDirectoryW(folder, nullptr);
        folder += L"\\temperature";
    }
    CreateDirectoryW(folder, nullptr);
    return folder;
}

CString CTemperatureFile::FileName(const CString& folder, int number) {
    CString name;
    // Example: number 5 gives folder\hour_5.log.
    name.Format(L"\\hour_%d", number);
    return folder + name + L".log";
}

CWndGraphicScalable* CTemperatureFile::View(int i) const {
    // An explicitly set view comes first; otherwise this returns the graph window of the i-th
    // scalable graph dialog, or null when that dialog does not exist.
    if (m_pView[i]) return m_pView[i];
    CDlgGraphicScalable* w = theApp.m_pDlgGraphicScalable[i];
    return w ? &w->m_wndGraph : nullptr;
}

// ---------------------------------------------------------------- read-back

bool CTemperatureFile::ReadFileText(const CString& path, const wchar_t*& text, size_t& length) {
    // text ends up pointing into m_bytes or m_converted, so it stays valid only until the next
    // call or until ReadFiles releases those buffers.
    text = nullptr;
    length = 0;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(f, &size) || size.QuadPart > kMaxFileBytes) {
        CloseHandle(f);
        CString line;
        line.Format(L"History file %ls is larger than any the program writes (%lld bytes): its hours are left empty",
                    path.GetString(), static_cast<long long>(size.QuadPart));
        LogProblem(line);
        return false;
    }
    m_bytes.reserve(size_t(size.QuadPart) + 2);
    m_bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    // An empty file skips ReadFile and goes on as zero units.
    const bool ok = m_bytes.empty() || ReadFile(f, &m_bytes[0], DWORD(m_bytes.size()), &got, nullptr);
    CloseHandle(f);
    if (!ok) return false;
    m_bytes.resize(got);
    // The byte-order mark chooses the encoding, as the run time's Unicode text mode does.
    const wchar_t* wide = nullptr;
    size_t units = 0;
    // For UTF-16 LE an odd last byte is dropped and two zero bytes are appended; units counts what
    // lies between the mark and those zeros. Example: a 10-byte file gives 4 units (12 bytes after
    // the append, minus 2 for the mark and 2 for the zeros).
    if (m_bytes.size() >= 2 && uint8_t(m_bytes[0]) == 0xFF && uint8_t(m_bytes[1]) == 0xFE) {
        if (m_bytes.size() % 2) m_bytes.resize(m_bytes.size() - 1);
        m_bytes.append(2, '\0');  // keeps the text aligned and ended
        wide = reinterpret_cast<const wchar_t*>(m_bytes.data() + 2);
        units = (m_bytes.size() - 4) / 2;
    } else {
        // Otherwise the text is UTF-8 after its mark, or the ANSI code page when there is no mark,
        // converted to UTF-16 in m_converted.
        const bool utf8 = m_bytes.size() >= 3 && uint8_t(m_bytes[0]) == 0xEF && uint8_t(m_bytes[1]) == 0xBB &&
                          uint8_t(m_bytes[2]) == 0xBF;
        const char* from = m_bytes.data() + (utf8 ? 3 : 0);
        const int n = int(m_bytes.size() - (utf8 ? 3 : 0));
        const UINT page = utf8 ? CP_UTF8 : CP_ACP;
        const int count = n > 0 ? MultiByteToWideChar(page, 0, from, n, nullptr, 0) : 0;
        m_converted.resize(size_t(count));
        if (count > 0) MultiByteToWideChar(page, 0, from, n, &m_converted[0], count);
        wide = m_converted.data();
        units = m_converted.size();
    }
    if (!wmemchr(wide, L'\0', units)) {
        text = wide;
        length = units;
        return true;
    }
    // The run time reads in pieces of 1024 units, each counting up to its first zero.
    std::wstring pieces;
    pieces.reserve(units);
    // Example: 3000 units with a zero at unit 10 keep units 0-9 and 1024-2999, 1986 units in all.
    for (size_t at = 0; at < units; at += 1024) {
        const size_t piece = units - at < 1024 ? units - at : 1024;
        const wchar_t* zero = wmemchr(wide + at, L'\0', piece);
        pieces.append(wide + at, zero ? size_t(zero - (wide + at)) : piece);
    }
    m_converted.swap(pieces);
    text = m_converted.data();
    length = m_converted.size();
    return true;
}

void CTemperatureFile::ReadFiles(int seriesCount) {
    const int64_t now = GraphClockNow();
    const CString folder = m_strReadFolder.IsEmpty() ? GetFolder() : m_strReadFolder;
    // Tries every number from 0 to kFileNamesTried-1 in order until the read is aborted; the first
    // file whose index is accepted fixes the series order for the files after it. The read buffers
    // are released before the loaded arrays become blocks.
    for (int n = 0; n < kFileNamesTried && !m_bAbortRead; ++n) {
        const CString path = FileName(folder, n);
        const wchar_t* text = nullptr;
        size_t length = 0;
        // Gaps in the numbers are normal (a run that closed no row, files past 30 days).
        if (!ReadFileText(path, text, length)) continue;
        LogDebug("File", CStringA(path).GetString());
        CString name;
        name.Format(L"hour_%d.log", n);
        ParseText(now, text, length, seriesCount, name);
    }
    std::string().swap(m_bytes);
    std::wstring().swap(m_converted);
    PrepareBlocks();
}

bool CTemperatureFile::GetTagValue(const wchar_t* text, size_t length, const wchar_t* tag, size_t& cursor,
                                   const wchar_t*& value, size_t& valueLength) {
    value = nullptr;
    valueLength = 0;
    const size_t tagLength = wcslen(tag);
    if (cursor >= length || tagLength == 0) return false;
    const wchar_t* end = text + length;
    const wchar_t* p = text + cursor;
    const wchar_t* found = nullptr;
    while (p + tagLength <= end) {
        p = wmemchr(p, tag[0], size_t(end - p));
        if (!p || p + tagLength > end) break;
        if (wmemcmp(p, tag, tagLength) == 0) {
            found = p;
            break;
        }
        ++p;
    }
    if (!found) return false;
    const wchar_t* from = found + tagLength;
    for (const wchar_t* q = from; q + 3 <= end;) {
        q = wmemchr(q, L'<', size_t(end - q));
        if (!q || q + 3 > end) break;
        if (q[1] == L'/' && q[2] == L'>') {
            value = from;
            valueLength = size_t(q - from);
            cursor = size_t(q - text);
            return valueLength > 0;
        }
        ++q;
    }
    return false;
}

// Splits at commas into at most max numbers read by ReadInt, so an empty or non-numeric field
// counts as 0: "5,,7" gives 5, 0 and 7. Fields past max are ignored.
int CTemperatureFile::ParseNumberList(const wchar_t* text, size_t length, int* numbers, int max) {
    if (!text || length == 0) return 0;
    const wchar_t* end = text + length;
    int count = 0;
    for (const wchar_t* p = text; count < max;) {
        const wchar_t* comma = wmemchr(p, L',', size_t(end - p));
        const wchar_t* fieldEnd = comma ? comma : end;
        numbers[count++] = ReadInt(p, fieldEnd);
        if (!comma) break;
        p = comma + 1;
    }
    return count;
}

void CTemperatureFile::ParseText(int64_t now, const wchar_t* text, size_t length, int seriesCount,
                                 const CString& name) {
    CString problem;
    const wchar_t* value = nullptr;
    size_t valueLength = 0, cursor = 0;
    // Rejections up to the index checks return before any value of the file is stored; problems
    // meant for the user go to LogProblem, and the rest go only to the debug log.
    if (length == 0) {
        LogProblem(L"History file " + name + L" is empty: its hours are left empty");
        return;
    }
    if (!GetTagValue(text, length, L"<time>", cursor, value, valueLength)) {
        LogProblem(L"History file " + name + L" has no time line: its hours are left empty");
        return;
    }
    const int64_t time = ReadInt(value, value + valueLength);
    // age is how many seconds before now the file's first row was taken; a file dated after now is
    // skipped without a message.
    int64_t age = now - time;
    if (m_bDebug) {
        char clock[64] = "";
        time_t t = time_t(time);
        if (struct tm* local = localtime(&t)) strftime(clock, sizeof(clock), "Clock: %a:%H:%M:%S,", local);
        CStringA line;
        line.Format("%sOffset: %d", clock, int(age));
        LogDebug("Process", line);
    }
    if (age < 0) return;
    if (!GetTagValue(text, length, L"<i>", cursor, value, valueLength)) {
        LogProblem(L"History file " + name + L" has no index line: its hours are left empty");
        return;
    }
    LogDebug("Index", CStringA(std::wstring(value, valueLength).c_str()).GetString());
    int numbers[kMaxListNumbers];
    const int n = ParseNumberList(value, valueLength, numbers, kMaxListNumbers);
    // An index needs at least three series and exactly as many as the graphs have now, so a file
    // written with another set of series is skipped.
    if (n < 3) {
        LogDebug("Index", "<2");
        return;
    }
    if (n != seriesCount) {
        CStringA line;
        line.Format("Rejected, read from file %d, now %d", n, seriesCount);
        LogDebug("Index", line);
        return;
    }
    // Series numbers must lie in 0..43 and each must appear only once, because each one names the
    // array its column is written to.
    for (int j = 0; j < n; ++j) {
        if (numbers[j] > 43 || numbers[j] < 0) {
            LogDebug("Index", numbers[j] > 43 ? "> TEMPERATURE_ARRAY" : "< 0");
            LogProblem(L"History file " + name + L" lists a series that does not exist: its hours are left empty");
            return;
        }
        for (int k = 0; k < j; ++k)
            if (numbers[k] == numbers[j]) {
                LogProblem(L"History file " + name + L" lists a series twice: its hours are left empty");
                return;
            }
    }
    // The first accepted file sets m_aIndex and m_iIndexCount; later files must list the same
    // numbers in the same order.
    if (!m_bIndexTaken) {
        m_iIndexCount = n;
        for (int j = 0; j < n; ++j) m_aIndex[j] = numbers[j];
        m_bIndexTaken = true;
    } else {
        // Values of other series must not land in the curves of the first file's series.
        for (int j = 0; j < n; ++j)
            if (numbers[j] != m_aIndex[j]) {
                LogDebug("Index", "Rejected, other series");
                return;
            }
    }
    // Done once, for the first file that gets this far: each indexed series gets m_iCapacity
    // values of -1, the missing value, so seconds that no file covers show as gaps.
    if (m_bPrefill) {
        for (int j = 0; j < m_iIndexCount; ++j) m_pLoaded[m_aIndex[j]].assign(size_t(m_iCapacity), float(-10) / 10);
        m_bPrefill = false;
    }
    int stored = 0;
    int line[kMaxListNumbers];
    // Rows are one second apart: the row of age a goes to slot m_iCapacity-1-a. With m_iCapacity
    // 86400 and a file 100 seconds old, its first row lands in slot 86299 and its 101st in 86399,
    // the newest slot; then age falls below 0 and reading stops. Rows older than the capacity are
    // passed over but still counted down.
    for (;;) {
        if (m_bAbortRead) return;
        const bool found = GetTagValue(text, length, L"<t>", cursor, value, valueLength);
        const int m = found ? ParseNumberList(value, valueLength, line, kMaxListNumbers) : 0;
        // A row with a different number of values, or no further row at all, ends the file.
        if (m != m_iIndexCount) {
            CStringA debug;
            debug.Format("%d, iFound: %d != index: %d ", stored, m, m_iIndexCount);
            LogDebug("Added", debug);
            // A file the writer closed ends in one of its two closing texts.
            const std::wstring tail(text + (length > 16 ? length - 16 : 0), length > 16 ? 16 : length);
            // A row of the wrong length is always reported; a missing row is reported only when
            // the tail holds neither closing text, so a file the writer finished ends quietly.
            if (found) {
                problem.Format(L"History file %ls stops at a line of %d values where its index has %d",
                               name.GetString(), m, m_iIndexCount);
            } else if (tail.find(L"<next></>") == std::wstring::npos && tail.find(L"<closing></>") == std::wstring::npos) {
                problem.Format(L"History file %ls is cut after %d rows: the hours after them are left empty",
                               name.GetString(), stored);
            }
            if (!problem.IsEmpty()) LogProblem(problem);
            return;
        }
        if (age < m_iCapacity) {
            ++stored;
            const size_t at = size_t(m_iCapacity - 1 - age);
            // Row values are tenths of a degree.
            for (int j = 0; j < m; ++j) m_pLoaded[m_aIndex[j]][at] = float(line[j]) / 10;
        }
        if (--age < 0) return;
    }
}

void CTemperatureFile::PrepareBlocks() {
    // Blocks are built only when series 0's array holds m_iCapacity values; each indexed series
    // with a full array is then moved, not copied, into a shared read-only block. Every loaded
    // array is released afterwards.
    if (m_iCapacity > 0 && m_pLoaded[0].size() == size_t(m_iCapacity)) {
        for (int j = 0; j < m_iIndexCount; ++j) {
            const int s = m_aIndex[j];
            if (m_pLoaded[s].size() != size_t(m_iCapacity)) continue;
            m_pBlocks[s] = std::make_shared<const std::vector<float>>(std::move(m_pLoaded[s]));
        }
    }
    for (auto& loaded : m_pLoaded) std::vector<float>().swap(loaded);
}

void CTemperatureFile::FillGraphWindows(CWndGraphicScalable* view1, CWndGraphicScalable* view2) {
    // Null arguments fall back to View(0) and View(1). Both views get the same block for each
    // series, so the history is held once, and the object's own reference is then dropped.
    CWndGraphicScalable* views[2] = {view1 ? view1 : View(0), view2 ? view2 : View(1)};
    for (int s = 0; s < kSeries; ++s) {
        for (CWndGraphicScalable* view : views)
            if (view && m_pBlocks[s]) view->PrependBlock(s, m_pBlocks[s]);
        m_pBlocks[s].reset();
    }
}

void CTemperatureFile::EndLoading() {
    // From here on AddRow stops queueing, and its next call flushes the queue into the views.
    m_bLoading = false;
    LogDebug("Read", "Finished");
}

void CTemperatureFile::FillPendingRows(CWndGraphicScalable* view1, CWndGraphicScalable* view2) {
    // Each pending tenth becomes degrees (v / 10) and is appended to each non-null view, series by
    // series in arrival order; the queues are then released.
    for (int s = 0; s < kSeries; ++s)
        for (int v : m_pPending[s]) {
            if (view1) view1->AddValue(s, float(v) / 10);
            if (view2) view2->AddValue(s, float(v) / 10);
        }
    for (auto& pending : m_pPending) std::deque<int>().swap(pending);
}

void CTemperatureFile::LogDebug(const char* label, const char* text) {
    // Debug lines go out only when temperature debug logging is on, as kind 1 under "Graph log";
    // LogProblem always sends its lines, as kind 0.
    if (!m_bDebug || !m_logSink) return;
    m_logSink("Graph log", (CStringA(label) + "," + text).GetString(), 1);
}

void CTemperatureFile::LogProblem(const CString& text) {
    if (m_logSink) m_logSink("Graph log", CStringA(text).GetString(), 0);
}
