# The PCI window's vendor table, generated from Debian's pci.ids (package pci.ids).
set(KV_PCI_IDS /usr/share/misc/pci.ids CACHE FILEPATH "The public PCI identifier list")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT EXISTS ${KV_PCI_IDS})
  message(FATAL_ERROR "${KV_PCI_IDS} is missing: install Debian's package pci.ids")
endif()
set(KV_PCI_TABLE ${CMAKE_BINARY_DIR}/generated/PciVendorTable.cpp)
add_custom_command(OUTPUT ${KV_PCI_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/sensing/PciVendorTable.py ${KV_PCI_IDS} ${KV_PCI_TABLE}
  DEPENDS ${CMAKE_SOURCE_DIR}/sensing/PciVendorTable.py ${KV_PCI_IDS}
  COMMENT "PCI vendor table from ${KV_PCI_IDS}")
target_sources(kelvane_obj PRIVATE ${KV_PCI_TABLE})
