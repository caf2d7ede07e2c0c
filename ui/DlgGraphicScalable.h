// MINIMAL NEIGHBOUR HEADER: the resizable graph windows receive UWM_GRAPH_SAMPLE through
// their window. The graph windows themselves replace this file.
#pragma once

#include "framework/Dialog.h"

class CDlgGraphicScalable : public CDialog {
public:
    CDlgGraphicScalable() = default;
};
