// Temperatures from Open Hardware Monitor's WMI namespace.
#pragma once

#include "framework/KvString.h"

#include <windows.h>

#include <memory>

struct OpenHmHardware {
    CString m_strName;
    CString m_strIdentifier;
};
struct OpenHmSensor {
    CString m_strName;
    CString m_strIdentifier;
};

// One WMI object as the reader takes it: a property counts only when it is a text
// (Value only when it is a number).
struct OpenHmObject {
    bool m_bName = false, m_bIdentifier = false, m_bParent = false, m_bValue = false;
    CString m_strName, m_strIdentifier, m_strParent;
    float m_fValue = 0;
};

// The COM and WMI calls the reader makes, behind one seam: the real one talks to
// WMI, tests put a scripted one in its place.
class COpenHmWmi {
public:
    enum Query { kQueryCpu, kQueryGpu, kQuerySensor, kQueries };
    virtual ~COpenHmWmi() = default;
    virtual HRESULT Initialize() = 0;  // COM for the multithreaded apartment
    virtual void Uninitialize() = 0;
    virtual HRESULT InitializeSecurity() = 0;
    virtual HRESULT CreateLocator() = 0;
    virtual HRESULT ConnectServer(const wchar_t* nameSpace) = 0;
    virtual HRESULT SetProxyBlanket() = 0;
    virtual HRESULT ExecQuery(Query slot, const wchar_t* wql) = 0;
    // The next object of the slot's result, waiting without limit; false when none is left.
    virtual bool Next(Query slot, OpenHmObject& object) = 0;
    virtual void ReleaseQuery(Query slot) = 0;
    virtual void ReleaseServices() = 0;
    virtual void ReleaseLocator() = 0;
    virtual bool Connected() const = 0;  // services held
};

std::unique_ptr<COpenHmWmi> CreateOpenHmWmi();

class COpenHm {
public:
    static constexpr int kMaxHardware = 100;
    static constexpr int kMaxSensors = 100;

    explicit COpenHm(std::unique_ptr<COpenHmWmi> wmi = nullptr);
    virtual ~COpenHm();
    COpenHm(const COpenHm&) = delete;
    COpenHm& operator=(const COpenHm&) = delete;

    void Reset();
    // Connects and lists processors, graphics cards and their temperature sensors;
    // true when at least one sensor is listed.
    bool Connect();
    // Fetches the current values; true when at least one value was stored.
    bool ReadTemperatures();
    // The waiting value of sensor entry k, once; -1 when none.
    int TakeValue(int k);
    CString GetInfo() const;

    bool m_bLost = false;
    CString m_strError;
    OpenHmHardware m_hardware[kMaxHardware];
    CString m_strInfo;
    int m_iHardwareCount = 0;
    OpenHmSensor m_sensors[kMaxSensors];
    int m_iSensorHardware[kMaxSensors] = {};
    int m_iSensorCount = 0;
    int m_iValue[kMaxSensors];
    int m_iFailedReads = 0;

private:
    bool Fail(const wchar_t* error, bool releaseServices, bool releaseLocator);
    int ListHardware(COpenHmWmi::Query slot);
    void ListSensors();
    void CountFailedRead();
    void UninitializeCom();

    std::unique_ptr<COpenHmWmi> m_pWmi;  // holds the services, locator and result sets
    bool m_bComInitialized = false;
};
