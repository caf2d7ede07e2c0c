#include "ui/EmptyPages.h"

#include "core/Translation.h"
#include "framework/App.h"

namespace {
// An empty translation leaves the template's caption.
const wchar_t* Caption(int position) {
    const wchar_t* text = TranslatedText(position);
    return text && *text ? text : nullptr;
}
}  // namespace


CDlgExpert::CDlgExpert() : CPropertyPage(IDD_DLG_EXPERT, Caption(TEXT_DIALOG_EXPERT_TITLE)) {}

BOOL CDlgExpert::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (CWinApp* app = AfxGetApp()) m_iTemperatureOffset = app->GetProfileInt(L"correction", L"temperature_offset", 0);
    return TRUE;
}

void SetNeighbourPageCaptions(CDlgGraphic* graph, CDlgPreference* preference) {
    if (graph) {
        if (const wchar_t* c = Caption(TEXT_DIALOG_GRAPH_TITLE)) graph->SetCaption(c);
    }
    if (preference) {
        if (const wchar_t* c = Caption(TEXT_DIALOG_PREFERENCE_TITLE)) preference->SetCaption(c);
    }
}
