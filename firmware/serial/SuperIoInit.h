// SPDX-License-Identifier: BSD-2-Clause-Patent
// The super I/O programming the serial console needs: its first UART placed at
// 0x3F8 and activated, as a table of port writes replayed in order.
#pragma once

#include <cstdint>

#include "serial/SuperIoRegs.h"
#include "serial/UartRegs.h"

// One port access: with AndMask 0, OrValue is written to Port; otherwise Port is
// read and (value AND AndMask) OR OrValue written back.
struct SuperIoInitEntry {
  uint16_t Port;
  uint8_t AndMask;
  uint8_t OrValue;
};
static_assert(sizeof(SuperIoInitEntry) == 4);

// The board's sequence. The I/O base is changed only while the device is inactive,
// as Plug and Play ISA requires; the first deactivate/activate pass, with the
// interrupt type set to edge, active low in between, is the board vendor's.
inline constexpr SuperIoInitEntry SuperIoInitTable[] = {
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ENTER_KEY},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ENTER_KEY},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::LOGICAL_DEVICE_NUMBER},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::LDN_SERIAL_A},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ACTIVATE},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::ACTIVATE_OFF},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::IRQ_TYPE},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::IRQ_TYPE_EDGE_LOW},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ACTIVATE},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::ACTIVATE_ON},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::LOGICAL_DEVICE_NUMBER},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::LDN_SERIAL_A},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ACTIVATE},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::ACTIVATE_OFF},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::IO_BASE_LOW},
    {SuperIoRegs::DATA_PORT, 0, UartRegs::COM1_BASE & 0xFF},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::IO_BASE_HIGH},
    {SuperIoRegs::DATA_PORT, 0, UartRegs::COM1_BASE >> 8},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::ACTIVATE},
    {SuperIoRegs::DATA_PORT, 0, SuperIoRegs::ACTIVATE_ON},
    {SuperIoRegs::INDEX_PORT, 0, SuperIoRegs::EXIT_KEY},
};
static_assert(sizeof(SuperIoInitTable) / sizeof(SuperIoInitTable[0]) == 21);

// Replays `count` entries of `table` in order. The super I/O gives no status; a
// missing or undecoded chip simply ignores the writes.
void SuperIoApplyTable(const SuperIoInitEntry *table, uint32_t count);
