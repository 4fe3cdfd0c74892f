// SPDX-License-Identifier: BSD-2-Clause-Patent
// PC console fonts in the Linux PSF formats (version 1 and 2, plain or gzip-compressed),
// the bitmaps a VGA-style character generator draws text with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

struct PsfFont {
  unsigned width = 0;        // pixels per glyph row
  unsigned height = 0;       // rows per glyph
  unsigned bytesPerRow = 0;  // (width + 7) / 8, most significant bit leftmost
  unsigned glyphCount = 0;
  std::vector<uint8_t> bitmaps;          // glyphCount * height * bytesPerRow
  std::map<uint32_t, unsigned> unicode;  // code point -> glyph, from the font's table (may be empty)

  // True when pixel (x, y) of the glyph is drawn in the foreground colour.
  bool Pixel(unsigned glyph, unsigned x, unsigned y) const;

  // The glyph a VGA character generator loaded with code page 437 draws for a
  // character code: found through the font's Unicode table when it has one (so a
  // font in another order still draws the right shapes), else the glyph of that index.
  unsigned GlyphForCp437(uint8_t code) const;
};

// The Unicode code point of each code page 437 character as the VGA ROM font draws it
// (0x00 is drawn blank, like the space).
extern const uint16_t CP437_UNICODE[256];

// Reads a PSF1 or PSF2 font, gzip-compressed or not. On failure returns nothing and
// says why in `error`.
std::optional<PsfFont> LoadPsfFont(const std::string &path, std::string &error);

// Parses a font already in memory (uncompressed).
std::optional<PsfFont> ParsePsfFont(const std::vector<uint8_t> &data, std::string &error);

}  // namespace boardsim
