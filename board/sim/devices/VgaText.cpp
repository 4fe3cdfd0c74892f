// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VgaText.h"

#include <cstdio>

namespace sim {

// Keeps the text window as a flat byte array that bus accesses fill and read byte by byte, and
// turns it back into text for inspection. Screen() and Render() reach the array only through
// Cell(), so its bounds checks cover them. Contents last until overwritten or until Clear(), which
// Board::Reset calls for every kind of reset.
VgaText::VgaText(Machine &machine) { machine.ClaimMmio(BASE, WINDOW_SIZE, this); }

// The adapter's memory is byte addressed; a wider access is its bytes in little-endian
// order. An access that straddles the end of the window keeps only the bytes inside.
uint32_t VgaText::MmioRead(uint32_t address, unsigned width) {
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // A byte below BASE wraps to a huge unsigned offset, so the single upper-bound test rejects it
    // too.
    uint32_t offset = address - BASE + i;
    if (offset < WINDOW_SIZE) value |= static_cast<uint32_t>(bytes_[offset]) << (8 * i);
  }
  return value;
}

void VgaText::MmioWrite(uint32_t address, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width; ++i) {
    uint32_t offset = address - BASE + i;
    if (offset >= WINDOW_SIZE) continue;
    bytes_[offset] = static_cast<uint8_t>(value >> (8 * i));
    // Stays set until Clear(): offset 3999 is the last visible byte, 4000 the first that sets it.
    if (offset >= SCREEN_BYTES) writtenBeyondScreen_ = true;
  }
}

uint16_t VgaText::Cell(unsigned column, unsigned row) const {
  // Without this test, column 80 of row 0 would alias column 0 of row 1.
  if (column >= COLUMNS) return 0;
  unsigned long index = static_cast<unsigned long>(row) * COLUMNS + column;
  if (index >= WINDOW_CELLS) return 0;
  return static_cast<uint16_t>(bytes_[index * CELL_BYTES] | bytes_[index * CELL_BYTES + 1] << 8);
}

static char Shown(uint8_t character) {
  return character >= 0x20 && character <= 0x7E ? static_cast<char>(character) : ' ';
}

std::array<std::string, VgaText::ROWS> VgaText::Screen() const {
  std::array<std::string, ROWS> screen;
  for (unsigned row = 0; row < ROWS; ++row) {
    screen[row].resize(COLUMNS);
    for (unsigned column = 0; column < COLUMNS; ++column) screen[row][column] = Shown(Character(column, row));
  }
  return screen;
}

std::string VgaText::Render() const {
  auto screen = Screen();
  std::string out;
  char buffer[32];
  for (unsigned row = 0; row < ROWS; ++row) {
    std::snprintf(buffer, sizeof buffer, "%02u|", row);
    out += buffer;
    out += screen[row];
    out += "|\n";

    auto marked = [&](unsigned column) {
      uint16_t cell = Cell(column, row);
      // Tests the whole cell, so a character stored with attribute 0 is still marked.
      return cell != 0 && static_cast<uint8_t>(cell >> 8) != PLAIN_ATTRIBUTE;
    };
    std::string markers(COLUMNS, ' ');
    std::string runs;
    // The body advances the column itself, by one cell or past a whole run: columns 3 to 5 with
    // attribute 1F add " 3-5:1F" and resume at 6.
    for (unsigned column = 0; column < COLUMNS;) {
      if (!marked(column)) {
        ++column;
        continue;
      }
      uint8_t attribute = Attribute(column, row);
      unsigned last = column;
      while (last + 1 < COLUMNS && marked(last + 1) && Attribute(last + 1, row) == attribute) ++last;
      for (unsigned c = column; c <= last; ++c) markers[c] = '^';
      if (last == column)
        std::snprintf(buffer, sizeof buffer, " %u:%02X", column, attribute);
      else
        std::snprintf(buffer, sizeof buffer, " %u-%u:%02X", column, last, attribute);
      runs += buffer;
      column = last + 1;
    }
    if (!runs.empty()) out += "  |" + markers + "|" + runs + "\n";
  }
  return out;
}

void VgaText::Clear() {
  bytes_.fill(0);
  writtenBeyondScreen_ = false;
}

}  // namespace sim
