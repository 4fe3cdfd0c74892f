// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fatal memory error lines: the message for the core's error code on row 17 and
// the location on row 18, both from column 2.
#include <gtest/gtest.h>

#include "firmware/memerror/ConsoleFixture.h"
#include "memerror/ConsoleOutput.h"
#include "memerror/MemoryErrorMessages.h"
#include "pei/PeiFoundation.h"

namespace {

constexpr uint8_t NOT_GIVEN = MEMORY_LOCATION_NOT_GIVEN;
const std::string BLANK_ROW(80, ' ');

class MemoryErrorMessagesTest : public ConsoleTest {};

TEST_F(MemoryErrorMessagesTest, EveryCatalogueRowAndTheCodesThatMatchNone) {
  struct Case {
    uint8_t major, minor;
    const char *message;  // null: no message line
  } cases[] = {
      {0x07, 0x24, "Old Dram Vendor Detected"},
      {0x07, 0x25, nullptr},  // this row wants its minor code exactly
      {0x07, 0xFF, nullptr},  // 0xFF is a wildcard in the catalogue, not in the call
      {0x30, 0x00, "Error Detect : Memory Correctable Error"},
      {0x30, 0xFF, "Error Detect : Memory Correctable Error"},
      {0x31, 0x42, "Error Detect : Memory Uncorrectable Error"},
      {0xE8, 0x11, "No memory DIMM detected"},
      {0xED, 0x01, "Failed at check Memory compatiility"},
      {0xEF, 0x80, "Failed at Memory initialize"},
      {0xF0, 0x03, "Failed at setting memory voltage regulator"},
      {0x0A, 0x7E, "Failed at Memory training"},
      {0xFE, 0x04, "Pmic power good fail"},
      {0xFE, 0x05, nullptr},
      {0x00, 0x00, nullptr},
      {0xFF, 0xFF, nullptr},
  };
  Boot(ON, OFF);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "major " << int(c.major) << " minor " << int(c.minor));
    vga().Clear();
    ShowMemoryError(c.major, c.minor, NOT_GIVEN, 0, 0);
    EXPECT_EQ(Row(17), c.message ? Line(2, c.message) : BLANK_ROW);
    EXPECT_EQ(Row(18), BLANK_ROW);  // no socket given: no location line
  }
}

TEST_F(MemoryErrorMessagesTest, LocationLineNamesSocketChannelOrDimm) {
  struct Case {
    uint8_t socket, channel, dimm;
    const char *location;
  } cases[] = {
      {0, NOT_GIVEN, 0, "Location : CPU0"},
      {1, NOT_GIVEN, NOT_GIVEN, "Location : CPU1"},
      {0, 0, NOT_GIVEN, "Location : CPU0 ChannelA"},
      {0, 7, NOT_GIVEN, "Location : CPU0 ChannelH"},
      {1, 0, NOT_GIVEN, "Location : CPU1 ChannelI"},  // channel letters count on across sockets
      {1, 2, NOT_GIVEN, "Location : CPU1 ChannelK"},
      {1, 7, NOT_GIVEN, "Location : CPU1 ChannelP"},
      {0, 3, 1, "Location : DIMM_P0_D1"},
      {0, 0, 0, "Location : DIMM_P0_A0"},
      {1, 2, 0, "Location : DIMM_P1_K0"},  // the socket digit for socket 1 as well
      {1, 7, 1, "Location : DIMM_P1_P1"},
      {0, 0, 2, "Location : DIMM_P0_Ax"},  // no third DIMM in a channel
      {8, 0, 1, "Location : DIMM_Px_x1"},  // no ninth socket
  };
  Boot(ON, OFF);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    vga().Clear();
    ShowMemoryError(0x00, 0x00, c.socket, c.channel, c.dimm);  // a code without a message
    EXPECT_EQ(Row(17), BLANK_ROW);
    EXPECT_EQ(Row(18), Line(2, c.location));
  }
}

// The lines are written over whatever the screen holds, and only as far as they go.
TEST_F(MemoryErrorMessagesTest, LinesOverwriteOnlyTheirOwnCells) {
  Boot(ON, OFF);
  const std::string earlier(60, '#');
  ConsoleShowText(0, 17, earlier.c_str());
  ConsoleShowText(0, 18, earlier.c_str());

  ShowMemoryError(0x0A, 0x00, NOT_GIVEN, NOT_GIVEN, NOT_GIVEN);
  EXPECT_EQ(Row(17), "##Failed at Memory training" + std::string(33, '#') + std::string(20, ' '));
  EXPECT_EQ(Row(18), earlier + std::string(20, ' '));

  ShowMemoryError(0xFE, 0x05, 0, NOT_GIVEN, NOT_GIVEN);
  EXPECT_EQ(Row(18), "##Location : CPU0" + std::string(43, '#') + std::string(20, ' '));
}

TEST_F(MemoryErrorMessagesTest, ScreenSwitchAtZeroShowsNothingWhateverTheArguments) {
  struct Case {
    uint8_t major, minor, socket, channel, dimm;
  } cases[] = {{0xE8, 0, 0, NOT_GIVEN, NOT_GIVEN},
               {0x0A, 1, 1, 2, 0},
               {0x00, 0, 0, 0, 0},
               {0xFE, 4, NOT_GIVEN, NOT_GIVEN, NOT_GIVEN}};
  Boot(OFF, ON);
  for (const Case &c : cases) ShowMemoryError(c.major, c.minor, c.socket, c.channel, c.dimm);
  for (const std::string &row : vga().Screen()) EXPECT_EQ(row, BLANK_ROW);
  EXPECT_EQ(Serial(), "");
}

// Any nonzero value lets the lines through (the corner byte wants exactly 1).
TEST_F(MemoryErrorMessagesTest, ScreenSwitchAtTwoShowsTheLines) {
  Boot(2, OFF);
  for (uint8_t screenOutput : {2, 0x80, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "switch " << int(screenOutput));
    SetPcd8(board_pcd::BOARD_TOKEN_SPACE, board_pcd::SCREEN_OUTPUT_SWITCH, screenOutput);
    vga().Clear();
    ShowMemoryError(0xE8, 0x00, 0, NOT_GIVEN, NOT_GIVEN);
    EXPECT_EQ(Row(17), Line(2, "No memory DIMM detected"));
    EXPECT_EQ(Row(18), Line(2, "Location : CPU0"));
  }
}

TEST_F(MemoryErrorMessagesTest, SerialCopyCarriesBothLinesInOrder) {
  Boot(ON, ON);
  ShowMemoryError(0xED, 0x00, 1, 2, 0);
  EXPECT_EQ(Serial(), "\x1b[18;3HFailed at check Memory compatiility\x1b[19;3HLocation : DIMM_P1_K0");
}

// The board is about to reset after this message; without the PCD PPI the switch
// cannot say "off", so the user still gets the lines on the screen.
TEST_F(MemoryErrorMessagesTest, WithoutThePcdPpiTheLinesStillReachTheScreen) {
  Boot(ON, ON);
  pei::PeiMakePpiAbsent(&pei(), &PI_PCD_PPI_GUID);
  ShowMemoryError(0xE8, 0x00, 1, 2, NOT_GIVEN);
  EXPECT_EQ(Row(17), Line(2, "No memory DIMM detected"));
  EXPECT_EQ(Row(18), Line(2, "Location : CPU1 ChannelK"));
  EXPECT_EQ(Serial(), "");
}

}  // namespace
