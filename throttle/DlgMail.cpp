#include "throttle/DlgMail.h"

#include "core/DlgLogging.h"
#include "core/ZandrelCpuApp.h"

bool CDlgMail::SendMail(const CString& body, const CString& recipient, bool force) {
    if (theApp.m_pDlgLogging)
        theApp.m_pDlgLogging->AddLine(L"E-Mail to " + recipient + L" not sent: no mailer available\r\n", true);
    return false;
}
