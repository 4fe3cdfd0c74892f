// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA CRT controller's cursor register, through the colour index/data ports.
#pragma once

#include <cstdint>

namespace VgaCrtcRegs {
inline constexpr uint16_t INDEX_PORT = 0x3D4;
inline constexpr uint16_t DATA_PORT = 0x3D5;
inline constexpr uint8_t CURSOR_START = 0x0A;
inline constexpr uint8_t CURSOR_START_DISABLE = 1u << 5;
// Blank cell: space, light grey on black, as the adapter clears text mode.
inline constexpr uint16_t BLANK_CELL = 0x0720;
}  // namespace VgaCrtcRegs
