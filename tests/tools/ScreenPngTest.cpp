// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA screen as a picture: the console font as read from its file, and the PNG
// that boardsim writes, decoded again with libpng and compared cell by cell with the
// font's glyphs and the text-mode palette.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "boardsim/BootReport.h"
#include "boardsim/PsfFont.h"
#include "boardsim/ScreenPng.h"
#include "scenario/Scenario.h"

namespace {

using boardsim::PsfFont;
using boardsim::Rgb;
using boardsim::ScreenCells;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(unsigned x, unsigned y) const {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// Reads a PNG back through libpng's own decoder, whatever format it was written in.
Picture DecodePng(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
    ADD_FAILURE() << "libpng cannot decode " << path << ": " << image.message;
  return picture;
}

PsfFont ScreenFont() {
  std::string error;
  auto font = boardsim::LoadPsfFont(boardsim::DEFAULT_SCREEN_FONT, error);
  EXPECT_TRUE(font) << error;
  return font.value_or(PsfFont{});
}

std::string TempPath(const std::string &name) {
  return (std::filesystem::temp_directory_path() / ("memhooks-" + std::to_string(getpid()) + "-" + name)).string();
}

// Checks every pixel of one 9 x 16 cell against the glyph, the palette and the rule
// for the ninth column.
void ExpectCell(const Picture &picture, const PsfFont &font, unsigned column, unsigned row, uint8_t character,
                uint8_t attribute) {
  SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
  const Rgb foreground = boardsim::VGA_TEXT_PALETTE[attribute & 0x0F];
  const Rgb background = boardsim::VGA_TEXT_PALETTE[(attribute >> 4) & 0x07];
  const unsigned glyph = font.GlyphForCp437(character);
  const bool joins = character >= 0xC0 && character <= 0xDF;
  unsigned mismatches = 0;
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 9; ++x) {
      const bool on = x < 8 ? font.Pixel(glyph, x, y) : joins && font.Pixel(glyph, 7, y);
      if (!(picture.At(column * 9 + x, row * 16 + y) == (on ? foreground : background))) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0u);
}

TEST(ScreenFont, TheConsoleFontIsAnEightBySixteenVgaFontInCodePage437Order) {
  const PsfFont font = ScreenFont();
  EXPECT_EQ(font.width, 8u);
  EXPECT_EQ(font.height, 16u);
  EXPECT_EQ(font.glyphCount, 256u);
  // The font's own Unicode table names what each glyph draws: in a ROM-ordered font
  // every code page 437 character must find the glyph of its own code.
  for (unsigned code = 1; code < 256; ++code) EXPECT_EQ(font.GlyphForCp437(code), code) << "code " << code;
  // The space is empty, the full block is solid.
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 8; ++x) {
      EXPECT_FALSE(font.Pixel(' ', x, y));
      EXPECT_TRUE(font.Pixel(0xDB, x, y));
    }
}

// A two-glyph PSF2 font in memory: glyph 0 empty, glyph 1 a left bar, with a Unicode
// table that names glyph 1 'A' and U+2502 and gives glyph 0 a combining sequence.
std::vector<uint8_t> TinyPsf2() {
  std::vector<uint8_t> d = {0x72, 0xB5, 0x4A, 0x86, 0,  0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                            2,    0,    0,    0,    16, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0};
  d.insert(d.end(), 16, 0x00);
  d.insert(d.end(), 16, 0x80);
  const uint8_t table[] = {' ', 0xFE, 'e', 0xCC, 0x81, 0xFF, 'A', 0xE2, 0x94, 0x82, 0xFF};
  d.insert(d.end(), table, table + sizeof table);
  return d;
}

TEST(ScreenFont, Psf2GlyphsAndUnicodeTableAreRead) {
  std::string error;
  auto font = boardsim::ParsePsfFont(TinyPsf2(), error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->glyphCount, 2u);
  EXPECT_TRUE(font->Pixel(1, 0, 5));
  EXPECT_FALSE(font->Pixel(1, 1, 5));
  EXPECT_EQ(font->GlyphForCp437('A'), 1u);
  EXPECT_EQ(font->GlyphForCp437(0xB3), 1u);  // CP437's vertical line is U+2502
  EXPECT_EQ(font->GlyphForCp437(' '), 0u);
  EXPECT_EQ(font->unicode.count('e'), 0u) << "a combining sequence is not a single character";
}

