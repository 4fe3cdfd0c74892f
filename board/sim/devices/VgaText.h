// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA colour text buffer: 80 x 25 cells of 16 bits at 0xB8000, low byte the
// character code, high byte the attribute (background in bits 7:4, foreground in
// bits 3:0). The adapter decodes the whole 32 KiB window 0xB8000..0xBFFFF (the
// extra pages of text mode 3); only the first 4000 bytes are on the visible page.
// A write past the last visible cell therefore lands in memory that exists but is
// not displayed, and the backdoor can still see it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Machine.h"

namespace sim {

class VgaText : public MmioDevice {
 public:
  static constexpr uint32_t BASE = 0xB8000;
  static constexpr uint32_t WINDOW_SIZE = 0x8000;  // 0xB8000..0xBFFFF
  static constexpr unsigned COLUMNS = 80;
  static constexpr unsigned ROWS = 25;
  static constexpr unsigned CELL_BYTES = 2;
  static constexpr unsigned SCREEN_BYTES = COLUMNS * ROWS * CELL_BYTES;  // 4000
  static constexpr unsigned WINDOW_CELLS = WINDOW_SIZE / CELL_BYTES;
  // Bright white on black: the attribute that Render() leaves unmarked.
  static constexpr uint8_t PLAIN_ATTRIBUTE = 0x0F;

  // Claims 0xB8000..0xBFFFF on the machine's bus. The buffer starts all zero.
  explicit VgaText(Machine &machine);

  // ---- bus face: 8-, 16- and 32-bit accesses anywhere in the window, little
  // endian, so a 32-bit write covers two cells.
  uint32_t MmioRead(uint32_t address, unsigned width) override;
  void MmioWrite(uint32_t address, unsigned width, uint32_t value) override;

  // ---- backdoor --------------------------------------------------------------
  // The cell at (column, row) as the adapter holds it: attribute << 8 | character.
  // Rows beyond 24 address the undisplayed part of the window (row 25 column 0 is
  // the cell right after the last visible one); a position past the window reads 0.
  uint16_t Cell(unsigned column, unsigned row) const;
  uint8_t Character(unsigned column, unsigned row) const { return static_cast<uint8_t>(Cell(column, row)); }
  uint8_t Attribute(unsigned column, unsigned row) const { return static_cast<uint8_t>(Cell(column, row) >> 8); }
  // The whole window as the adapter holds it, two bytes a cell (character, then
  // attribute).
  const std::array<uint8_t, WINDOW_SIZE> &Window() const { return bytes_; }

  // True when any byte after the visible page has been written (a text that ran off
  // the bottom of the screen).
  bool WrittenBeyondScreen() const { return writtenBeyondScreen_; }

  // The visible page as 25 strings of 80 characters. A cell whose character is not
  // printable ASCII (0x20..0x7E), including a never-written cell, shows as a space.
  std::array<std::string, ROWS> Screen() const;

  // A readable rendering of the visible page, one line per row:
  //
  //   "RR|<80 characters as Screen() gives them>|"
  //
  // RR is the row number, two digits from 00. A row that holds cells whose
  // attribute is not 0x0F is followed by a marker line
  //
  //   "  |<'^' under each such cell, spaces elsewhere>| CC-CC:AA CC:AA ..."
  //
  // listing each run of neighbouring cells with the same attribute as its first and
  // last column (or one column) and the attribute in two hex digits. Never-written
  // cells (value 0) are not marked. Every line ends in '\n'.
  std::string Render() const;

  // The whole window back to zero, as after power-on.
  void Clear();

 private:
  std::array<uint8_t, WINDOW_SIZE> bytes_{};
  bool writtenBeyondScreen_ = false;
};

}  // namespace sim
