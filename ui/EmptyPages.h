// Pages of the main window that have no controls yet: each has its tab with its
// translated caption and the fields that other parts read. The Graph and Preference
// pages keep their own headers.
#pragma once

#include "framework/PropertySheet.h"
#include "ui/DlgExpert.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgPreference.h"
#include "ui/resource_ui.h"

// The Rules page.
class CDlgGeneral : public CPropertyPage {
public:
    CDlgGeneral();
};

// The BOINC page; added to the main window only when BOINC was found.
class CDlgBOINC : public CPropertyPage {
public:
    CDlgBOINC();
};

// The page of the outside monitors.
class CDlgExtern : public CPropertyPage {
public:
    CDlgExtern();
};

// Gives the Graph and Preference pages their translated captions (before they are added).
void SetNeighbourPageCaptions(CDlgGraphic* graph, CDlgPreference* preference);
