// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/DimmSlots.h"

namespace sim {

// Turns an aligned dword read into the slot's register value, with 0 for an empty slot; a
// misaligned or narrower access reads all ones.
uint32_t DimmSlots::MmioRead(uint32_t address, unsigned width) {
  const uint32_t offset = address - DimmSlotRegs::BASE;
  if (width != 4 || offset % 4 != 0) return 0xFFFFFFFFu;
  const Dimm &d = slots_[offset / 4];
  if (!d.present) return 0;
  if (!d.failing) return DimmSlotRegs::PRESENT;
  return DimmSlotRegs::Failing(d.major, d.minor, d.entryType) | (d.dimmGiven ? 0 : DimmSlotRegs::DIMM_NOT_GIVEN);
}

}  // namespace sim
