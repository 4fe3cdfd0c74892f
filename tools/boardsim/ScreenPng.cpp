// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ScreenPng.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace boardsim {

// A pixel value from RenderScreen is an index into this table, and EncodePng copies the table into
// the PNG in the same order, so moving an entry recolours every picture. Entries 8 to 15 are
// entries 0 to 7 with 0x55 added to each channel, except that brown pairs with full yellow.
const std::array<Rgb, 16> VGA_TEXT_PALETTE = {{
    {0x00, 0x00, 0x00},  // black
    {0x00, 0x00, 0xAA},  // blue
    {0x00, 0xAA, 0x00},  // green
    {0x00, 0xAA, 0xAA},  // cyan
    {0xAA, 0x00, 0x00},  // red
    {0xAA, 0x00, 0xAA},  // magenta
    {0xAA, 0x55, 0x00},  // brown: the adapter halves green for colour 6
    {0xAA, 0xAA, 0xAA},  // light grey
    {0x55, 0x55, 0x55},  // dark grey
    {0x55, 0x55, 0xFF},  // light blue
    {0x55, 0xFF, 0x55},  // light green
    {0x55, 0xFF, 0xFF},  // light cyan
    {0xFF, 0x55, 0x55},  // light red
    {0xFF, 0x55, 0xFF},  // light magenta
    {0xFF, 0xFF, 0x55},  // yellow
    {0xFF, 0xFF, 0xFF},  // white
}};

namespace {

constexpr uint8_t LINE_GRAPHICS_FIRST = 0xC0;
constexpr uint8_t LINE_GRAPHICS_LAST = 0xDF;

// Lets the unique_ptr in WriteScreenPng close the file on every return path. It is not called for
// a null pointer, and it drops the result of fclose, so write errors have to be caught before it
// runs.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

std::vector<uint8_t> RenderScreen(const ScreenCells &cells, const PsfFont &font) {
  std::vector<uint8_t> pixels(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
  for (unsigned row = 0; row < SCREEN_ROWS; ++row) {
    for (unsigned column = 0; column < SCREEN_COLUMNS; ++column) {
      const uint16_t cell = cells[row * SCREEN_COLUMNS + column];
      // For example, cell 0x9F41 is character 0x41 with attribute 0x9F: foreground 15 and
      // background 1, because the mask 0x07 drops the blink bit.
      const uint8_t character = static_cast<uint8_t>(cell);
      const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
      const uint8_t foreground = attribute & 0x0F;
      const uint8_t background = (attribute >> 4) & 0x07;
      const unsigned glyph = font.GlyphForCp437(character);
      const bool lineGraphics = character >= LINE_GRAPHICS_FIRST && character <= LINE_GRAPHICS_LAST;
      for (unsigned y = 0; y < CELL_HEIGHT; ++y) {
        // The first pixel of line y of this cell: row 1, column 2, y 3 gives (16 + 3) * 720 + 18 =
        // 13698.
        uint8_t *out = &pixels[(static_cast<size_t>(row) * CELL_HEIGHT + y) * SCREEN_WIDTH + column * CELL_WIDTH];
        for (unsigned x = 0; x < CELL_WIDTH; ++x) {
          // The clamp keeps the ninth column (x = 8) from asking the font for a column it does not
          // have.
          const unsigned fontColumn = x < 8 ? x : 7;
          const bool on = (x < 8 || lineGraphics) && font.Pixel(glyph, fontColumn, y);
          out[x] = on ? foreground : background;
        }
      }
    }
  }
  return pixels;
}

// libpng reports a failure by jumping back into this frame, so it holds no C++
// object that a longjmp would skip: only plain pointers the caller owns.
static bool EncodePng(std::FILE *file, const uint8_t *pixels, uint8_t *packed) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers a failure of either create call; png_destroy_write_struct accepts a png that is still
  // null.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Must come before the libpng calls below, since an error in one of them returns here a second
  // time with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (unsigned i = 0; i < 16; ++i) palette[i] = {VGA_TEXT_PALETTE[i].r, VGA_TEXT_PALETTE[i].g, VGA_TEXT_PALETTE[i].b};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (unsigned y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint8_t *line = pixels + static_cast<size_t>(y) * SCREEN_WIDTH;
    // PNG puts the left pixel in the high half of the byte: indices 1 and 15 pack to 0x1F. The
    // loop reads pairs, so SCREEN_WIDTH must stay even.
    for (unsigned x = 0; x < SCREEN_WIDTH; x += 2) packed[x / 2] = static_cast<uint8_t>(line[x] << 4 | line[x + 1]);
    png_write_row(png, packed);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteScreenPng(const std::string &path, const ScreenCells &cells, const PsfFont &font, std::string &error) {
  // Checked before fopen, so a font that does not fit leaves an existing file at `path` untouched.
  if (font.width != 8 || font.height != CELL_HEIGHT) {
    error = "the screen font must be 8 x 16, this one is " + std::to_string(font.width) + " x " +
            std::to_string(font.height);
    return false;
  }
  const std::vector<uint8_t> pixels = RenderScreen(cells, font);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  std::vector<uint8_t> packed(SCREEN_WIDTH / 2);
  if (!EncodePng(file.get(), pixels.data(), packed.data())) {
    error = "libpng failed writing " + path;
    return false;
  }
  // Output still buffered by stdio may only fail here, for example on a full disk.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteScreenPng(const std::string &path, const ScreenCells &cells, std::string &error) {
  const std::optional<PsfFont> font = LoadPsfFont(DEFAULT_SCREEN_FONT, error);
  if (!font) {
    error += " (scripts/setup installs console-data, which ships it)";
    return false;
  }
  return WriteScreenPng(path, cells, *font, error);
}

}  // namespace boardsim
