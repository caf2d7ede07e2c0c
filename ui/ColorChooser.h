// The system colour dialog as both colour dialogs open it.
#pragma once

#include <windows.h>

// Opens the dialog fully at color; custom keeps its 16 custom colours between calls.
// False when the user cancels, and color is left as it was.
bool ChooseSystemColor(COLORREF& color, COLORREF (&custom)[16]);
