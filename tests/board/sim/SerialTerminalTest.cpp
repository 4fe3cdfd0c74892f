// SPDX-License-Identifier: BSD-2-Clause-Patent
// The terminal on the serial line (libvterm): the ANSI subset a firmware console uses,
// and what a real terminal does with everything else.
#include <gtest/gtest.h>

#include <string>

#include "devices/SerialTerminal.h"

namespace {

void Feed(sim::SerialTerminal &terminal, const std::string &bytes) {
  terminal.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

const std::string ESC = "\x1b";

TEST(SerialTerminalTest, CursorPositionIsOneBasedWithDefaultsAndClamping) {
  struct Case {
    const char *sequence;
    unsigned row, column;  // 0-based, where the next character lands
  } cases[] = {
      {"[18;3H", 17, 2}, {"[1;1H", 0, 0},     {"[H", 0, 0},        {"[;5H", 0, 4},       {"[7H", 6, 0},
      {"[0;0H", 0, 0},   {"[25;80H", 24, 79}, {"[30;99H", 24, 79}, {"[99999;2H", 24, 1}, {"[4;6f", 3, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sequence);
    sim::SerialTerminal terminal;
    Feed(terminal, "\x1b[12;40H" + ESC + c.sequence + "*");
    auto screen = terminal.Screen();
    EXPECT_EQ(screen[c.row][c.column], '*');
    EXPECT_EQ(screen[11][39], ' ');  // the first position drew nothing
  }
}

TEST(SerialTerminalTest, AutowrapIsDeferredUntilTheNextCharacter) {
  sim::SerialTerminal terminal;
  Feed(terminal, ESC + "[3;76H" + "ABCDEFG");
  auto screen = terminal.Screen();
  EXPECT_EQ(screen[2].substr(75), "ABCDE");
  EXPECT_EQ(screen[3].substr(0, 3), "FG ");

  // Filling column 80 leaves the cursor there; a cursor move cancels the wrap, so
  // the bottom-right corner can be written without scrolling.
  terminal.Reset();
  Feed(terminal, ESC + "[1;1HTop" + ESC + "[25;79H5A");
  EXPECT_EQ(terminal.CursorRow(), 24u);
  EXPECT_EQ(terminal.CursorColumn(), 79u);
  Feed(terminal, ESC + "[2;1H");
  screen = terminal.Screen();
  EXPECT_EQ(screen[0].substr(0, 3), "Top");
  EXPECT_EQ(screen[24].substr(78), "5A");
}

TEST(SerialTerminalTest, TextRunningOffTheBottomScrollsTheScreenUp) {
  sim::SerialTerminal terminal;
  Feed(terminal, ESC + "[1;1HLost" + ESC + "[2;1HKept" + ESC + "[25;1H" + std::string(80, 'x') + "yz");
  auto screen = terminal.Screen();
  EXPECT_EQ(screen[0].substr(0, 4), "Kept");
  EXPECT_EQ(screen[23], std::string(80, 'x'));
  EXPECT_EQ(screen[24].substr(0, 3), "yz ");

  Feed(terminal, "\n");  // a line feed on the bottom row scrolls too
  EXPECT_EQ(terminal.Screen()[22], std::string(80, 'x'));
}

TEST(SerialTerminalTest, FormatEffectorsMoveTheCursor) {
  sim::SerialTerminal terminal;
  Feed(terminal, "abc\rX\nY\bZ\tT");
  auto screen = terminal.Screen();
  EXPECT_EQ(screen[0].substr(0, 4), "Xbc ");
  // LF keeps the column (no implied CR), BS steps back one, HT goes to column 9.
  EXPECT_EQ(screen[1].substr(0, 10), " Z      T ");
}

TEST(SerialTerminalTest, ModeColourAndCharsetSequencesChangeNoCharacterOnScreen) {
  sim::SerialTerminal terminal;
  std::string noise = ESC + "[1;31m" + ESC + "[?25l" + ESC + "(B" + ESC + "7" + "\x07\x7f" + ESC + "[5;5" + "\x18" +
                      ESC + "[3" + "\x1a";
  Feed(terminal, "ok" + noise + "!");
  EXPECT_EQ(terminal.Screen()[0].substr(0, 4), "ok! ");
  EXPECT_EQ(terminal.CursorColumn(), 3u);

  // A sequence may arrive split over several Feed calls, as UART bursts split it.
  Feed(terminal, ESC + "[1");
  Feed(terminal, "0;2");
  Feed(terminal, "0H@");
  EXPECT_EQ(terminal.Screen()[9][19], '@');
}

// Where a real terminal does more than a console needs: it erases on request, and a
// UTF-8 terminal draws a replacement character for every byte that is not UTF-8.
TEST(SerialTerminalTest, EraseAndStrayBytesActAsOnARealTerminal) {
  sim::SerialTerminal terminal;
  Feed(terminal, "Lost" + ESC + "[3;1HAlso lost" + ESC + "[2J" + ESC + "[1;1Hok");
  EXPECT_EQ(terminal.Screen()[0].substr(0, 5), "ok   ");
  EXPECT_EQ(terminal.Screen()[2], std::string(80, ' '));

  struct Case {
    const char *bytes;
    const char *shown;
  } cases[] = {
      {"\x80", "ok?!"},               // a lone continuation byte
      {"\x9b", "ok?!"},               // 8-bit CSI: not a control on a UTF-8 line
      {"\xff", "ok?!"},               // never valid in UTF-8
      {"\x80\x9b\xff", "ok\?\?\?!"},  // one replacement each
      {"\xc3\xa9", "ok?!"},           // a valid two-byte character takes one cell
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    terminal.Reset();
    Feed(terminal, std::string("ok") + c.bytes + "!");
    const std::string shown = c.shown;
    EXPECT_EQ(terminal.Screen()[0].substr(0, shown.size() + 1), shown + " ");
    EXPECT_EQ(terminal.CursorColumn(), shown.size());
  }
}

TEST(SerialTerminalTest, ResetBlanksTheScreenAndAbandonsASequence) {
  sim::SerialTerminal terminal;
  Feed(terminal, ESC + "[10;10Hxyz" + ESC + "[4");
  terminal.Reset();
  Feed(terminal, "H");
  auto screen = terminal.Screen();
  EXPECT_EQ(screen[0].substr(0, 2), "H ");
  EXPECT_EQ(screen[9], std::string(80, ' '));
}

}  // namespace
