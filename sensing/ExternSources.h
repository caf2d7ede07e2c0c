// The state of the three outside monitors (HWiNFO, GPU-Z, Open Hardware Monitor)
// that the Extern page keeps and the sensing code reads on every tick.
#pragma once

class CHwinfoSharedMemory;
class CGpuzSharedMemory;
class COpenHm;

// What the temperature store asks of the outside monitors: a CPU temperature in
// whole degrees Celsius, or -1 when that monitor has none.
class IOutsideCoreSource {
public:
    virtual ~IOutsideCoreSource() = default;
    virtual int GetHwinfoCpuReading() = 0;
    virtual int GetOpenHmCpuReading() = 0;
};

// No outside monitor: both readings are absent.
class CNoOutsideCoreSource : public IOutsideCoreSource {
public:
    int GetHwinfoCpuReading() override { return -1; }
    int GetOpenHmCpuReading() override { return -1; }
};

// The fields of the Extern page's outside-monitor state. The reader objects are
// owned here and deleted with the state.
class CExternSources : public IOutsideCoreSource {
public:
    static constexpr int kGpuIndexes = 4;

    CExternSources();
    ~CExternSources() override;
    CExternSources(const CExternSources&) = delete;
    CExternSources& operator=(const CExternSources&) = delete;

    // HWiNFO's chosen CPU reading: -1 unless connected, not lost and a reading is chosen.
    int GetHwinfoCpuReading() override;
    // Open Hardware Monitor's chosen CPU reading: -1 unless connected and not lost.
    int GetOpenHmCpuReading() override;

    bool m_bHwinfo = false;
    bool m_bGpuz = false;
    bool m_bOpenHm = false;
    bool m_bHwinfoConnected = false;
    bool m_bGpuzConnected = false;
    bool m_bOpenHmConnected = false;
    CHwinfoSharedMemory* m_pHwinfo = nullptr;
    int m_iHwinfoCpu = -1;
    int m_iHwinfoGpu[kGpuIndexes];
    int m_iHwinfoGpuCheck = 1000;
    CGpuzSharedMemory* m_pGpuz = nullptr;
    int m_iGpuzGpu[kGpuIndexes];
    int m_iGpuzGpuCheck = 1000;
    COpenHm* m_pOpenHm = nullptr;
    int m_iOpenHmCpu = -1;
    int m_iOpenHmGpu[kGpuIndexes];
};
