/*
 * Reads temperatures from Open Hardware Monitor through WMI. COpenHm drives the connection and
 * calls only the COpenHmWmi interface; COpenHmComWmi is the COM-backed implementation that holds
 * the locator, services and one enumerator per query slot. Connect must run first: it initialises
 * COM, connects, lists CPU and GPU hardware into one table and keeps the temperature sensors whose
 * parent matches a listed identifier. Each ReadTemperatures call re-runs the sensor query and
 * stores rounded values by sensor identifier. TakeValue then hands out each value once. Repeated
 * empty reads set m_bLost.
 */
#include "sensing/OpenHardwareMonitor.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cmath>

namespace {
const wchar_t kNamespace[] = L"root\\OpenHardwareMonitor";
const wchar_t kQueryCpu[] = L"SELECT * FROM Hardware WHERE HardwareType = 'CPU'";
const wchar_t kQueryGpu[] = L"SELECT * FROM Hardware WHERE HardwareType = 'GpuNvidia' OR HardwareType = 'GpuAti'";
const wchar_t kQuerySensors[] = L"SELECT * FROM Sensor WHERE SensorType = 'Temperature'";
constexpr int kLostAfterFailedReads = 4;

// Owns one BSTR for the length of a call: it is freed at scope end and cannot be copied.
class CBstr {
public:
    explicit CBstr(const wchar_t* s) : m_b(SysAllocString(s)) {}
    ~CBstr() { SysFreeString(m_b); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    operator BSTR() const { return m_b; }

private:
    BSTR m_b;
};

bool GetText(IWbemClassObject* object, const wchar_t* name, CString& out) {
    VARIANT v;
    VariantInit(&v);
    // Only a string-typed property counts; a present but null string gives an empty text and still
    // reports success.
    bool ok = SUCCEEDED(object->Get(name, 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR;
    if (ok) out = v.bstrVal ? CString(v.bstrVal, int(SysStringLen(v.bstrVal))) : CString();
    VariantClear(&v);
    return ok;
}

// Accepts single or double precision; any other type reports failure and leaves out unchanged.
bool GetFloat(IWbemClassObject* object, const wchar_t* name, float& out) {
    VARIANT v;
    VariantInit(&v);
    bool ok = SUCCEEDED(object->Get(name, 0, &v, nullptr, nullptr));
    if (ok && v.vt == VT_R4) out = v.fltVal;
    else if (ok && v.vt == VT_R8) out = float(v.dblVal);
    else ok = false;
    VariantClear(&v);
    return ok;
}

// Nulls the pointer after releasing it, so releasing the same slot twice is harmless.
template <typename T>
void ReleaseInto(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The real calls, against WMI.
class COpenHmComWmi : public COpenHmWmi {
public:
    // Releases the COM objects but does not uninitialise COM; COpenHm does that through
    // Uninitialize.
    ~COpenHmComWmi() override {
        for (auto& e : m_pEnum) ReleaseInto(e);
        ReleaseInto(m_pServices);
        ReleaseInto(m_pLocator);
    }
    HRESULT Initialize() override { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void Uninitialize() override { CoUninitialize(); }
    HRESULT InitializeSecurity() override {
        return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    }
    HRESULT CreateLocator() override {
        ReleaseInto(m_pLocator);
        return CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&m_pLocator));
    }
    HRESULT ConnectServer(const wchar_t* nameSpace) override {
        if (!m_pLocator) return E_POINTER;
        ReleaseInto(m_pServices);
        CBstr ns(nameSpace);
        return m_pLocator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &m_pServices);
    }
    HRESULT SetProxyBlanket() override {
        if (!m_pServices) return E_POINTER;
        return CoSetProxyBlanket(m_pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }
    HRESULT ExecQuery(Query slot, const wchar_t* wql) override {
        if (!m_pServices) return E_POINTER;
        ReleaseInto(m_pEnum[slot]);
        CBstr language(L"WQL"), query(wql);
        // Forward-only, semi-synchronous enumeration: the results can be walked only once, which
        // is why every read executes the query again.
        return m_pServices->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &m_pEnum[slot]);
    }
    bool Next(Query slot, OpenHmObject& object) override {
        if (!m_pEnum[slot]) return false;
        IWbemClassObject* o = nullptr;
        ULONG returned = 0;
        HRESULT hr = m_pEnum[slot]->Next(LONG(WBEM_INFINITE), 1, &o, &returned);
        if (FAILED(hr) || returned == 0 || !o) return false;
        // Cleared before filling so flags from the previous object do not carry over. The call
        // still returns true when some properties are missing; callers check the flags.
        object = OpenHmObject();
        object.m_bName = GetText(o, L"Name", object.m_strName);
        object.m_bIdentifier = GetText(o, L"Identifier", object.m_strIdentifier);
        object.m_bParent = GetText(o, L"Parent", object.m_strParent);
        object.m_bValue = GetFloat(o, L"Value", object.m_fValue);
        o->Release();
        return true;
    }
    void ReleaseQuery(Query slot) override { ReleaseInto(m_pEnum[slot]); }
    void ReleaseServices() override { ReleaseInto(m_pServices); }
    void ReleaseLocator() override { ReleaseInto(m_pLocator); }
    bool Connected() const override { return m_pServices != nullptr; }

private:
    IWbemServices* m_pServices = nullptr;
    IWbemLocator* m_pLocator = nullptr;
    IEnumWbemClassObject* m_pEnum[kQueries] = {};
};

// Rounds half up in double precision; values outside int stay at its edge.
int RoundValue(float value) {
    double v = std::floor(double(value) + 0.5);
    if (!std::isfinite(v)) return -1;
    if (v > 1e6) return 1000000;
    if (v < -1e6) return -1000000;
    return int(v);
}
}  // namespace

std::unique_ptr<COpenHmWmi> CreateOpenHmWmi() { return std::make_unique<COpenHmComWmi>(); }

// A null argument selects the real WMI implementation. Every value starts at -1, meaning nothing
// is waiting.
COpenHm::COpenHm(std::unique_ptr<COpenHmWmi> wmi) : m_pWmi(wmi ? std::move(wmi) : CreateOpenHmWmi()) {
    for (int& v : m_iValue) v = -1;
}

COpenHm::~COpenHm() {
    Reset();
    // Reset leaves the sensor slot alone, so it is released here before COM is closed.
    m_pWmi->ReleaseQuery(COpenHmWmi::kQuerySensor);
    UninitializeCom();
}

// Clears hardware and pending values but not m_iSensorCount or the sensor list; Connect clears
// those itself.
void COpenHm::Reset() {
    m_pWmi->ReleaseServices();
    m_pWmi->ReleaseLocator();
    m_pWmi->ReleaseQuery(COpenHmWmi::kQueryGpu);
    m_pWmi->ReleaseQuery(COpenHmWmi::kQueryCpu);
    m_iHardwareCount = 0;
    for (int& v : m_iValue) v = -1;
}

// Only the initialisation this reader made is closed: COM may be in use on the thread
// for other reasons.
void COpenHm::UninitializeCom() {
    if (m_bComInitialized) m_pWmi->Uninitialize();
    m_bComInitialized = false;
}

// Returns false so a caller can end with it directly. The flags match what the failing step has
// acquired: a failed ConnectServer holds only a locator.
bool COpenHm::Fail(const wchar_t* error, bool releaseServices, bool releaseLocator) {
    m_strError = error;
    if (releaseServices) m_pWmi->ReleaseServices();
    if (releaseLocator) m_pWmi->ReleaseLocator();
    UninitializeCom();
    return false;
}

// Counts every object the query returns, including those beyond kMaxHardware, so the info text
// reports the true number while the table is capped. An object lacking a name or identifier still
// takes a slot, with empty texts.
int COpenHm::ListHardware(COpenHmWmi::Query slot) {
    int objects = 0;
    OpenHmObject object;
    while (m_pWmi->Next(slot, object)) {
        ++objects;
        if (m_iHardwareCount >= kMaxHardware) continue;
        OpenHmHardware& entry = m_hardware[m_iHardwareCount++];
        bool texts = object.m_bName && object.m_bIdentifier;
        entry.m_strName = texts ? object.m_strName : CString();
        entry.m_strIdentifier = texts ? object.m_strIdentifier : CString();
    }
    return objects;
}

void COpenHm::ListSensors() {
    OpenHmObject object;
    while (m_pWmi->Next(COpenHmWmi::kQuerySensor, object)) {
        if (!object.m_bName || !object.m_bIdentifier || !object.m_bParent) continue;
        // A sensor whose parent matches several hardware entries is listed once per match.
        // m_iSensorHardware records the table index. CPUs come before GPUs there, in the order
        // Connect runs the queries.
        for (int j = 0; j < m_iHardwareCount && m_iSensorCount < kMaxSensors; ++j) {
            if (m_hardware[j].m_strIdentifier != object.m_strParent) continue;
            m_sensors[m_iSensorCount] = {object.m_strName, object.m_strIdentifier};
            m_iSensorHardware[m_iSensorCount] = j;
            ++m_iSensorCount;
        }
    }
    m_pWmi->ReleaseQuery(COpenHmWmi::kQuerySensor);
}

bool COpenHm::Connect() {
    // Every connect starts from scratch: old lists, messages, WMI objects and this reader's own
    // COM initialisation are dropped first.
    m_iHardwareCount = 0;
    m_iSensorCount = 0;
    m_strError.Empty();
    m_strInfo.Empty();
    Reset();
    UninitializeCom();
    if (FAILED(m_pWmi->Initialize())) {
        m_strError = L"Failed to initialize COM library. ";
        return false;
    }
    m_bComInitialized = true;
    HRESULT hr = m_pWmi->InitializeSecurity();
    // Security is set once per process; a later connection finds it set already.
    if (FAILED(hr) && hr != RPC_E_TOO_LATE) return Fail(L"Security", false, false);
    // Steps run in dependency order: the locator is needed for the server, and the services for
    // the blanket and every query.
    if (FAILED(m_pWmi->CreateLocator())) return Fail(L"CoCreate", false, false);
    if (FAILED(m_pWmi->ConnectServer(kNamespace))) return Fail(L"Failed to Connect Server", false, true);
    if (FAILED(m_pWmi->SetProxyBlanket())) return Fail(L"Failed Proxy Blanket", true, true);

    if (FAILED(m_pWmi->ExecQuery(COpenHmWmi::kQueryCpu, kQueryCpu)))
        return Fail(L"CPU query no CPUs found: ", true, true);
    // With two CPUs, one GPU and five matched sensors the info reads "2 CPUs, 1 GPUs, 5 Sensors".
    m_strInfo.AppendFormat(L"%d CPUs, ", ListHardware(COpenHmWmi::kQueryCpu));
    if (FAILED(m_pWmi->ExecQuery(COpenHmWmi::kQueryGpu, kQueryGpu)))
        return Fail(L"GPU query no GPUs found: ", true, true);
    m_strInfo.AppendFormat(L"%d GPUs, ", ListHardware(COpenHmWmi::kQueryGpu));
    if (FAILED(m_pWmi->ExecQuery(COpenHmWmi::kQuerySensor, kQuerySensors)))
        return Fail(L"No temperature sensors found: ", true, true);
    ListSensors();
    m_strInfo.AppendFormat(L"%d Sensors", m_iSensorCount);
    if (m_iSensorCount > 0) return true;
    // No matching sensors counts as failure; COM stays initialised here and is closed by the next
    // Connect or the destructor.
    Reset();
    m_strError = L"No Sensors Found";
    return false;
}

void COpenHm::CountFailedRead() {
    // Four failures in a row mark the reader lost; a successful read resets the counter but never
    // clears m_bLost.
    if (++m_iFailedReads >= kLostAfterFailedReads) m_bLost = true;
}

bool COpenHm::ReadTemperatures() {
    // After a failed query released the connection no value can come: count the
    // refresh as empty, so the page drops the reader and connects afresh.
    if (!m_pWmi->Connected()) {
        CountFailedRead();
        return false;
    }
    if (FAILED(m_pWmi->ExecQuery(COpenHmWmi::kQuerySensor, kQuerySensors)))
        return Fail(L"OpenHm Sensor query no temperature Sensors found: ", true, true);
    int matches = 0;
    OpenHmObject object;
    while (m_pWmi->Next(COpenHmWmi::kQuerySensor, object)) {
        if (!object.m_bIdentifier || !object.m_bValue) continue;
        for (int j = 0; j < m_iSensorCount; ++j) {
            // Every entry with the same identifier is updated. Sensors missing from this result
            // keep any earlier untaken value.
            if (m_sensors[j].m_strIdentifier != object.m_strIdentifier) continue;
            m_iValue[j] = RoundValue(object.m_fValue);
            ++matches;
        }
    }
    m_pWmi->ReleaseQuery(COpenHmWmi::kQuerySensor);
    if (matches > 0) {
        m_iFailedReads = 0;
        return true;
    }
    CountFailedRead();
    return false;
}

// Reading clears the slot: a second take before the next refresh returns -1.
int COpenHm::TakeValue(int k) {
    if (k < 0 || k >= m_iSensorCount) return -1;
    int v = m_iValue[k];
    m_iValue[k] = -1;
    return v;
}

CString COpenHm::GetInfo() const {
    // With an error the text is, for example, "Security, " followed by any collected info; without
    // one it is the info alone.
    CString info = m_strError;
    if (!m_strError.IsEmpty()) info += L", ";
    return info + m_strInfo;
}
