// SPDX-License-Identifier: BSD-2-Clause-Patent
// The management engine's condition as its host-interface PCI device shows it:
// function 0 (the first ME interface) and function 1 (the second) of the device
// MeLocationPpi names (bus 0, device 22 by default). Every read locates the device
// again and goes through the platform's PciAccessTable; a device that is absent or
// hidden reads all ones, and then the copies saved in MeStatusHob stand in where the
// caller allows it.
#pragma once

#include "Efi.h"

inline constexpr uint16_t ME_VENDOR_ID_INTEL = 0x8086;
inline constexpr uint32_t ME_REGISTER_UNREADABLE = 0xFFFFFFFF;

// Status register 1 fields.
namespace MeStatus1 {
inline constexpr uint32_t STATE_MASK = 0xF;                // bits 3:0
inline constexpr uint32_t STATE_OPERATIONAL_WAIT_MAX = 1;  // 0 and 1 keep the readiness wait going
inline constexpr uint32_t STATE_TWO = 2;
inline constexpr uint32_t STATE_ABSENT = 4;
inline constexpr uint32_t STATE_FORCES_MODE_F = 0xF;
inline constexpr uint32_t ERROR_SHIFT = 12;  // bits 15:12
inline constexpr uint32_t ERROR_MASK = 0xFu << ERROR_SHIFT;
inline constexpr uint32_t MODE_SHIFT = 16;  // bits 19:16
inline constexpr uint32_t MODE_MASK = 0xF;
constexpr uint32_t State(uint32_t v) { return v & STATE_MASK; }
}  // namespace MeStatus1

// The second interface's status register 1: bit 31 ready, bit 0 the flag's live
// source (the flag is set when bit 0 is 0).
inline constexpr uint32_t ME_SECOND_READY = 1u << 31;
inline constexpr uint32_t ME_SECOND_FLAG_CLEAR = 1u << 0;

// Where the ME's device is: MeLocationPpi's answer, or segment 0, bus 0, device 22.
uint32_t MeGetSegment();
uint32_t MeGetBus();
uint32_t MeGetDevice();

// The 64-bit address of `reg` of `function` of the ME device: segment in bits 63:32
// (0 unless nonzero), bus 27:20, device 19:15, function 14:12, register 11:0.
uint64_t MeRegisterAddress(uint32_t function, uint32_t reg);

uint16_t MeReadVendorId();       // function 0, 0x00
uint32_t MeReadStatus1();        // function 0, 0x40
uint32_t MeReadSecondStatus1();  // function 1, 0x40
uint32_t MeReadStatus3();        // function 0, 0x60

// The saved copy of status register `reg` (0x40, 0x48, 0x60, 0x64, 0x68 or 0x6C)
// from MeStatusHob; 0 without the HOB, for another register, or when nothing was
// saved.
uint32_t MeStatusFromHob(uint32_t reg);

// Bits 6:4 of status register 3, from the saved copy when the register is
// unreadable. EFI_SUCCESS; EFI_INVALID_PARAMETER for a null field; EFI_DEVICE_ERROR
// when neither gives a value (field not written).
EFI_STATUS MeGetStatus3Field(uint8_t *field);
BOOLEAN MeStatus3FieldIsZero();

// The ME's operating mode from status register 1: 0x0F when the state field is 0xF,
// else the mode field mapped to 0, 2, 3, 4, 6 or 7. EFI_SUCCESS; EFI_INVALID_PARAMETER
// for a null mode; EFI_DEVICE_ERROR for a vendor ID other than 0x8086 or an
// unreadable register (mode not written).
EFI_STATUS MeGetOperatingMode(uint32_t *mode);

// TRUE when status register 1 is unreadable or its state field is 2.
BOOLEAN MeStatus1StateIsTwo();
