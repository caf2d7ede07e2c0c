/*
 * Implements the outside-monitor state. The constructor marks every GPU choice of the three
 * monitors unchosen with -1. The destructor deletes the reader objects. The two CPU getters give
 * the temperature store -1 whenever a reading cannot be had.
 */
#include "sensing/ExternSources.h"

#include "sensing/GpuZ.h"
#include "sensing/HwInfo.h"
#include "sensing/OpenHardwareMonitor.h"

CExternSources::CExternSources() {
    for (int i = 0; i < kGpuIndexes; ++i) {
        m_iHwinfoGpu[i] = -1;
        m_iGpuzGpu[i] = -1;
        m_iOpenHmGpu[i] = -1;
    }
}

CExternSources::~CExternSources() {
    delete m_pHwinfo;
    delete m_pGpuz;
    delete m_pOpenHm;
}

int CExternSources::GetHwinfoCpuReading() {
    // The pointer is tested before its m_bLost flag is read, so a connected flag without a reader
    // object gives -1.
    if (!m_bHwinfoConnected || !m_pHwinfo || m_pHwinfo->m_bLost || m_iHwinfoCpu < 0) return -1;
    return m_pHwinfo->ReadTemperature(m_iHwinfoCpu);
}

int CExternSources::GetOpenHmCpuReading() {
    if (!m_bOpenHmConnected || !m_pOpenHm) return -1;
    m_pOpenHm->ReadTemperatures();  // its result is not needed: TakeValue tells
    if (m_pOpenHm->m_bLost || m_iOpenHmCpu < 0) return -1;
    return m_pOpenHm->TakeValue(m_iOpenHmCpu);
}
