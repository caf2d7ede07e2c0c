// Temperatures from HWiNFO's shared-memory block.
#pragma once

#include "framework/KvString.h"
#include "framework/Scoped.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

struct HwinfoReading {
    int m_iReading = 0;   // index of the reading element in HWiNFO's reading section
    CString m_strLabel;   // the user's label of the reading
    CString m_strSensor;  // the user's name of its sensor
};

class CHwinfoSharedMemory {
public:
    CHwinfoSharedMemory() = default;
    ~CHwinfoSharedMemory();
    CHwinfoSharedMemory(const CHwinfoSharedMemory&) = delete;
    CHwinfoSharedMemory& operator=(const CHwinfoSharedMemory&) = delete;

    // The opening steps: mapping, view, exclude list, sensors, readings. False when
    // HWiNFO's block cannot be opened or mapped; a later call tries again.
    bool Open();
    // The first opening step alone (also the page's presence test): true when a handle is held.
    bool OpenMapping();
    void LoadExcludeList();
    void ListTemperatureReadings();
    bool IsExcluded(const CString& name) const;
    // Whole degrees Celsius of reading entry index; -1 for no value.
    int ReadTemperature(int index);
    void Close();

    int64_t m_llLastPollTime = 0;
    int m_iUnchangedReads = 0;
    bool m_bLost = false;
    int m_iMutexCheck = 0;
    CScopedHandle m_hMapping;
    CScopedView m_view;
    std::vector<const BYTE*> m_sensors;
    std::vector<CString> m_excludes;
    std::vector<std::unique_ptr<HwinfoReading>> m_readings;

private:
    // HWiNFO writes the block: every access is checked against the mapped size.
    bool Fits(uint64_t offset, uint64_t length) const;
    uint32_t HeaderWord(size_t offset) const;
    const BYTE* View() const { return static_cast<const BYTE*>(m_view.get()); }
    // The reading element of index j as the header now places it, or null.
    const BYTE* ReadingElement(uint32_t j) const;
    size_t m_nViewSize = 0;
};
