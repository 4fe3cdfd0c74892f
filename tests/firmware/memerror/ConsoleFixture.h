// SPDX-License-Identifier: BSD-2-Clause-Patent
// A booted board for the console tests: the two display switches set as a test asks,
// the screen as the VGA adapter holds it and the bytes the UART put on the line.
#pragma once

#include <string>
#include <vector>

#include "BoardFixture.h"
#include "pei/BoardPcdDatabase.h"
#include "devices/SerialTerminal.h"
#include "devices/VgaText.h"

class ConsoleTest : public BoardTest {
 protected:
  static constexpr uint8_t OFF = 0;
  static constexpr uint8_t ON = 1;

  // Boots the module with the screen-output and serial-copy switches as given, and
  // starts the serial capture afresh, so a test sees only what its own calls send.
  void Boot(uint8_t screenOutput, uint8_t serialCopy) {
    SetPcd8(board_pcd::BOARD_TOKEN_SPACE, board_pcd::SCREEN_OUTPUT_SWITCH, screenOutput);
    SetPcd8(board_pcd::BOARD_TOKEN_SPACE, board_pcd::SERIAL_COPY_SWITCH, serialCopy);
    StartFirmware();
    sentAtBoot_ = board().uart().SentBytes().size();
  }

  sim::VgaText &vga() { return board().vga(); }

  // Bytes the UART sent since Boot() returned.
  std::string Serial() {
    const auto &sent = board().uart().SentBytes();
    return std::string(sent.begin() + static_cast<std::ptrdiff_t>(sentAtBoot_), sent.end());
  }

  // The 80 characters of a screen row.
  std::string Row(unsigned row) { return vga().Screen()[row]; }

  // What a line of text at `column` looks like on an otherwise empty 80-column row.
  static std::string Line(unsigned column, const std::string &text) {
    std::string line(80, ' ');
    line.replace(column, text.size(), text);
    return line;
  }

 private:
  size_t sentAtBoot_ = 0;
};
