// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH's reset control register at I/O port 0xCF9. Bit 2 starts a reset; bit 3
// makes it a full (cold) reset, power cycled through the sleep states; without it
// the platform is reset with power kept (warm). Other bits are stored and read back.
#pragma once

#include <cstdint>

#include "Machine.h"

namespace sim {

struct ResetControlFaults {
  // Writes are stored but no reset happens, as on a board whose reset line is
  // held off: firmware then has to cope with still running.
  bool ignoreResets = false;
};

class ResetControl : public PortDevice {
 public:
  static constexpr uint16_t PORT = 0xCF9;
  static constexpr uint8_t RST_CPU = 1u << 2;
  static constexpr uint8_t FULL_RST = 1u << 3;

  explicit ResetControl(Machine &machine);

  uint32_t PortRead(uint16_t port, unsigned width) override;
  // Ends the boot (sim::BootEnded) when the write requests a reset.
  void PortWrite(uint16_t port, unsigned width, uint32_t value) override;

  uint8_t Value() const { return value_; }
  ResetControlFaults &faults() { return faults_; }

  void Reset(BootEnd kind) {
    (void)kind;
    value_ = 0;
  }

 private:
  Machine &machine_;
  uint8_t value_ = 0;
  ResetControlFaults faults_;
};

}  // namespace sim
