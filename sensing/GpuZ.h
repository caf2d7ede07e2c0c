// The graphics-card temperature from GPU-Z's shared-memory block.
#pragma once

#include "framework/KvString.h"
#include "framework/Scoped.h"

#include <windows.h>

#include <memory>
#include <vector>

struct GpuzRecord {
    int m_iIndex = 0;  // record number in GPU-Z's sensor table, 0-127
    CString m_strName;
};

class CGpuzSharedMemory {
public:
    CGpuzSharedMemory() = default;
    ~CGpuzSharedMemory();
    CGpuzSharedMemory(const CGpuzSharedMemory&) = delete;
    CGpuzSharedMemory& operator=(const CGpuzSharedMemory&) = delete;

    // The opening steps: mapping, then FindTemperatureSensor. A failed attempt keeps
    // the mapping handle for the next one.
    bool Open();
    // Opening's first step alone (also the page's presence test).
    bool OpenMapping();
    // Maps the view and picks GPU-Z's first temperature sensor; false only when the
    // view cannot be mapped.
    bool FindTemperatureSensor();
    // Whole degrees of choice c (a position in m_records), the last value while GPU-Z
    // is busy (0 before any), -1 for a choice outside the list. A value of 0 or less
    // marks the reader lost.
    int ReadTemperature(int choice);
    // Unmaps, closes, deletes the records and then the reader itself (made with new).
    void Close();

    bool m_bLost = false;
    std::vector<std::unique_ptr<GpuzRecord>> m_records;
    CScopedHandle m_hMapping;
    CScopedView m_view;
    int m_iLastValue = 0;

private:
    void Release();
    bool RecordFits(int n) const;
    const BYTE* View() const { return static_cast<const BYTE*>(m_view.get()); }
    size_t m_nViewSize = 0;
};
