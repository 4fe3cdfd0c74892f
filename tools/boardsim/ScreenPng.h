// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA text screen as a picture: 80 x 25 cells of 9 x 16 pixels (720 x 400, text
// mode 3) drawn with an 8 x 16 PC console font and the adapter's 16-colour palette,
// written as a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "PsfFont.h"

namespace boardsim {

inline constexpr unsigned SCREEN_COLUMNS = 80;
inline constexpr unsigned SCREEN_ROWS = 25;
inline constexpr unsigned CELL_WIDTH = 9;  // 8 font columns and the adapter's ninth
inline constexpr unsigned CELL_HEIGHT = 16;
inline constexpr unsigned SCREEN_WIDTH = SCREEN_COLUMNS * CELL_WIDTH;  // 720
inline constexpr unsigned SCREEN_HEIGHT = SCREEN_ROWS * CELL_HEIGHT;   // 400

// The visible page, row by row: attribute << 8 | character, as the text buffer holds it.
using ScreenCells = std::array<uint16_t, SCREEN_COLUMNS * SCREEN_ROWS>;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb &) const = default;
};

// The 16 colours of the standard VGA text-mode palette (the DAC values the BIOS loads
// for mode 3), indexed by the 4-bit colour of an attribute.
extern const std::array<Rgb, 16> VGA_TEXT_PALETTE;

// The PC console font boardsim draws with (CP437 order, 8 x 16, from console-data).
inline constexpr const char *DEFAULT_SCREEN_FONT = "/usr/share/consolefonts/default8x16.psf.gz";

// Palette index of every pixel, SCREEN_WIDTH x SCREEN_HEIGHT, row by row. An attribute
// is background in bits 6:4 and foreground in bits 3:0; bit 7 is blink, as the BIOS
// leaves mode 3, and a still picture shows a blinking character in its visible phase.
// The ninth column of a cell is background, except for the line-drawing characters
// 0xC0..0xDF, whose eighth column the adapter repeats so that lines join. The font must
// be 8 pixels wide and 16 high.
std::vector<uint8_t> RenderScreen(const ScreenCells &cells, const PsfFont &font);

// Draws `cells` with `font` and writes the picture to `path` as a PNG with the 16
// colours as its palette (4 bits a pixel). Returns false and says why in `error`
// when the font does not fit a cell or the file cannot be written.
bool WriteScreenPng(const std::string &path, const ScreenCells &cells, const PsfFont &font, std::string &error);

// The same with DEFAULT_SCREEN_FONT.
bool WriteScreenPng(const std::string &path, const ScreenCells &cells, std::string &error);

}  // namespace boardsim
