// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board devices that QEMU's q35 machine lacks but the firmware reads as memory-
// mapped registers: the DIMM slot block the memory-init core learns its DIMMs from
// and the PCH power-management page. Paging maps a RAM page at each one's address
// (everything else stays identity-mapped), and the scenario fills the pages, so the
// firmware reads the simulated board's register values at the board's addresses.
#pragma once

#include <cstdint>

#include "qemu/ImageLayout.h"

namespace image {

// The 4 KiB pages that stand in for a device.
inline constexpr uint32_t STAND_IN_DIMM_SLOTS = 0xFEDA0000u;        // memcore/DimmSlotRegs.h
inline constexpr uint32_t STAND_IN_POWER_MANAGEMENT = 0xFE001000u;  // PWRMBASE + 0x1000: 0x1020 and 0x192C
inline constexpr uint32_t STAND_IN_PAGES[] = {STAND_IN_DIMM_SLOTS, STAND_IN_POWER_MANAGEMENT};
inline constexpr uint32_t STAND_IN_PAGE_COUNT = sizeof(STAND_IN_PAGES) / sizeof(STAND_IN_PAGES[0]);

// Builds the page tables (4 MiB identity pages; 4 KiB pages in the regions that hold
// a stand-in), turns paging on and clears every stand-in page: on the board these
// registers start from their reset values on every boot.
void MmioStandInsEnable();

// Whether `address` is a 4-aligned register in a stand-in page, where a scenario
// value may be placed.
constexpr bool MmioStandInCovers(uint32_t address) {
  for (uint32_t page : STAND_IN_PAGES)
    if ((address & ~0xFFFu) == page && address % 4 == 0) return true;
  return false;
}

}  // namespace image

// Start.S: loads CR3, sets CR4.PSE and CR0.PG.
extern "C" void START_S_LINKAGE ImageEnablePaging(uint32_t pageDirectory);
