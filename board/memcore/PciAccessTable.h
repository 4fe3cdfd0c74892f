// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PciAccessTable the memory-init core hands to the platform through PlatformHost:
// configuration reads and writes through mechanism 1, and the address of a register
// in the PCH's memory-mapped configuration window (ECAM).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PciAccess.h"

namespace memcore {

// PCIEXBAR as the board's early firmware programs it: 256 buses of 1 MiB each.
inline constexpr uint32_t PCI_EXPRESS_BASE = 0x80000000u;
inline constexpr uint32_t PCI_EXPRESS_SIZE = 256u << 20;

// The width codes of a request, as the core defines them: 0x100 reads or writes 2
// bytes, 0x200 4 bytes. The request record and the table are the platform's C types
// (PciAccess.h), which caller and core must share for the calls to match.
inline constexpr uint32_t CORE_PCI_WIDTH_16 = 0x100;
inline constexpr uint32_t CORE_PCI_WIDTH_32 = 0x200;
// The layout the core hands requests in, held against the platform's declaration.
static_assert(sizeof(PciAccessRecord) == 16 && offsetof(PciAccessRecord, Segment) == 4 &&
              offsetof(PciAccessRecord, Access) == 8);
static_assert(offsetof(PciAccessTable, ConfigWrite) == 4 && offsetof(PciAccessTable, MmioAddress) == 12);

// Segment 0 is the only one the board has; a record naming another reads all ones
// and has no window address (0).
extern const PciAccessTable CORE_PCI_ACCESS_TABLE;

}  // namespace memcore
