/*
 * Maps the class library's open flags onto CreateFileW and wraps ReadFile, WriteFile and the
 * pointer calls. Every call reports failure through its return value instead of throwing.
 */
#include "framework/File.h"

bool CFile::Open(const wchar_t* path, UINT flags, DWORD* error) {
    Close();
    DWORD access;
    // The low two bits select access, and the unused value 3 is rejected.
    switch (flags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default:
        if (error) *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (flags & modeAppend) {
        // Append data only: the system places each write at the end.
        if (access == GENERIC_READ) {
            if (error) *error = ERROR_INVALID_PARAMETER;
            return false;
        }
        // GENERIC_WRITE is replaced by append-only rights, while read access from modeReadWrite is
        // kept.
        access = (access & GENERIC_READ) | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    }
    DWORD share;
    // shareCompat (0), shareDenyNone and the unnamed values 0x50 to 0x70 all fall to the default
    // and share fully.
    switch (flags & 0x70) {
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    default: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    }
    DWORD disposition = OPEN_EXISTING;
    // Without modeCreate the file must already exist.
    if (flags & modeCreate) disposition = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    // Not inherited: a started program must not keep our files open.
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return false;
    }
    m_hFile = h;
    m_strFileName = path;
    if (error) *error = ERROR_SUCCESS;
    return true;
}

void CFile::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFileName.Empty();
}

UINT CFile::Read(void* buffer, UINT count) {
    DWORD n = 0;
    if (!IsOpen() || !ReadFile(m_hFile, buffer, count, &n, nullptr)) return 0;
    return UINT(n);
}

bool CFile::Write(const void* buffer, UINT count) {
    if (!IsOpen()) return false;
    const BYTE* p = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        DWORD n = 0;
        // Partial writes continue from where they stopped, and a write that makes no progress
        // fails rather than looping forever.
        if (!WriteFile(m_hFile, p, count, &n, nullptr) || n == 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER d, pos;
    d.QuadPart = offset;
    if (!IsOpen() || !SetFilePointerEx(m_hFile, d, &pos, from)) return ULONGLONG(-1);
    return ULONGLONG(pos.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER d = {}, pos;
    if (!IsOpen() || !SetFilePointerEx(m_hFile, d, &pos, FILE_CURRENT)) return ULONGLONG(-1);
    return ULONGLONG(pos.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(m_hFile, &size)) return ULONGLONG(-1);
    return ULONGLONG(size.QuadPart);
}

bool CFile::SetLength(ULONGLONG length) {
    ULONGLONG keep = GetPosition();
    if (Seek(LONGLONG(length), begin) == ULONGLONG(-1)) return false;
    bool ok = SetEndOfFile(m_hFile) != FALSE;
    // The position is restored only when it still lies inside the file. Position 10 with
    // SetLength(50) returns to 10, while position 100 stays at 50.
    if (keep != ULONGLONG(-1) && keep < length) Seek(LONGLONG(keep), begin);
    return ok;
}
