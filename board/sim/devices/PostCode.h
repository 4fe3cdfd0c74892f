// SPDX-License-Identifier: BSD-2-Clause-Patent
// The POST code port 0x80 (or another checkpoint port): a board's checkpoint
// display, here a log of every byte written. It hangs off the board, not the
// chipset, so the log is kept across resets like a POST card's history; Clear()
// starts it over.
#pragma once

#include <cstdint>
#include <vector>

#include "Machine.h"

namespace sim {

class PostCode : public PortDevice {
 public:
  static constexpr uint16_t PORT = 0x80;

  explicit PostCode(Machine &machine, uint16_t port = PORT) { machine.ClaimPorts(port, 1, this); }

  // Reads give back the last code, as the PCH's port 80 latch does.
  uint32_t PortRead(uint16_t, unsigned) override { return codes_.empty() ? 0xFF : codes_.back(); }
  void PortWrite(uint16_t, unsigned, uint32_t value) override { codes_.push_back(static_cast<uint8_t>(value)); }

  const std::vector<uint8_t> &Codes() const { return codes_; }
  void Clear() { codes_.clear(); }

 private:
  std::vector<uint8_t> codes_;
};

}  // namespace sim
