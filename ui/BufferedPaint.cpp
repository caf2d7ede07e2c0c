/*
 * Paints a window through an off-screen bitmap: the callback draws the whole client area into a
 * memory DC, which is then copied to the screen with one BitBlt.
 */
#include "ui/BufferedPaint.h"

void PaintBuffered(CWnd* wnd, const std::function<void(CDC& dc, const RECT& client)>& draw) {
    CPaintDC paint(wnd);
    RECT client;
    wnd->GetClientRect(&client);
    const int w = client.right > 0 ? client.right : 1;
    const int h = client.bottom > 0 ? client.bottom : 1;
    CDC memory;
    memory.CreateCompatibleDC(&paint);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(paint, w, h);
    HGDIOBJ old = memory.SelectObject(&bitmap);
    draw(memory, client);
    paint.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}
