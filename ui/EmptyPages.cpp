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


void SetNeighbourPageCaptions(CDlgGraphic* graph, CDlgPreference* preference) {
    if (graph) {
        if (const wchar_t* c = Caption(TEXT_DIALOG_GRAPH_TITLE)) graph->SetCaption(c);
    }
    if (preference) {
        if (const wchar_t* c = Caption(TEXT_DIALOG_PREFERENCE_TITLE)) preference->SetCaption(c);
    }
}
