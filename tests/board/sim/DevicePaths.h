// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board states the device tests start from, set through the device backdoors so
// that no module code is involved.
#pragma once

#include "scenario/Board.h"

namespace devicetest {

// LPC bridge decode bits the tests open.
inline constexpr uint16_t IOE_COMA = 1u << 0;
inline constexpr uint16_t IOE_SUPERIO = 1u << 12;

// Both sides of the LPC decode (bridge register and DMI mirror) set to `ioe`, with
// every range code 0 (COM A at 0x3F8).
inline void SetLpcEnables(sim::Board &board, uint16_t ioe) {
  board.lpc().SetPciRegister(sim::LpcBridge::IOE, 2, ioe);
  board.lpc().SetPrivateRegister(sim::LpcBridge::MIRROR_IOE, ioe);
}

inline void SetSerialDevice(sim::Board &board, bool active, uint16_t base) {
  auto &sio = board.superIo();
  sio.SetRegister(sim::SuperIo::SERIAL_A, sim::SuperIo::ACTIVATE, active ? 1 : 0);
  sio.SetRegister(sim::SuperIo::SERIAL_A, sim::SuperIo::BASE_HIGH, base >> 8);
  sio.SetRegister(sim::SuperIo::SERIAL_A, sim::SuperIo::BASE_LOW, base & 0xFF);
}

// The whole path to the UART open, as a working constructor leaves it.
inline void OpenSerialPath(sim::Board &board) {
  SetLpcEnables(board, IOE_COMA | IOE_SUPERIO);
  SetSerialDevice(board, true, sim::Uart16550::BASE);
}

}  // namespace devicetest
