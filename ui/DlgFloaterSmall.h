// MINIMAL NEIGHBOUR HEADER: the small floating window receives UWM_FLOATER_TEMPERATURES
// through its window. The floating window itself replaces this file.
#pragma once

#include "framework/Dialog.h"

class CDlgFloaterSmall : public CDialog {
public:
    CDlgFloaterSmall() = default;
};
