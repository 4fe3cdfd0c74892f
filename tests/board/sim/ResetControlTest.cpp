// SPDX-License-Identifier: BSD-2-Clause-Patent
// The reset control register at 0xCF9 and the POST code port.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

// A reset leaves PortWrite as a BootEnded exception; this turns it into a value to compare. None
// means that the write returned and the firmware would run on.
sim::BootEnd EndOfWrite(sim::Board &board, uint8_t value) {
  try {
    board.machine().PortWrite(sim::ResetControl::PORT, 1, value);
  } catch (const sim::BootEnded &e) {
    return e.reason;
  }
  return sim::BootEnd::None;
}

TEST(ResetControl, BitTwoResetsAndBitThreeMakesItCold) {
  struct Case {
    uint8_t value;
    sim::BootEnd end;
  };
  // 0x02 and 0x08 lack bit 2 and so reset nothing; 0x0C against 0x04 shows bit 3 alone turning
  // warm into cold.
  const Case cases[] = {
      {0x0E, sim::BootEnd::ColdReset}, {0x06, sim::BootEnd::WarmReset}, {0x04, sim::BootEnd::WarmReset},
      {0x0C, sim::BootEnd::ColdReset}, {0x02, sim::BootEnd::None},      {0x08, sim::BootEnd::None},
      {0x00, sim::BootEnd::None},
  };
  for (const auto &c : cases) {
    sim::Board board;
    EXPECT_EQ(EndOfWrite(board, c.value), c.end) << std::hex << int(c.value);
    // The register keeps the value even when the write ended in an exception.
    EXPECT_EQ(board.resetControl().Value(), c.value);
  }
}

TEST(ResetControl, AHeldResetLineLetsTheFirmwareRunOn) {
  sim::BoardConfig config;
  config.resetFaults.ignoreResets = true;
  sim::Board board(config);
  EXPECT_EQ(EndOfWrite(board, 0x0E), sim::BootEnd::None);
  // Only the reset is suppressed; the register still takes the write.
  EXPECT_EQ(board.machine().PortRead(sim::ResetControl::PORT, 1), 0x0Eu);
}

TEST(PostCode, RecordsEveryCodeAcrossResets) {
  sim::Board board;
  for (uint8_t code : {0x10, 0xEC, 0xEC}) board.machine().PortWrite(sim::PostCode::PORT, 1, code);
  board.Reset(sim::BootEnd::ColdReset);
  board.machine().PortWrite(sim::PostCode::PORT, 1, 0x01);
  // The codes from before the reset come first, and the repeated 0xEC is kept twice.
  EXPECT_EQ(board.postCodes().Codes(), std::vector<uint8_t>({0x10, 0xEC, 0xEC, 0x01}));
  EXPECT_EQ(board.machine().PortRead(sim::PostCode::PORT, 1), 0x01u);
}

}  // namespace
