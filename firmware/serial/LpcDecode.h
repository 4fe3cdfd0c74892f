// SPDX-License-Identifier: BSD-2-Clause-Patent
// Opening legacy I/O decode on the PCH's LPC bridge, so that cycles to a device on
// the LPC bus (the super I/O and its serial port) reach it. Every change is written
// to the bridge's PCI register and to its DMI mirror.
#pragma once

#include <cstdint>

#include "Efi.h"
#include "serial/SuperIoRegs.h"
#include "serial/UartRegs.h"

// Device types, bits 7:0 of a request's Device field.
inline constexpr uint32_t LPC_DEVICE_TYPE_MASK = 0xFF;
inline constexpr uint8_t LPC_DEVICE_NONE = 0;
inline constexpr uint8_t LPC_DEVICE_FLOPPY = 1;
inline constexpr uint8_t LPC_DEVICE_KEYBOARD_FIRST = 2;  // types 2..5 share one enable
inline constexpr uint8_t LPC_DEVICE_KEYBOARD_LAST = 5;
inline constexpr uint8_t LPC_DEVICE_SERIAL = 6;
inline constexpr uint8_t LPC_DEVICE_PARALLEL = 7;
inline constexpr uint8_t LPC_DEVICE_GAME = 8;
// A fixed configuration-port pair (0x2E, 0x4E, 0x62) or, for any other base, a
// generic range.
inline constexpr uint8_t LPC_DEVICE_OTHER = 0xFF;
// Bits 11:8 of Device (and of a generic range's lengthAndInstance): the bridge
// instance, 0 or 1.
inline constexpr uint32_t LPC_INSTANCE_MASK = 0xF00;
inline constexpr uint32_t LPC_INSTANCE_SHIFT = 8;
// Bits 7:0 of lengthAndInstance: the range length in bytes.
inline constexpr uint32_t LPC_GENERIC_LENGTH_MASK = 0xFF;

// One decode the serial console needs. Unit selects COM B instead of COM A for a
// serial device when nonzero, and is the range length for a generic range.
struct LpcDecodeRequest {
  uint16_t Base;
  uint8_t Unit;
  uint8_t Reserved;
  uint32_t Device;
};
static_assert(sizeof(LpcDecodeRequest) == 8);

// What the serial console opens, in this order: the super I/O's configuration ports,
// then its first UART as COM A.
inline constexpr LpcDecodeRequest SUPERIO_CONFIG_DECODE = {SuperIoRegs::INDEX_PORT, SuperIoRegs::CONFIG_PORT_COUNT, 0,
                                                           LPC_DEVICE_OTHER};
inline constexpr LpcDecodeRequest COM_A_DECODE = {UartRegs::COM1_BASE, 0, 0, LPC_DEVICE_SERIAL};
inline constexpr LpcDecodeRequest LpcDecodeRequests[] = {SUPERIO_CONFIG_DECODE, COM_A_DECODE};

// Enables (base nonzero) or disables (base 0) the fixed decode of one legacy device
// on bridge instance (device bits 11:8) 0 or 1; for LPC_DEVICE_OTHER with a base
// that has no fixed decode, asks LpcGenericRangeSet for a range of `unit` bytes and
// ignores its result. The decode register and the chosen enables register are
// rewritten, with their mirrors, even when the request changes nothing in them.
// Returns EFI_SUCCESS, or EFI_UNSUPPORTED without writing anything when the chipset
// vetoes decode changes, the device type is unknown or the base has no range code
// that fits its field (COM A and COM B decode eight bases each);
// EFI_UNSUPPORTED after rewriting the decode register for an instance other than 0/1.
EFI_STATUS LpcIoDecodeSet(uint16_t base, uint8_t unit, uint32_t device);

// Programs a generic I/O range of at least (lengthAndInstance bits 7:0) bytes, 4 to
// 256 rounded up to a power of two, at `base` aligned down to that size, on bridge
// instance (bits 11:8) 0 (four ranges) or 1 (one range). Takes the first range that
// is free or already holds this base with a 4-byte block.
// Returns EFI_SUCCESS; EFI_INVALID_PARAMETER for length 0; EFI_UNSUPPORTED for
// another instance; EFI_OUT_OF_RESOURCES when no range is free. Nothing is written
// unless it succeeds.
EFI_STATUS LpcGenericRangeSet(uint16_t base, uint16_t lengthAndInstance);
