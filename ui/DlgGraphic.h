// MINIMAL NEIGHBOUR HEADER: only the Graph page's fields that temperature sensing
// reads. The Graph page itself replaces this file.
#pragma once

#include "framework/PropertySheet.h"

class CDlgGraphic : public CPropertyPage {
public:
    CDlgGraphic() : CPropertyPage(136) {}
    bool m_bEnableGraph = false;  // the Enable box: samples of series 0-39 are posted
};
