// The windows part of the start-up: the secondary dialogs, the update reminder, the diagnostics of
// the start in the log, the BOINC link and the main window with all its pages.
#pragma once

#include "core/ZandrelCpuApp.h"

#include <functional>
#include <vector>

class CPropertyPage;

struct StartupWindowsOptions {
    // Runs the update dialog modally: -1 when it cannot be shown. Empty: the dialog
    // does not exist yet, which counts as not shown.
    std::function<INT_PTR()> m_showUpdateDialog;
};

// Runs the windows part of the start-up on the application object; always TRUE (the message pump starts).
BOOL StartWindowsAndDiagnostics(CZandrelCpuApp& app);
BOOL StartWindowsAndDiagnostics(CZandrelCpuApp& app, const StartupWindowsOptions& options);

// The pieces that decide something.

// The update reminder: counts the starts in general/updatecount and shows the update dialog on the
// first start and on the 101st after it was shown. Returns the value written back.
int RunUpdateReminder(CZandrelCpuApp& app, const std::function<INT_PTR()>& showUpdateDialog);

// Constructs the main window and the pages, adds them, creates the window,
// activates every page once and shows it as the profile says. False when the window
// could not be created.
bool CreateMainWindow(CZandrelCpuApp& app);

// The pages in tab order: Programs, BOINC (only when found), Temperature, Graph, Rules,
// Preference, Extern, Expert, Logging. Null pages are left out.
std::vector<CPropertyPage*> MainWindowPages(const CZandrelCpuApp& app);
// The order in which start-up activates them once each.
std::vector<CPropertyPage*> PageActivationOrder(const CZandrelCpuApp& app);

// The application names of the BOINC finder for the log: all but "Slot", one a line.
CString BoincApplicationText(const CString* names, int count);
// The driver's reply cut into the debug lines of the first reading.
std::vector<CString> DriverReplyLines(const CString& reply);
