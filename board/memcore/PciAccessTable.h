// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PciAccessTable the memory-init core hands to the platform through PlatformHost:
// configuration reads and writes through mechanism 1, and the address of a register
// in the PCH's memory-mapped configuration window (ECAM).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Efi.h"

namespace memcore {

// PCIEXBAR as the board's early firmware programs it: 256 buses of 1 MiB each.
inline constexpr uint32_t PCI_EXPRESS_BASE = 0x80000000u;
inline constexpr uint32_t PCI_EXPRESS_SIZE = 256u << 20;

// Segment 0 is the only one the board has; a record naming another reads all ones
// and has no window address (0).
// The request a caller hands to the table, and the table, as the core defines them:
// the address is bus 27:20, device 19:15, function 14:12, register 11:0; the width
// code 0x100 reads or writes 2 bytes, 0x200 4 bytes.
struct PciAccessRecord {
  uint32_t Address;
  uint32_t Segment;
  uint32_t Access;
  uint32_t Reserved;
};
static_assert(sizeof(PciAccessRecord) == 16);
inline constexpr uint32_t PCI_ACCESS_WIDTH_16 = 0x100;
inline constexpr uint32_t PCI_ACCESS_WIDTH_32 = 0x200;
struct PciAccessTable {
  uint32_t(EFIAPI *ConfigRead)(const PciAccessRecord *record, uint32_t *buffer);         // 0
  uint32_t(EFIAPI *ConfigWrite)(const PciAccessRecord *record, const uint32_t *buffer);  // 1
  void *Reserved2;                                                                       // 2
  uint32_t(EFIAPI *MmioAddress)(const PciAccessRecord *record);                          // 3
};
static_assert(offsetof(PciAccessTable, MmioAddress) == 12);

extern const PciAccessTable CORE_PCI_ACCESS_TABLE;

}  // namespace memcore