TEST(ScreenFont, DamagedFontsAreRefused) {
  struct Case {
    const char *what;
    size_t keep;  // bytes kept of the tiny font
    size_t at;    // byte patched
    uint8_t value;
  } cases[] = {
      {"ends inside its glyphs", 40, 0, 0x72},
      {"glyph size disagrees with width x height", 0, 20, 17},
      {"glyph count of zero", 0, 16, 0},
      {"width of zero", 0, 28, 0},
      {"unknown magic", 0, 0, 0x00},
      {"malformed UTF-8 in its table", 0, 32 + 32 + 6, 0xE2 /* followed by 'A': not a continuation */},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = TinyPsf2();
    if (c.keep) d.resize(c.keep);
    d[c.at] = c.value;
    if (std::string(c.what).find("UTF-8") != std::string::npos) d[c.at + 1] = 'A';
    std::string error;
    EXPECT_FALSE(boardsim::ParsePsfFont(d, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(boardsim::LoadPsfFont("/nonexistent/font.psf.gz", error));
  EXPECT_NE(error.find("/nonexistent/font.psf.gz"), std::string::npos);
}

TEST(ScreenPng, CellsAreDrawnWithTheFontAndTheTextModePalette) {
  const PsfFont font = ScreenFont();
  ScreenCells cells{};
  struct Cell {
    unsigned column, row;
    uint8_t character, attribute;
  } shown[] = {
      {0, 0, 'M', 0x0F},                          // bright white on black, the console's attribute
      {1, 0, 'e', 0x1E},                          // yellow on blue
      {79, 24, 'A', 0x4F},                        // bright white on red, bottom-right corner
      {10, 12, 0xC4, 0x07},                       // a horizontal line: its ninth column joins the next cell
      {11, 12, 0xC4, 0x07}, {12, 12, 'g', 0x70},  // black on light grey; ninth column stays background
      {40, 3, '*', 0xCA},                         // blink bit: light green on red, drawn in its visible phase
      {5, 5, 0x00, 0x00},                         // never written: black
  };
  for (const Cell &c : shown) cells[c.row * 80 + c.column] = static_cast<uint16_t>(c.attribute << 8 | c.character);
  const std::string path = TempPath("cells.png");
  std::string error;
  ASSERT_TRUE(boardsim::WriteScreenPng(path, cells, font, error)) << error;
  const Picture picture = DecodePng(path);
  std::filesystem::remove(path);
  ASSERT_EQ(picture.width, 720u);
  ASSERT_EQ(picture.height, 400u);
  for (const Cell &c : shown) ExpectCell(picture, font, c.column, c.row, c.character, c.attribute);
  // The line is unbroken across the two cells, including the ninth column between them.
  unsigned lineRow = 0;
  while (lineRow < 16 && !font.Pixel(0xC4, 0, lineRow)) ++lineRow;
  ASSERT_LT(lineRow, 16u);
  for (unsigned x = 90; x < 108; ++x)
    EXPECT_EQ(picture.At(x, 12 * 16 + lineRow), boardsim::VGA_TEXT_PALETTE[7]) << "x " << x;
}

TEST(ScreenPng, ANonVgaFontOrAnUnwritablePathIsAnErrorNotAPicture) {
  std::string error;
  auto tiny = boardsim::ParsePsfFont(TinyPsf2(), error);
  ASSERT_TRUE(tiny);
  tiny->height = 8;
  EXPECT_FALSE(boardsim::WriteScreenPng(TempPath("never.png"), ScreenCells{}, *tiny, error));
  EXPECT_NE(error.find("8 x 16"), std::string::npos);
  EXPECT_FALSE(boardsim::WriteScreenPng("/nonexistent/dir/boot-1.png", ScreenCells{}, error));
}

TEST(ScreenPng, TheDefaultBootsPictureShowsWhatTheVgaBufferHolds) {
  sim::Board board;
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, sim::DefaultFirmwareSetup(), 1);
  const std::string path = TempPath("boot-1.png");
  std::string error;
  ASSERT_TRUE(boardsim::WriteScreenPng(path, boot.vgaCells, error)) << error;
  const Picture picture = DecodePng(path);
  std::filesystem::remove(path);
  ASSERT_EQ(picture.width, 720u);
  const PsfFont font = ScreenFont();
  // The core's last progress byte (slot 16), in the bottom-right corner, and the
  // blank cell before it.
  ASSERT_EQ(boot.screen[24].substr(78), "BF");
  for (unsigned column : {77u, 78u, 79u}) {
    const uint16_t cell = boot.vgaCells[24 * 80 + column];
    ExpectCell(picture, font, column, 24, static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8));
  }
  // ...and it is really drawn: the B leaves white ink in its cell.
  bool ink = false;
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 8; ++x) ink |= picture.At(78 * 9 + x, 24 * 16 + y) == boardsim::VGA_TEXT_PALETTE[15];
  EXPECT_TRUE(ink);
}

}  // namespace
