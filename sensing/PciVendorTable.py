#!/usr/bin/env python3
"""Writes the PCI window's vendor table from Debian's pci.ids (package pci.ids): one
row per vendor identifier, the names as the file gives them but for the four below, in
the ANSI code page."""
import re
import sys

# The window's own names for these vendors, blanks and all; pci.ids names them otherwise.
OWN_NAMES = {
    0x1002: "ATI  Technologies  Inc.",
    0x1022: "Advanced Micro Devices",
    0x10DE: "NVIDIA",
    0x8086: "Intel Corporation",
}


def read_vendors(source):
    """The vendor lines of pci.ids, the first name of each identifier."""
    vendors = {}
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("C "):  # the device classes follow the vendors
                break
            m = re.match(r"^([0-9a-fA-F]{4})  (.+?)\s*$", line)
            if m:
                vendors.setdefault(int(m.group(1), 16), m.group(2))
    return vendors


def literal(name):
    """The name as a C string literal's contents, in the ANSI code page."""
    data = name.encode("cp1252", errors="replace")
    return "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else "\\%03o" % b for b in data)


def main(source, target):
    vendors = read_vendors(source)
    vendors.update(OWN_NAMES)
    rows = ['    {0x%04X, "%s"},' % (vendor, literal(vendors[vendor])) for vendor in sorted(vendors)]
    with open(target, "w", encoding="ascii") as out:
        out.write("// Generated from %s at build time; do not edit.\n" % source)
        out.write('#include "sensing/PciVendorTable.h"\n\n')
        out.write("const PciVendor PciVendorTable[] = {\n%s\n};\n" % "\n".join(rows))
        out.write("const size_t PciVendorCount = sizeof(PciVendorTable) / sizeof(PciVendorTable[0]);\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
