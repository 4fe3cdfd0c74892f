// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the memory-init core learns of the board's DIMM slots before it trains them:
// one 32-bit register per slot in a block of the memory controllers' MMIO space.
// It stands in for the SPD reads and the training results of the real controllers:
// whether a DIMM sits in the slot and whether it fails training, with the error the
// core then reports.
#pragma once

#include <cstdint>

namespace DimmSlotRegs {

inline constexpr uint32_t BASE = 0xFEDA0000u;
inline constexpr uint32_t SOCKETS = 2;
inline constexpr uint32_t CHANNELS_PER_SOCKET = 8;
inline constexpr uint32_t SLOTS_PER_CHANNEL = 2;
inline constexpr uint32_t SIZE = SOCKETS * CHANNELS_PER_SOCKET * SLOTS_PER_CHANNEL * 4;

inline constexpr uint32_t PRESENT = 1u << 0;
inline constexpr uint32_t FAILS_TRAINING = 1u << 1;
// The failure is reported for the channel as a whole: the entry names no DIMM.
inline constexpr uint32_t DIMM_NOT_GIVEN = 1u << 2;
inline constexpr uint32_t MAJOR_SHIFT = 8;        // bits 15:8: the fatal error's major code
inline constexpr uint32_t MINOR_SHIFT = 16;       // bits 23:16: its minor code
inline constexpr uint32_t ENTRY_TYPE_SHIFT = 24;  // bits 31:24: the warning-log entry type reported

constexpr uint32_t Address(uint32_t socket, uint32_t channel, uint32_t slot) {
  return BASE + ((socket * CHANNELS_PER_SOCKET + channel) * SLOTS_PER_CHANNEL + slot) * 4;
}

constexpr uint32_t Failing(uint8_t major, uint8_t minor, uint8_t entryType) {
  return PRESENT | FAILS_TRAINING | uint32_t{major} << MAJOR_SHIFT | uint32_t{minor} << MINOR_SHIFT |
         uint32_t{entryType} << ENTRY_TYPE_SHIFT;
}

}  // namespace DimmSlotRegs
