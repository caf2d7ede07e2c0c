// The PCI vendor identifiers with their vendors' names, generated at build time from
// the public list in Debian's pci.ids (sensing/PciVendorTable.cmake); four vendors keep
// the window's own names (sensing/PciVendorTable.py).
#pragma once

#include <cstddef>
#include <cstdint>

struct PciVendor {
    uint16_t m_wId;
    const char* m_pszName;  // 8-bit text in the ANSI code page
};

extern const PciVendor PciVendorTable[];
extern const size_t PciVendorCount;
