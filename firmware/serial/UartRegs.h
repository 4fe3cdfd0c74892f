// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 16550 UART of the super I/O's first serial port (National Semiconductor
// PC16550D register set), at the base the super I/O and the LPC bridge give it.
#pragma once

#include <cstdint>

namespace UartRegs {

inline constexpr uint16_t COM1_BASE = 0x3F8;
inline constexpr uint32_t CLOCK_HZ = 1843200;  // the super I/O's 1.8432 MHz UART clock
inline constexpr uint32_t CLOCKS_PER_BIT = 16;
inline constexpr uint32_t TX_FIFO_DEPTH = 16;

// Offsets from the base. DLL and DLM replace RBR/THR and IER while LCR.DLAB is set;
// IIR is read where FCR is written.
inline constexpr uint16_t THR = 0;
inline constexpr uint16_t DLL = 0;
inline constexpr uint16_t IER = 1;
inline constexpr uint16_t DLM = 1;
inline constexpr uint16_t IIR = 2;
inline constexpr uint16_t FCR = 2;
inline constexpr uint16_t LCR = 3;
inline constexpr uint16_t MCR = 4;
inline constexpr uint16_t LSR = 5;

inline constexpr uint8_t LCR_DLAB = 1u << 7;
inline constexpr uint8_t LCR_LINE_SETTING_MASK = 0x3F;  // word length, stop bits, parity
inline constexpr uint8_t LCR_8N1 = 0x03;

inline constexpr uint8_t FCR_FIFO_DISABLE = 0x00;
inline constexpr uint8_t FCR_FIFO_ENABLE = 1u << 0;

inline constexpr uint8_t IIR_FIFOS_ENABLED = 0xC0;  // bits 7:6 both set

inline constexpr uint8_t IER_ALL_DISABLED = 0x00;
inline constexpr uint8_t MCR_ALL_CLEAR = 0x00;

inline constexpr uint8_t LSR_THRE = 1u << 5;  // transmit holding register (FIFO) empty
inline constexpr uint8_t LSR_TEMT = 1u << 6;  // holding register and shift register empty
// What a read returns when nothing drives the bus. No 16550 reports an error, a
// break, framing and parity errors and received data all at once.
inline constexpr uint8_t LSR_FLOATING_BUS = 0xFF;

constexpr uint16_t Port(uint16_t offset) { return static_cast<uint16_t>(COM1_BASE + offset); }

}  // namespace UartRegs
