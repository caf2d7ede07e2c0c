/*
 * Sets the Graph page's caption from the translation, leaving it unchanged when there is none.
 */
#include "ui/EmptyPages.h"

#include "core/Translation.h"
#include "framework/App.h"

void SetNeighbourPageCaptions(CDlgGraphic* graph) {
    if (graph) {
        if (const wchar_t* c = TranslatedCaption(TEXT_DIALOG_GRAPH_TITLE)) graph->SetCaption(c);
    }
}
