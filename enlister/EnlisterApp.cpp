// The group tool's application object: it runs the dialog and ends with it.
#include "enlister/EnlisterDlg.h"
#include "framework/App.h"

#include <commctrl.h>

class CEnlisterApp : public CWinApp {
public:
    CEnlisterApp() : CWinApp(L"Enlister") {}
    BOOL InitInstance() override {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        // Restart only: after an update or a crash the system may start the tool again.
        RegisterApplicationRestart(L"", 0);
        CEnlisterDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;  // the program ends with the dialog
    }
};

CEnlisterApp theApp;
