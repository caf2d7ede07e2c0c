// Reader of the small tag-structured files (the expert settings file, the outside-monitor
// exclude list, the language list) and the record of the expert settings.
#pragma once

#include "framework/afx.h"

#include <vector>

struct GpuPreset {
    int m_iValue = 0;      // target value; 0 = preset not used
    CString m_strName;     // menu text
    bool m_bCheck = false; // the menu entry starts checked
};

class CXml : public CObject {
public:
    static const int kMaxPairs = 30;
    static const int kMaxExcludeProjects = 32;
    // Files above this size are not read: a settings file is a few kilobytes.
    static const DWORD kMaxFileBytes = 1024 * 1024;

    // The expert settings file, values cut from the lower-cased text.
    CXml();
    // fileName relative to the program folder (empty = the expert settings file).
    CXml(const wchar_t* fileName, bool lowerCaseValues);
    ~CXml() override;

    void SetDefaults();

    // Reader operations.
    bool FindGroup(const wchar_t* name);
    bool ReadGroup(const wchar_t* name, bool skipOtherGroups);
    bool GetValue(const wchar_t* key, CString& value) const;
    // The value as written in the file: its own case and the blanks between its
    // characters kept (leading and trailing ones dropped). Empty and false when absent.
    bool GetValueAsWritten(const wchar_t* key, CString& value) const;

    // Fills the members from the expert settings file; returns (and stores in log) the log text.
    CString ReadSettings(CString& log);

    // The per-user data folder (created), without trailing backslash; also made the
    // current directory.
    CString GetDataFolder();
    // The folder of the running program, without trailing backslash.
    static CString GetProgramFolder();

    // Inner steps, public for the readers of the other files and for tests.
    int ReadFile();
    void RemoveComments();
    bool ReadTag(CString& name);
    int ReadTagValue(const CString& group, CString& key, CString& value);

    // Expert settings.
    int m_iAmdCorrectionReadLow;
    int m_iAmdCorrectionReadHigh;
    int m_iAmdCorrectionRealLow;
    int m_iAmdCorrectionRealHigh;
    int m_iGpuPercentageMax;
    int m_iGpuPercentageMin;
    int m_iAtiNumberGpu;
    int m_iAtiNotActive;
    int m_iNvidiaNumberGpuLog;
    int m_iNvidiaNumberGpuPhys;
    double m_dExcludePercentage;
    bool m_bExcludeDebug;
    char* m_pszExcludeProject[kMaxExcludeProjects] = {};  // heap copies, filled from the front
    int m_iLogFile;
    int m_iLogEmail;
    bool m_bLogDebug;
    bool m_bLogDebugRemote;
    bool m_bLogTemperatureDebug;
    int m_iDevicePosition[8];
    int m_iCoreAdjust[32];
    bool m_bLowerCaseValues = true;
    CString m_strLogFolder;

    // Reader state.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int m_iCursor = 0;
    int m_iPairCount = 0;
    CString m_strKey[kMaxPairs];
    CString m_strValue[kMaxPairs];
    CString m_strFileName;
    CString m_strTextLower;
    CString m_strText;

    GpuPreset m_presetHigh;
    GpuPreset m_presetNormal;
    GpuPreset m_presetLow;
    int m_iIconPercentage;
    int m_iAmdFactor;

    // Why the last ReadFile gave no text: the file was too large (for the log).
    bool m_bFileTooLarge = false;
    // The last ReadGroup found its group but could not read it to its end tag.
    bool m_bGroupBroken = false;

private:
    void FreeExcludeProjects();
    void AppendCleaned(const CString& piece);
    int ValueIndex(const wchar_t* key) const;
    void ReadDevicePositions(CXml& reader, CString& log);

    // Per character of m_strText: the blanks removed right before it, so a value
    // can be given back with its own blanks (folder names).
    std::vector<unsigned short> m_blanksBefore;
    int m_iPendingBlanks = 0;
    int m_iTagValueStart = 0;  // where ReadTagValue found its value
    int m_iTagValueEnd = 0;
    int m_iValueStart[kMaxPairs] = {};
    int m_iValueEnd[kMaxPairs] = {};
};
