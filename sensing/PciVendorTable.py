#!/usr/bin/env python3
"""Writes the PCI window's vendor table from Debian's pci.ids (package pci.ids): one
row per vendor line, the names as the file gives them, in the ANSI code page."""
import re
import sys


def main(source, target):
    rows = []
    seen = set()
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("C "):  # the device classes follow the vendors
                break
            m = re.match(r"^([0-9a-fA-F]{4})  (.+?)\s*$", line)
            if not m:
                continue
            vendor = int(m.group(1), 16)
            if vendor in seen:
                continue
            seen.add(vendor)
            name = m.group(2).encode("cp1252", errors="replace")
            literal = "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else "\\%03o" % b for b in name)
            rows.append('    {0x%04X, "%s"},' % (vendor, literal))
    with open(target, "w", encoding="ascii") as out:
        out.write("// Generated from %s at build time; do not edit.\n" % source)
        out.write('#include "sensing/PciVendorTable.h"\n\n')
        out.write("const PciVendor PciVendorTable[] = {\n%s\n};\n" % "\n".join(rows))
        out.write("const size_t PciVendorCount = sizeof(PciVendorTable) / sizeof(PciVendorTable[0]);\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
