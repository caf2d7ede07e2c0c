// Device contexts and drawing objects, each owning its handle (RAII).
#pragma once

#include "framework/KvString.h"
#include "framework/Types.h"

class CWnd;

// A pen, brush, font or bitmap; deleted with the object unless detached.
class CGdiObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    // Virtual, so deleting through the base still releases the handle.
    virtual ~CGdiObject() { DeleteObject(); }

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    bool Attach(HGDIOBJ h);
    // The caller becomes responsible for the returned handle.
    HGDIOBJ Detach() { HGDIOBJ h = m_hObject; m_hObject = nullptr; m_bBorrowed = false; return h; }
    bool DeleteObject();
    // No handle gives 0 without a call to GDI.
    int GetObject(int size, void* buffer) const { return m_hObject ? ::GetObjectW(m_hObject, size, buffer) : 0; }

protected:
    // Set only by CreateSysColorBrush, and cleared again by Attach, Detach and DeleteObject.
    bool m_bBorrowed = false;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A failed creation is not reported here, so check m_hObject afterwards.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    bool CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    bool CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    // System colour brushes belong to the system: borrowed, never deleted.
    bool CreateSysColorBrush(int index) {
        bool ok = Attach(::GetSysColorBrush(index));
        // Set after Attach, because Attach clears the flag.
        m_bBorrowed = ok;
        return ok;
    }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    bool CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    // Height in tenths of a point at the screen's resolution.
    bool CreatePointFont(int tenthsOfPoint, const wchar_t* face, HDC dc = nullptr);
    // True only when GDI filled the whole structure.
    bool GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(*lf), lf) == int(sizeof(*lf)); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    bool CreateCompatibleBitmap(HDC dc, int cx, int cy) { return Attach(::CreateCompatibleBitmap(dc, cx, cy)); }
    bool LoadBitmap(UINT id);
    bool GetBitmap(BITMAP* bm) const { return GetObject(sizeof(*bm), bm) == int(sizeof(*bm)); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

// A device context. Built from a handle it only borrows it; CreateCompatibleDC makes
// one that it deletes.
class CDC {
public:
    CDC() = default;
    // m_bOwned stays false, so the destructor leaves this handle alone.
    explicit CDC(HDC dc) : m_hDC(dc) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC() { DeleteDC(); }

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // The new handle is borrowed, because DeleteDC has just cleared m_bOwned.
    void Attach(HDC dc) { DeleteDC(); m_hDC = dc; }
    HDC Detach() { HDC h = m_hDC; m_hDC = nullptr; m_bOwned = false; return h; }
    bool CreateCompatibleDC(CDC* other);
    bool DeleteDC();

    // The previous object is returned, and it belongs back in the context before the selected
    // object is deleted.
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    // A null object changes nothing and returns null.
    HGDIOBJ SelectObject(CGdiObject* obj) { return obj ? ::SelectObject(m_hDC, obj->m_hObject) : nullptr; }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    bool RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved) != FALSE; }

    void FillSolidRect(const RECT& r, COLORREF color);
    // Width and height become right and bottom: (10, 20, 30, 40) gives the rectangle 10, 20, 40,
    // 60.
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color) { FillSolidRect(CRect(x, y, x + cx, y + cy), color); }
    void FillRect(const RECT& r, HBRUSH brush) { ::FillRect(m_hDC, &r, brush); }
    void FrameRect(const RECT& r, HBRUSH brush) { ::FrameRect(m_hDC, &r, brush); }
    bool TextOut(int x, int y, const wchar_t* text, int n) { return ::TextOutW(m_hDC, x, y, text, n) != FALSE; }
    bool TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
    int DrawText(const wchar_t* text, int n, RECT* r, UINT format) { return ::DrawTextW(m_hDC, text, n, r, format); }
    int DrawText(const CString& text, RECT* r, UINT format) { return DrawText(text, text.GetLength(), r, format); }
    CSize GetTextExtent(const wchar_t* text, int n) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
    CPoint MoveTo(int x, int y);
    bool LineTo(int x, int y) { return ::LineTo(m_hDC, x, y) != FALSE; }
    bool Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b) != FALSE; }
    bool Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    bool Ellipse(const RECT& r) { return ::Ellipse(m_hDC, r.left, r.top, r.right, r.bottom) != FALSE; }
    bool Polyline(const POINT* pts, int n) { return ::Polyline(m_hDC, pts, n) != FALSE; }
    bool BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop) {
        // A null source suits raster operations that use no source.
        return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, sx, sy, rop) != FALSE;
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

protected:
    bool m_bOwned = false;
};

// The painting context of WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps = {};

private:
    // Kept for EndPaint and ReleaseDC. A null window gives a null handle.
    HWND m_hWnd;
};

// The client area's context, released on destruction.
class CClientDC : public CDC {
public:
    // A null window gives the screen's context, since GetDC(nullptr) returns the whole screen.
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// The whole window's context (frame included), released on destruction.
class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};
