// Finds the names of the BOINC science applications in BOINC's data folder, so that
// their processes can be recognised without a connection to the BOINC client.
#pragma once

#include "framework/afx.h"

class Cboinc : public CObject {
public:
    Cboinc();
    ~Cboinc() override;

    // Reads BOINC's data folder from the registry (the native path, then the 32-bit one).
    bool ReadDataDir();
    // Rebuilds every table from the disk and the user's list; returns m_iApplications.
    int Scan(bool combine);
    // The next name that is not left out ("#"), with its mark; false at the end.
    bool NextApplication(CString& name);
    // Appends the page text; returns m_iProjectFolders.
    int ListText(CString& out, bool all);
    // The folder in which name i was found ("Slot" for a slot name).
    CString FolderOf(int i) const;

    // The registry root that ReadDataDir opens its keys under (tests put a key of theirs here).
    HKEY m_hRegistryRoot = HKEY_LOCAL_MACHINE;

    WCHAR m_szDataDir[128];
    CString m_strProjectFolder[201];
    int m_iProjectFolders = 0;
    CString m_strSlotFolder[201];
    int m_iSlotFolders = 0;
    CString m_strApplication[4001];
    int m_iApplicationFolder[4001];
    int m_iApplications = 0;
    CString m_strSlotApplication[2001];
    int m_iSlotApplicationSlot[2001];
    int m_iSlotApplications = 0;
    CString m_strUserList[100];
    int m_iUserList = 0;
    int m_iNextApplication = 0;

private:
    bool ReadDataDirFrom(const wchar_t* subKey);
    void ListFolders();
    void CollectProjectApps(int folder);
    void CollectSlotApps(int slot);
    void MarkNested();
    void ApplyUserList();
};
