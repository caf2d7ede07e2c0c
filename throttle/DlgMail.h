// The mail settings dialog and sender. For now only what the Logging page's mail button
// needs: the confirmed-settings flag and a sender that reports failure.
#pragma once

#include "framework/Dialog.h"

class CDlgMail : public CDialog {
public:
    enum { IDD = 144 };

    CDlgMail() : CDialog(IDD) {}

    // Sends body to recipient through the outside mailer; reports the outcome itself.
    // No mailer is wired up yet: logs the attempt and returns false.
    bool SendMail(const CString& body, const CString& recipient, bool force);

    bool m_bMailSetup = false;  // the user has confirmed the mail settings
};
