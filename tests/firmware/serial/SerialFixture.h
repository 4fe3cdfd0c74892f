// SPDX-License-Identifier: BSD-2-Clause-Patent
// A simulated board with its machine current, for calling the serial console's
// functions directly; no PEI foundation is needed for them.
#pragma once

#include <string>
#include <vector>

#include "BoardFixture.h"
#include "serial/SerialPort.h"

class SerialBoardTest : public BoardTest {
 protected:
  // The image's one writable byte starts set, as after a fresh load.
  void SetUp() override { SerialUsable = 1; }

  sim::Uart16550 &uart() { return board().uart(); }

  size_t Count(sim::AccessKind kind, uint32_t address) { return machine().TraceOf(kind, address).size(); }
  uint32_t Write(const std::string &text) {
    return SerialPortWrite(reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()));
  }
  static std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }
};
