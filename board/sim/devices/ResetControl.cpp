// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "devices/ResetControl.h"

#include <cstdio>

namespace sim {

// Answers port 0xCF9 with the last byte written and ends the boot when that byte requests a reset.
ResetControl::ResetControl(Machine &machine) : machine_(machine) { machine.ClaimPorts(PORT, 1, this); }

uint32_t ResetControl::PortRead(uint16_t, unsigned) { return value_; }

void ResetControl::PortWrite(uint16_t, unsigned, uint32_t value) {
  value_ = static_cast<uint8_t>(value);
  // With resets not ignored, 0x06 ends the boot warm and 0x0E cold.
  if ((value_ & RST_CPU) == 0 || faults_.ignoreResets) return;
  char detail[40];
  std::snprintf(detail, sizeof detail, "port 0xCF9 written 0x%02X", value_);
  machine_.EndBoot((value_ & FULL_RST) ? BootEnd::ColdReset : BootEnd::WarmReset, detail);
}

}  // namespace sim
