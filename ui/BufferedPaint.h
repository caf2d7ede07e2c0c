// WM_PAINT for a custom-drawn window that covers its whole client area: the drawing
// goes into a memory bitmap that is copied to the screen in one step.
#pragma once

#include "framework/Wnd.h"

#include <functional>

void PaintBuffered(CWnd* wnd, const std::function<void(CDC& dc, const RECT& client)>& draw);
