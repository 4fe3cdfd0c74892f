// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH power-management controller's memory-mapped registers (PWRMBASE,
// 0xFE000000, 64 KiB) that this board's firmware touches. Each register is plain
// storage as far as the firmware can tell; the backdoor sets what the hardware
// would report, such as the ME-disable indication.
#pragma once

#include <cstdint>
#include <map>

#include "Machine.h"

namespace sim {

class PchPowerManagement : public MmioDevice {
 public:
  static constexpr uint32_t BASE = 0xFE000000u;
  static constexpr uint32_t SIZE = 0x10000;
  // The register whose bit 14 the fatal-error handler sets before it resets.
  static constexpr uint32_t RESET_PREPARE = 0x1020;
  static constexpr uint32_t RESET_PREPARE_BIT = 1u << 14;
  // Bit 15: the ME is disabled.
  static constexpr uint32_t ME_STATUS = 0x192C;
  static constexpr uint32_t ME_DISABLED_BIT = 1u << 15;

  explicit PchPowerManagement(Machine &machine) { machine.ClaimMmio(BASE, SIZE, this); }

  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;

  // ---- backdoor (offsets from BASE) -------------------------------------------
  uint32_t Register(uint32_t offset) const;
  void SetRegister(uint32_t offset, uint32_t value) { registers_[offset & ~3u] = value; }
  void SetMeDisabled(bool disabled);

  // The registers sit in the PCH's resume well, but a platform reset returns these
  // to their defaults; the ME-disable strap is the board's and stays.
  void Reset(BootEnd kind);

 private:
  std::map<uint32_t, uint32_t> registers_;
  bool meDisabled_ = false;
};

}  // namespace sim
