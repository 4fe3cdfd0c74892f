// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's super I/O configuration interface: an index/data port pair at
// 0x2E/0x2F with the Plug and Play ISA register layout, unlocked by a two-byte key.
#pragma once

#include <cstdint>

namespace SuperIoRegs {

inline constexpr uint16_t INDEX_PORT = 0x2E;
inline constexpr uint16_t DATA_PORT = 0x2F;
inline constexpr uint8_t CONFIG_PORT_COUNT = 2;

// Written to the index port: twice to enter configuration mode, once to leave it.
inline constexpr uint8_t ENTER_KEY = 0xA5;
inline constexpr uint8_t EXIT_KEY = 0xAA;

// Registers.
inline constexpr uint8_t LOGICAL_DEVICE_NUMBER = 0x07;
inline constexpr uint8_t ACTIVATE = 0x30;
inline constexpr uint8_t IO_BASE_HIGH = 0x60;
inline constexpr uint8_t IO_BASE_LOW = 0x61;
inline constexpr uint8_t IRQ_TYPE = 0x71;           // interrupt request type select 0
inline constexpr uint8_t IRQ_TYPE_EDGE_LOW = 0x00;  // bit 1 level (1) / edge, bit 0 high (1) / low

inline constexpr uint8_t ACTIVATE_OFF = 0x00;
inline constexpr uint8_t ACTIVATE_ON = 0x01;

// Logical devices.
inline constexpr uint8_t LDN_SERIAL_A = 0x02;

}  // namespace SuperIoRegs
