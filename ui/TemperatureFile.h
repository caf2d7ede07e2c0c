// The temperature history on disk: the history object that meets both directions, the
// writer thread of the hour files and the reader thread that reads them back once.
//
// Hour files: <data folder>\log\temperature\hour_<n>.log, n 0 to 50 in a ring, UTF-16LE
// with a byte-order mark, each line ending in CR CR LF:
//   <time>1700000000</>          the clock time at which the file was opened
//   <i>0,1,40</>                 the series of its first row, ascending
//   <t>452,460,1000</>           one line per second: the values x 10
//   <next></>  or  </>\r\n<closing></>   at a file change or at the end of the run
#pragma once

#include "framework/afx.h"
#include "ui/Draw.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CWndGraphicScalable;

// Rows the Graph page posts to the writer; the writer frees them.
using TemperatureRow = std::deque<float>;  // values x 10, in the order of the index row
using SeriesIndexRow = std::deque<int>;    // the series numbers of the row, ascending

class CThreadWriteTemperatureFile : public CWinThread {
public:
    enum { kRowsPerFile = 21601, kLastFileNumber = 50 };

    ~CThreadWriteTemperatureFile() override;
    BOOL InitInstance() override;

    // One message of the queue; false when the writer ends.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The steps of a message.
    void WriteIndexRow(const SeriesIndexRow& row);
    void WriteValueRow(const TemperatureRow& row);
    void NextFile();
    // The closing text at the end of the run; closes the file.
    void CloseRun();

    HANDLE m_pFile = INVALID_HANDLE_VALUE;  // the open hour file
    CString m_strPath;
    int m_iFlushCount = 0;
    int m_iRowCount = 0;
    CString m_strFolder;

private:
    // Writes a line text, every line feed stored as CR LF, straight to the file, so that
    // a crash of the program loses nothing that was handed over.
    void WriteText(const wchar_t* text, int length);
};

class CThreadReadTemperatureFile : public CWinThread {
public:
    BOOL InitInstance() override;
};

class CTemperatureFile : public CObject {
public:
    enum { kSeries = 44, kFileNamesTried = 300, kMaxListNumbers = 45 };
    // A longer file cannot come from the writer (21601 lines of at most 45 numbers).
    static const int64_t kMaxFileBytes = 32 * 1024 * 1024;
    // How long the exit waits for the writer to write its last rows and close the file.
    static const DWORD kWriterExitWaitMs = 5000;

    // Starts the writer thread (writer=false: none, for tests of the read-back alone).
    explicit CTemperatureFile(bool writer = true);
    // Tells the writer to close its file and waits for it (bounded), then frees the series.
    ~CTemperatureFile() override;
    // The writer's end: UWM_THREAD_QUIT, then a wait (bounded) for its last rows and its
    // closing line. Rows added afterwards are dropped. The reader does not use the
    // writer, so this may run while a read-back still holds the object.
    void StopWriter();

    // A closed row of the Graph page (values x 10 in the order of m_aRowIndex); owned from here.
    void AddRow(TemperatureRow* row);
    // An index row of the Graph page, handed to the writer; owned from here.
    void PostIndexRow(SeriesIndexRow* row);

    // The history folder, created when missing.
    static CString GetFolder();
    // Tests and benchmarks keep their hour files in a folder of their own (null: the data folder).
    static void SetFolderOverride(const wchar_t* folder);
    static CString FileName(const CString& folder, int number);

    // The read-back, on the reader thread.
    void ReadFiles(int seriesCount);
    void ParseText(int64_t now, const wchar_t* text, size_t length, int seriesCount, const CString& name);
    // The text between tag (at or after cursor) and the next "</>"; cursor moves to that "</>".
    // Empty (false) and cursor unchanged when either is missing.
    static bool GetTagValue(const wchar_t* text, size_t length, const wchar_t* tag, size_t& cursor,
                            const wchar_t*& value, size_t& valueLength);
    // The comma-separated decimal numbers of text, read like _wtoi, at most max of them.
    static int ParseNumberList(const wchar_t* text, size_t length, int* numbers, int max);

    // The hand-over, on the user-interface thread.
    void FillGraphWindows(CWndGraphicScalable* view1, CWndGraphicScalable* view2);
    void EndLoading();
    void FillPendingRows(CWndGraphicScalable* view1, CWndGraphicScalable* view2);

    void LogDebug(const char* label, const char* text);
    // A damaged hour file: always logged.
    void LogProblem(const CString& text);

    bool m_bDebug = false;
    bool m_bIndexTaken = false;
    int m_aIndex[kSeries];
    int m_aRowIndex[kSeries];
    int m_iIndexCount = 0;
    // The loaded values by series, oldest first: entry capacity - 1 - p holds the value x 10
    // of the second p seconds before the read-back began, divided by 10 (-1 = no value),
    // so that the views can take each as a whole block.
    std::vector<float> m_pLoaded[kSeries];
    std::deque<int> m_pPending[kSeries];
    bool m_bPrefill = true;
    bool m_bLoading = true;
    bool m_bPendingFlushed = false;
    int m_iCapacity = 0;
    CThreadWriteTemperatureFile* m_pWriter = nullptr;

    // The loaded history as whole blocks, shared by both graph views, made on the reader
    // thread so that the hand-over only passes them on.
    GraphValues::Block m_pBlocks[kSeries];
    // Set by the exit: the reader stops at the next file or line.
    std::atomic<bool> m_bAbortRead{false};

    // Where log lines go (label, text, kind of UWM_LOG_LINE); by default the Logging page's
    // window, taken on the user-interface thread before the reader starts, so that the
    // reader never reads the application object's page pointer during the exit.
    std::function<void(const char*, const char*, int)> m_logSink;
    HWND m_hLogWindow = nullptr;
    // The history folder, likewise taken before the reader starts (empty: the reader asks).
    CString m_strReadFolder;
    // The graph views the hand-over fills; null takes those of the two graph windows.
    CWndGraphicScalable* m_pView[2] = {nullptr, nullptr};

private:
    CWndGraphicScalable* View(int i) const;
    void PrepareBlocks();
    void FreeSeries();
    // The file's text (the bytes' own buffer when it is UTF-16 without zero characters).
    bool ReadFileText(const CString& path, const wchar_t*& text, size_t& length);
    std::string m_bytes;      // reader thread: the bytes of the file being read
    std::wstring m_converted; // reader thread: its text when it had to be converted
};
