// A file handle with the open modes of the class library; errors are return values.
#pragma once

#include "framework/KvString.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,  // others may read and write
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,  // accepted; handles are never inherited anyway
        modeCreate = 0x1000,      // create, emptying an existing file...
        modeNoTruncate = 0x2000,  // ...unless this is given too
        // Every write goes to the end of the file, even when others write to it as well.
        modeAppend = 0x4000,
    };
    enum SeekPosition { begin = FILE_BEGIN, current = FILE_CURRENT, end = FILE_END };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() { Close(); }

    // False when the file cannot be opened; error (if given) receives GetLastError.
    bool Open(const wchar_t* path, UINT flags, DWORD* error = nullptr);
    void Close();
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

    // Bytes read; 0 at the end of the file or on error.
    UINT Read(void* buffer, UINT count);
    // True when all count bytes were written.
    bool Write(const void* buffer, UINT count);
    bool Flush() { return IsOpen() && FlushFileBuffers(m_hFile) != FALSE; }
    // The new position, or ULONGLONG(-1) on error.
    ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG GetPosition() const;
    // The length, or ULONGLONG(-1) on error.
    ULONGLONG GetLength() const;
    bool SetLength(ULONGLONG length);
    const CString& GetFilePath() const { return m_strFileName; }

    HANDLE m_hFile = INVALID_HANDLE_VALUE;

private:
    CString m_strFileName;
};
