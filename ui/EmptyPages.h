// Pages of the main window that have no controls yet: each has its tab with its
// translated caption and the fields that other parts read. The Graph and Preference
// pages keep their own headers.
#pragma once

#include "framework/PropertySheet.h"
#include "ui/DlgExpert.h"
#include "ui/DlgGraphic.h"
#include "ui/DlgPreference.h"
#include "throttle/DlgBOINC.h"
#include "ui/resource_ui.h"

// The Rules page has its own header.
#include "throttle/DlgGeneral.h"


// Gives the Graph page its translated caption (before it is added); the Preference page
// takes its own in its constructor.
void SetNeighbourPageCaptions(CDlgGraphic* graph);
