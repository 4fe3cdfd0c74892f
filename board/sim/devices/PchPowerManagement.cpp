// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/PchPowerManagement.h"

namespace sim {

// Backs the register window with a map of dwords keyed by aligned offset, where an absent entry
// reads 0. Bus writes merge their byte lanes into the stored dword, and meDisabled_ supplies the
// ME-disable bit again on each bus write to ME_STATUS.
uint32_t PchPowerManagement::Register(uint32_t offset) const {
  const auto it = registers_.find(offset & ~3u);
  return it == registers_.end() ? 0 : it->second;
}

uint32_t PchPowerManagement::MmioRead(uint32_t address, unsigned) {
  const uint32_t offset = address - BASE;
  const uint32_t shift = (offset & 3u) * 8;
  return Register(offset) >> shift;
}

void PchPowerManagement::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  const uint32_t offset = address - BASE;
  const uint32_t shift = (offset & 3u) * 8;
  const uint32_t mask = (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
  uint32_t v = (Register(offset) & ~mask) | ((value << shift) & mask);
  // The ME-disable indication is read-only: the ME's state, not the firmware's.
  if ((offset & ~3u) == ME_STATUS) v = (v & ~ME_DISABLED_BIT) | (meDisabled_ ? ME_DISABLED_BIT : 0);
  registers_[offset & ~3u] = v;
}

void PchPowerManagement::SetMeDisabled(bool disabled) {
  meDisabled_ = disabled;
  const uint32_t v = Register(ME_STATUS);
  SetRegister(ME_STATUS, disabled ? v | ME_DISABLED_BIT : v & ~ME_DISABLED_BIT);
}

void PchPowerManagement::Reset(BootEnd) {
  registers_.clear();
  // Clearing the map also removed the ME indication, so it is stored again, leaving ME_STATUS at
  // 0x8000 or 0.
  SetMeDisabled(meDisabled_);
}

}  // namespace sim
