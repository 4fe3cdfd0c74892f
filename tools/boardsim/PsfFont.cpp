// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PsfFont.h"

#include <zlib.h>

#include <algorithm>

namespace boardsim {

// Reads a PSF1 or PSF2 console font, gzipped or plain, and answers which glyph draws a code page
// 437 character and which of its pixels are set. LoadPsfFont unpacks the bytes and passes them to
// ParsePsfFont, which checks the header against the data before copying the bitmaps and then
// collects the font's Unicode table. GlyphForCp437 turns a character code into a code point
// through this array, which is indexed by the code and so must keep its 256 entries in order, and
// looks that up in the font's table; Pixel takes the resulting glyph number.
const uint16_t CP437_UNICODE[256] = {
    // 0x00: the ROM's pictures for the control codes
    0x0020,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 0x20..0x7E: ASCII
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x2302,
    // 0x80
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 0x90
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    // 0xF0
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

namespace {

// A PSF1 header is four bytes: these two, the mode and the glyph height. The width is always 8.
constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE_512 = 0x01;
constexpr uint8_t PSF1_MODE_HAS_TABLE = 0x02;
constexpr uint8_t PSF1_MODE_HAS_SEQUENCES = 0x04;
// PSF1 tables hold 16-bit little-endian values, so these markers are two bytes wide, unlike the
// PSF2 ones.
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr uint16_t PSF1_START_SEQUENCE = 0xFFFE;

constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
// The bytes 0xFF and 0xFE never occur in UTF-8, so a marker cannot be mistaken for part of a
// character.
constexpr uint8_t PSF2_SEPARATOR = 0xFF;
constexpr uint8_t PSF2_START_SEQUENCE = 0xFE;
constexpr uint32_t PSF2_HEADER_SIZE = 32;

// Larger than any console font; a header claiming more is damaged.
constexpr uint32_t MAX_GLYPHS = 65536;
// With MAX_GLYPHS this bounds the bitmaps: 65536 glyphs of 64 rows of 8 bytes are 32 MiB, so the
// size computation cannot overflow.
constexpr uint32_t MAX_GLYPH_SIDE = 64;

// The caller guarantees four bytes from `at`. The top byte is cast first because shifting it as an
// int could run into the sign bit.
uint32_t Le32(const std::vector<uint8_t> &d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// One UTF-8 code point of a PSF2 table; sets `ok` false on a malformed one.
uint32_t NextUtf8(const std::vector<uint8_t> &d, size_t &at, size_t end, bool &ok) {
  // The caller makes sure `at` is below `end`; `at` moves past the bytes consumed. For E2 94 82
  // the lead gives 2, then 2 << 6 | 0x14 is 0x94, then 0x94 << 6 | 0x02 is 0x2502.
  const uint8_t lead = d[at++];
  unsigned extra;
  uint32_t cp;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a character.
    ok = false;
    return 0;
  }
  for (unsigned i = 0; i < extra; ++i) {
    // Stops at the end of the data or at a byte that is not a continuation, before reading
    // further.
    if (at >= end || (d[at] & 0xC0) != 0x80) {
      ok = false;
      return 0;
    }
    cp = cp << 6 | (d[at++] & 0x3F);
  }
  return cp;
}

}  // namespace

// Anything outside the glyph or the font reads as unset, so callers may ask beyond the edges.
bool PsfFont::Pixel(unsigned glyph, unsigned x, unsigned y) const {
  if (glyph >= glyphCount || x >= width || y >= height) return false;
  // Rows are padded to whole bytes. In a font 9 pixels wide each row takes two bytes, and x = 8 is
  // the top bit of the second, since the leftmost pixel is the highest bit.
  const uint8_t row = bitmaps[(static_cast<size_t>(glyph) * height + y) * bytesPerRow + x / 8];
  return (row >> (7 - x % 8)) & 1;
}

// Code 0xB3 becomes U+2502 and then whichever glyph the font lists for it. A font without a table,
// or without that character, falls back to the code itself as glyph number, and to glyph 0 if the
// font is too small for that.
unsigned PsfFont::GlyphForCp437(uint8_t code) const {
  if (!unicode.empty()) {
    auto it = unicode.find(CP437_UNICODE[code]);
    if (it != unicode.end()) return it->second;
  }
  return code < glyphCount ? code : 0;
}

std::optional<PsfFont> ParsePsfFont(const std::vector<uint8_t> &d, std::string &error) {
  PsfFont font;
  size_t glyphsAt = 0;
  bool hasTable = false;
  if (d.size() >= 4 && d[0] == PSF1_MAGIC[0] && d[1] == PSF1_MAGIC[1]) {
    const uint8_t mode = d[2];
    font.width = 8;
    font.height = d[3];
    font.glyphCount = mode & PSF1_MODE_512 ? 512 : 256;
    hasTable = mode & (PSF1_MODE_HAS_TABLE | PSF1_MODE_HAS_SEQUENCES);
    glyphsAt = 4;
  } else if (d.size() >= PSF2_HEADER_SIZE && std::equal(PSF2_MAGIC, PSF2_MAGIC + 4, d.begin())) {
    const uint32_t headerSize = Le32(d, 8), flags = Le32(d, 12), length = Le32(d, 16), charSize = Le32(d, 20);
    font.height = Le32(d, 24);
    font.width = Le32(d, 28);
    // The side limits are tested before the product, so it cannot overflow. The last test makes
    // the file's glyph size agree with the padding used here: 9 x 16 must give 16 * 2 = 32 bytes.
    // A zero height can still pass and is caught by the shared check below.
    if (headerSize < PSF2_HEADER_SIZE || length == 0 || length > MAX_GLYPHS || font.width == 0 ||
        font.width > MAX_GLYPH_SIDE || font.height > MAX_GLYPH_SIDE ||
        charSize != font.height * ((font.width + 7) / 8)) {
      error = "PSF2 header is inconsistent";
      return std::nullopt;
    }
    font.glyphCount = length;
    hasTable = flags & PSF2_HAS_UNICODE_TABLE;
    // Uses the size the header states, so a header longer than 32 bytes is skipped whole.
    glyphsAt = headerSize;
  } else {
    error = "not a PSF1 or PSF2 font";
    return std::nullopt;
  }
  // Needed for PSF1 as well, whose height byte can be anything from 0 to 255.
  if (font.height == 0 || font.height > MAX_GLYPH_SIDE) {
    error = "glyph height out of range";
    return std::nullopt;
  }
  font.bytesPerRow = (font.width + 7) / 8;
  const size_t bitmapBytes = static_cast<size_t>(font.glyphCount) * font.height * font.bytesPerRow;
  // The first test keeps the subtraction from wrapping when the header claims to be longer than
  // the file.
  if (glyphsAt > d.size() || d.size() - glyphsAt < bitmapBytes) {
    error = "font file ends inside its glyphs";
    return std::nullopt;
  }
  font.bitmaps.assign(d.begin() + glyphsAt, d.begin() + glyphsAt + bitmapBytes);

  // The table lists, glyph by glyph, the code points it draws; after a start-of-
  // sequence marker come combining sequences, which a cell of one character never needs.
  if (hasTable) {
    size_t at = glyphsAt + bitmapBytes;
    // A PSF2 header is at least 32 bytes, so an offset of 4 can only mean PSF1.
    const bool psf1 = glyphsAt == 4;
    // A table that ends early is accepted; the remaining glyphs just have no code points.
    for (unsigned glyph = 0; glyph < font.glyphCount && at < d.size(); ++glyph) {
      bool inSequence = false;
      if (psf1) {
        while (at + 1 < d.size()) {
          const uint16_t v = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
          at += 2;
          if (v == PSF1_SEPARATOR) break;
          if (v == PSF1_START_SEQUENCE) inSequence = true;
          // emplace keeps an existing entry, so a code point listed under several glyphs stays
          // with the lowest numbered one.
          if (!inSequence) font.unicode.emplace(v, glyph);
        }
      } else {
        while (at < d.size()) {
          if (d[at] == PSF2_SEPARATOR) {
            ++at;
            break;
          }
          if (d[at] == PSF2_START_SEQUENCE) {
            ++at;
            inSequence = true;
            continue;
          }
          bool ok = true;
          const uint32_t cp = NextUtf8(d, at, d.size(), ok);
          // Unlike a short table, a malformed character rejects the whole font.
          if (!ok) {
            error = "malformed UTF-8 in the font's Unicode table";
            return std::nullopt;
          }
          if (!inSequence) font.unicode.emplace(cp, glyph);
        }
      }
    }
  }
  return font;
}

std::optional<PsfFont> LoadPsfFont(const std::string &path, std::string &error) {
  // gzread passes an uncompressed file through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  uint8_t buffer[8192];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + got);
  // gzread returns 0 at the end of the data and a negative number on an error, so the last value
  // tells the two apart. The file is closed before either return.
  const bool failed = got < 0;
  gzclose(file);
  if (failed) {
    error = path + ": damaged gzip data";
    return std::nullopt;
  }
  auto font = ParsePsfFont(data, error);
  if (!font) error = path + ": " + error;
  return font;
}

}  // namespace boardsim
