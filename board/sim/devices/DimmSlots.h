// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's 32 DIMM slots (two sockets, eight channels, two slots each) as the
// memory-init core sees them through memcore/DimmSlotRegs.h: which hold a DIMM and
// which DIMM fails training. The DIMMs are part of the board: they stay across
// resets.
#pragma once

#include <array>
#include <cstdint>

#include "Machine.h"
#include "memcore/DimmSlotRegs.h"

namespace sim {

struct Dimm {
  bool present = true;
  bool failing = false;
  uint8_t major = 0x0A;  // "Failed at Memory training"
  uint8_t minor = 0x00;
  uint8_t entryType = 1;  // warning-log entry type the core writes for it
  bool dimmGiven = true;  // false: the core reports the whole channel
};

class DimmSlots : public MmioDevice {
 public:
  static constexpr uint32_t SOCKETS = DimmSlotRegs::SOCKETS;
  static constexpr uint32_t CHANNELS = DimmSlotRegs::CHANNELS_PER_SOCKET;
  static constexpr uint32_t SLOTS = DimmSlotRegs::SLOTS_PER_CHANNEL;

  // Slot (socket, channel, slot) at index (socket * CHANNELS + channel) * SLOTS + slot.
  using Population = std::array<Dimm, SOCKETS * CHANNELS * SLOTS>;

  DimmSlots(Machine &machine, const Population &population) : slots_(population) {
    machine.ClaimMmio(DimmSlotRegs::BASE, DimmSlotRegs::SIZE, this);
  }

  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t, unsigned, uint32_t) override {}

  // ---- backdoor ---------------------------------------------------------------
  Dimm &At(uint32_t socket, uint32_t channel, uint32_t slot) { return slots_[Index(socket, channel, slot)]; }
  const Dimm &At(uint32_t socket, uint32_t channel, uint32_t slot) const {
    return slots_[Index(socket, channel, slot)];
  }

 private:
  static uint32_t Index(uint32_t socket, uint32_t channel, uint32_t slot) {
    return (socket * CHANNELS + channel) * SLOTS + slot;
  }
  Population slots_;
};

}  // namespace sim
