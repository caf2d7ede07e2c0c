/*
 * Wraps ChooseColorW, opened with the custom-colour panel expanded and preset to the caller's
 * colour; the caller's 16-entry array is passed directly, so edited custom colours persist in it.
 */
#include "ui/ColorChooser.h"

#include <commdlg.h>

bool ChooseSystemColor(COLORREF& color, COLORREF (&custom)[16]) {
    CHOOSECOLORW cc = {};
    cc.lStructSize = sizeof(cc);
    cc.rgbResult = color;
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColorW(&cc)) return false;
    color = cc.rgbResult;
    return true;
}
