// SPDX-License-Identifier: BSD-2-Clause-Patent
// The VGA text buffer model: what the adapter stores for each bus access, and the
// backdoor views (cells, screen, rendering) that the other tests read.
#include <gtest/gtest.h>

#include "Machine.h"
#include "devices/VgaText.h"

namespace {

constexpr uint32_t CELL = 2;

class VgaTextTest : public ::testing::Test {
 protected:
  static uint32_t At(unsigned column, unsigned row) { return sim::VgaText::BASE + (row * 80 + column) * CELL; }
  sim::Machine machine;
  sim::VgaText vga{machine};
};

TEST_F(VgaTextTest, CellsAreLittleEndianForEveryAccessWidth) {
  machine.MmioWrite(At(5, 3), 2, 0x1E41);  // 'A' yellow on blue
  EXPECT_EQ(vga.Cell(5, 3), 0x1E41);
  EXPECT_EQ(vga.Character(5, 3), 'A');
  EXPECT_EQ(vga.Attribute(5, 3), 0x1E);

  // A byte write to the attribute byte leaves the character alone.
  machine.MmioWrite(At(5, 3) + 1, 1, 0x0F);
  EXPECT_EQ(vga.Cell(5, 3), 0x0F41);

  // One 32-bit access covers two neighbouring cells, the lower address first.
  machine.MmioWrite(At(79, 0), 4, 0x07430F42);
  EXPECT_EQ(vga.Cell(79, 0), 0x0F42);
  EXPECT_EQ(vga.Cell(0, 1), 0x0743);

  EXPECT_EQ(machine.MmioRead(At(79, 0), 4), 0x07430F42u);
  EXPECT_EQ(machine.MmioRead(At(0, 1), 2), 0x0743u);
  EXPECT_EQ(machine.MmioRead(At(0, 1) + 1, 1), 0x07u);
  EXPECT_EQ(machine.MmioRead(At(40, 12), 2), 0u);  // power-on contents
}

TEST_F(VgaTextTest, WritesPastTheVisiblePageStayInTheWindowButOffTheScreen) {
  machine.MmioWrite(At(79, 24), 2, 0x0F5A);
  EXPECT_FALSE(vga.WrittenBeyondScreen());

  machine.MmioWrite(At(0, 25), 2, 0x0F58);
  EXPECT_TRUE(vga.WrittenBeyondScreen());
  EXPECT_EQ(vga.Cell(0, 25), 0x0F58);
  for (const auto &line : vga.Screen()) EXPECT_EQ(line.find('X'), std::string::npos);

  // The last word of the window is memory; the byte after it belongs to no device.
  machine.MmioWrite(0xBFFFE, 2, 0x0F59);
  EXPECT_EQ(machine.MmioRead(0xBFFFE, 2), 0x0F59u);
  machine.MmioWrite(0xC0000, 2, 0x0F59);
  ASSERT_FALSE(machine.Trace().empty());
  EXPECT_FALSE(machine.Trace().back().claimed);
  EXPECT_EQ(vga.Cell(0, 205), 0);  // past the window
}

TEST_F(VgaTextTest, ScreenShowsPrintableCharactersAndSpacesForEverythingElse) {
  machine.MmioWrite(At(0, 0), 2, 0x0F48);  // 'H'
  machine.MmioWrite(At(1, 0), 2, 0x0F00);  // NUL with an attribute
  machine.MmioWrite(At(2, 0), 2, 0x0F07);  // BEL
  machine.MmioWrite(At(3, 0), 2, 0x0FB0);  // code page 437 shade block
  machine.MmioWrite(At(4, 0), 2, 0x0F7E);  // '~', the last printable one
  machine.MmioWrite(At(79, 24), 2, 0x0F21);

  auto screen = vga.Screen();
  ASSERT_EQ(screen.size(), 25u);
  for (const auto &line : screen) EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(screen[0].substr(0, 6), "H   ~ ");
  EXPECT_EQ(screen[24].back(), '!');
  EXPECT_EQ(screen[12], std::string(80, ' '));
}

TEST_F(VgaTextTest, RenderMarksOnlyCellsWhoseAttributeIsNotBrightWhite) {
  const char *text = "Hi there";
  for (unsigned i = 0; text[i]; ++i) machine.MmioWrite(At(2 + i, 1), 2, 0x0F00u | static_cast<uint8_t>(text[i]));
  machine.MmioWrite(At(2, 1), 1 /*attribute byte untouched*/, 'h');
  machine.MmioWrite(At(5, 1) + 1, 1, 0x1E);
  machine.MmioWrite(At(6, 1) + 1, 1, 0x1E);
  machine.MmioWrite(At(7, 1) + 1, 1, 0x1E);
  machine.MmioWrite(At(9, 1) + 1, 1, 0x70);
  machine.MmioWrite(At(79, 1), 2, 0x0720);  // a blank in the BIOS's grey

  std::string render = vga.Render();
  std::string blank(80, ' ');
  std::string row1 = "  hi there" + std::string(70, ' ');
  std::string marks = "     ^^^ ^" + std::string(69, ' ') + "^";
  std::string expected = "00|" + blank + "|\n" + "01|" + row1 + "|\n" + "  |" + marks + "| 5-7:1E 9:70 79:07\n";
  for (int row = 2; row < 25; ++row) expected += (row < 10 ? "0" : "") + std::to_string(row) + "|" + blank + "|\n";
  EXPECT_EQ(render, expected);
}

TEST_F(VgaTextTest, ClearReturnsTheWholeWindowToPowerOnState) {
  machine.MmioWrite(At(10, 10), 2, 0x0F41);
  machine.MmioWrite(At(0, 30), 2, 0x0F41);
  vga.Clear();
  EXPECT_EQ(vga.Cell(10, 10), 0);
  EXPECT_EQ(vga.Cell(0, 30), 0);
  EXPECT_FALSE(vga.WrittenBeyondScreen());
  EXPECT_EQ(vga.Screen()[10], std::string(80, ' '));
}

}  // namespace
