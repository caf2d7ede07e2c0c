/*
 * Forwards remote-manager requests to the Graph and Programs pages by a blocking SendMessageW, so
 * the passed pointers stay valid while the page's thread handles them. A request is dropped when
 * its page object or window is missing.
 */
#include "app/RemotePeers.h"

#include "core/Messages.h"
#include "core/ZandrelCpuApp.h"
#include "throttle/DlgPrograms.h"
#include "ui/DlgGraphic.h"

void CWindowRemotePeers::GraphRequest(const char* afterTag, char* buffer) {
    CDlgGraphic* graph = theApp.m_pDlgGraphic;
    if (graph && graph->m_hWnd)
        ::SendMessageW(graph->m_hWnd, UWM_REMOTE_GRAPH_REQUEST, WPARAM(afterTag), LPARAM(buffer));
}

void CWindowRemotePeers::ApplySettings(const CStringA& request) {
    CDlgPrograms* programs = theApp.m_pDlgPrograms;
    if (programs && programs->m_hWnd) ::SendMessageW(programs->m_hWnd, UWM_REMOTE_SETTINGS, WPARAM(&request), 0);
}
