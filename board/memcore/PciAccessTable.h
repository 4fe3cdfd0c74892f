// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PciAccessTable the memory-init core hands to the platform through PlatformHost:
// configuration reads and writes through mechanism 1, and the address of a register
// in the PCH's memory-mapped configuration window (ECAM).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Efi.h"
#include "PciAccess.h"

namespace memcore {

// PCIEXBAR as the board's early firmware programs it: 256 buses of 1 MiB each.
inline constexpr uint32_t PCI_EXPRESS_BASE = 0x80000000u;
inline constexpr uint32_t PCI_EXPRESS_SIZE = 256u << 20;

// Segment 0 is the only one the board has; a record naming another reads all ones
// and has no window address (0).
// The request a caller hands to the table, and the table, as the core defines them:
// the address is bus 27:20, device 19:15, function 14:12, register 11:0; the width
// code 0x100 reads or writes 2 bytes, 0x200 4 bytes. A caller calls the table's
// functions through its own declaration of them, so the C++ types of the record and
// the table are the ones the platform's modules declare (PciAccess.h): a function
// called through a pointer of another type is undefined behaviour. The layout is the
// core's own statement, held against that declaration here.
using PciAccessRecord = ::PciAccessRecord;
using PciAccessTable = ::PciAccessTable;
static_assert(sizeof(PciAccessRecord) == 16);
static_assert(offsetof(PciAccessRecord, Address) == 0 && offsetof(PciAccessRecord, Segment) == 4 &&
              offsetof(PciAccessRecord, Access) == 8);
static_assert(offsetof(PciAccessTable, ConfigRead) == 0 && offsetof(PciAccessTable, ConfigWrite) == 4 &&
              offsetof(PciAccessTable, MmioAddress) == 12);

inline constexpr uint32_t PCI_ACCESS_WIDTH_16 = 0x100;
inline constexpr uint32_t PCI_ACCESS_WIDTH_32 = 0x200;

extern const PciAccessTable CORE_PCI_ACCESS_TABLE;

}  // namespace memcore
