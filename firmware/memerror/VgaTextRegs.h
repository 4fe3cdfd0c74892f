// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA colour text buffer as the adapter decodes it in text mode 3: one 16-bit
// cell per character position, row-major, character code in the low byte and
// attribute in the high byte.
#pragma once

#include <cstdint>

namespace VgaRegs {
inline constexpr uint32_t BUFFER_BASE = 0xB8000;
// The adapter decodes 32 KiB of text memory; past 0xBFFFF lies the option ROM area.
inline constexpr uint32_t BUFFER_SIZE = 0x8000;
inline constexpr uint32_t COLUMNS = 80;
inline constexpr uint32_t ROWS = 25;
inline constexpr uint32_t CELL_BYTES = 2;
inline constexpr uint32_t ATTRIBUTE_SHIFT = 8;
// Bright white (foreground bits 3:0 = 0xF) on black (background bits 7:4 = 0).
inline constexpr uint16_t ATTRIBUTE_BRIGHT_WHITE_ON_BLACK = 0x0F;

constexpr uint32_t CellAddress(uint32_t column, uint32_t row) {
  return BUFFER_BASE + (row * COLUMNS + column) * CELL_BYTES;
}
constexpr uint16_t CellValue(char character) {
  return static_cast<uint16_t>(ATTRIBUTE_BRIGHT_WHITE_ON_BLACK << ATTRIBUTE_SHIFT | static_cast<uint8_t>(character));
}
}  // namespace VgaRegs
