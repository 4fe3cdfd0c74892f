// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RTC and its CMOS RAM as the PC platform places them: an index port that
// selects one of 128 bytes and a data port that reads or writes it.
#pragma once

#include <cstdint>

namespace RtcRegs {

inline constexpr uint16_t INDEX_PORT = 0x70;  // bit 7 is the chipset's NMI gate, bits 6:0 the index
inline constexpr uint16_t DATA_PORT = 0x71;
// An I/O port nothing uses; a write to it is a bus cycle of known length, the
// settling delay the RTC wants between an index write and the data access.
inline constexpr uint16_t IO_DELAY_PORT = 0xEB;
inline constexpr uint8_t IO_DELAY_VALUE = 0;

// Register A, the first status register.
inline constexpr uint8_t REGISTER_A = 0x0A;
// UIP, update in progress: set while the RTC copies its counters into the time
// registers (at most 244 us warning plus a 1984 us update on the slowest time base).
inline constexpr uint8_t REGISTER_A_UIP = 1u << 7;

}  // namespace RtcRegs
