// The BOINC page: the client-mode switch, the client's GUI RPC ports that the worker
// connects with, the user's list of texts that mark the found application names, and
// the found projects or names.
#pragma once

#include "framework/Controls.h"
#include "framework/PropertySheet.h"

#include <cstdint>

class CDlgBOINC : public CPropertyPage {
public:
    static const int kMaxPorts = 10;
    static const int kMaxList = 20;

    // Reads the ports from the profile; client mode stays off until the page initialises.
    CDlgBOINC();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    // Up to 10 ports of a ";"-separated text into ports (-1 = none); 31416 when none.
    static int ParsePorts(int32_t* ports, const CString& text);

    void OnTimer(UINT_PTR id);
    void RefreshInfo();
    void OnCombine();
    void OnAdd();
    void OnRemove();
    void OnConnect();
    void OnPortsChange();

    void LoadExcludeList();
    void SaveExcludeList();
    void CopyExcludeList();

    BYTE m_bLastConnected = 0;
    BYTE m_bRpcMode = 0;
    int32_t m_iPorts[kMaxPorts];
    CString m_strPorts;

    CListBox m_list;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void Rescan();
};
