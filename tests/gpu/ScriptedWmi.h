// A scripted stand-in for the WMI calls of the Open Hardware Monitor reader.
#pragma once

#include "sensing/OpenHardwareMonitor.h"

#include <string>
#include <vector>

namespace kvtest {

// Each hr field sets what its matching call returns, and a failing CreateLocator, ConnectServer or
// ExecQuery also leaves that state off, so later calls see nothing open.
class ScriptedWmi : public COpenHmWmi {
public:
    HRESULT hrInit = S_OK, hrSecurity = S_OK, hrLocator = S_OK, hrConnect = S_OK, hrBlanket = S_OK;
    HRESULT hrQuery[kQueries] = {S_OK, S_OK, S_OK};
    std::vector<OpenHmObject> results[kQueries];
    // inits counts only successful Initialize calls while uninits counts every Uninitialize, so a
    // test can check that they pair up.
    int inits = 0, uninits = 0;

    HRESULT Initialize() override {
        if (SUCCEEDED(hrInit)) ++inits;
        return hrInit;
    }
    void Uninitialize() override { ++uninits; }
    HRESULT InitializeSecurity() override { return hrSecurity; }
    HRESULT CreateLocator() override {
        m_locator = SUCCEEDED(hrLocator);
        return hrLocator;
    }
    HRESULT ConnectServer(const wchar_t* ns) override {
        // Any other namespace fails with E_INVALIDARG and leaves the connection state as it was.
        if (std::wstring(ns) != L"root\\OpenHardwareMonitor") return E_INVALIDARG;
        m_services = SUCCEEDED(hrConnect);
        return hrConnect;
    }
    HRESULT SetProxyBlanket() override { return hrBlanket; }
    HRESULT ExecQuery(Query slot, const wchar_t*) override {
        // Without a successful ConnectServer, a query fails before touching its slot.
        if (!m_services) return E_POINTER;
        // Resetting the cursor makes a repeated query replay its results from the first.
        m_next[slot] = 0;
        m_open[slot] = SUCCEEDED(hrQuery[slot]);
        return hrQuery[slot];
    }
    bool Next(Query slot, OpenHmObject& object) override {
        // With two scripted results, Next returns true, true, then false; after ReleaseQuery it
        // returns false at once.
        if (!m_open[slot] || m_next[slot] >= results[slot].size()) return false;
        object = results[slot][m_next[slot]++];
        return true;
    }
    void ReleaseQuery(Query slot) override { m_open[slot] = false; }
    void ReleaseServices() override { m_services = false; }
    void ReleaseLocator() override { m_locator = false; }
    bool Connected() const override { return m_services; }

private:
    bool m_locator = false, m_services = false;
    bool m_open[kQueries] = {};
    size_t m_next[kQueries] = {};
};

inline OpenHmObject Hardware(const wchar_t* name, const wchar_t* id) {
    OpenHmObject o;
    o.m_bName = o.m_bIdentifier = true;
    o.m_strName = name;
    o.m_strIdentifier = id;
    return o;
}
inline OpenHmObject Sensor(const wchar_t* name, const std::wstring& id, const wchar_t* parent, float value) {
    OpenHmObject o = Hardware(name, id.c_str());
    o.m_bParent = o.m_bValue = true;
    o.m_strParent = parent;
    o.m_fValue = value;
    return o;
}

}  // namespace kvtest
