// A simulated board with its machine current, for calling the serial console's
// functions directly; no PEI foundation is needed for them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/Board.h"
#include "serial/SerialPort.h"

class SerialBoardTest : public ::testing::Test {
 protected:
  // Change before the first board() call, which also makes the board's machine the
  // one firmware calls reach: call it before calling firmware.
  sim::BoardConfig config;

  void SetUp() override { SerialUsable = 1; }

  sim::Board &board() {
    if (!board_) {
      board_ = std::make_unique<sim::Board>(config);
      scoped_ = std::make_unique<sim::ScopedMachine>(board_->machine());
    }
    return *board_;
  }
  sim::Machine &machine() { return board().machine(); }
  sim::Uart16550 &uart() { return board().uart(); }

  size_t Count(sim::AccessKind kind, uint32_t address) { return machine().TraceOf(kind, address).size(); }
  uint32_t Write(const std::string &text) {
    return SerialPortWrite(reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()));
  }
  static std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

 private:
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<sim::ScopedMachine> scoped_;
};
