// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCH's LPC bridge (PCI bus 0, device 31, function 0): its legacy I/O decode
// registers, and their mirrors in the DMI port of the PCH private register window,
// which must hold the same values for cycles to be routed down to the LPC bus.
#pragma once

#include <cstdint>

#include "serial/PciConfig.h"

namespace LpcRegs {

inline constexpr uint32_t BUS = 0;
inline constexpr uint32_t DEVICE = 31;
inline constexpr uint32_t FUNCTION = 0;
constexpr uint32_t PciRegister(uint32_t offset) { return PciConfigAddress(BUS, DEVICE, FUNCTION, offset); }

// ---- configuration registers ---------------------------------------------------
inline constexpr uint32_t IOD = 0x80;  // I/O decode ranges, 16 bits
inline constexpr uint32_t IOE = 0x82;  // I/O enables, instance 0, 16 bits
// LGIR1..4, LPC generic I/O ranges of instance 0, 32 bits each.
inline constexpr uint32_t LGIR1 = 0x84;
inline constexpr uint32_t LGIR_STRIDE = 4;
inline constexpr uint32_t LGIR_COUNT = 4;
// Instance 1 has one register for its enables (16-bit access) and its generic range
// (32-bit access).
inline constexpr uint32_t INSTANCE1 = 0xA4;

// IOD fields. Range codes are written unchanged; see LpcDecode.cpp for the codes.
inline constexpr uint16_t IOD_COMA_SHIFT = 0;  // bits 2:0
inline constexpr uint16_t IOD_COMA_MASK = 0x7u << IOD_COMA_SHIFT;
inline constexpr uint16_t IOD_COMB_SHIFT = 4;  // bits 6:4
inline constexpr uint16_t IOD_COMB_MASK = 0x7u << IOD_COMB_SHIFT;
inline constexpr uint16_t IOD_LPT_SHIFT = 8;  // bits 9:8
inline constexpr uint16_t IOD_LPT_MASK = 0x3u << IOD_LPT_SHIFT;
inline constexpr uint16_t IOD_FDD_SHIFT = 12;  // bit 12
inline constexpr uint16_t IOD_FDD_MASK = 0x1u << IOD_FDD_SHIFT;

// IOE bits.
inline constexpr uint16_t IOE_CAE = 1u << 0;   // COM A
inline constexpr uint16_t IOE_CBE = 1u << 1;   // COM B
inline constexpr uint16_t IOE_PPE = 1u << 2;   // parallel port
inline constexpr uint16_t IOE_FDE = 1u << 3;   // floppy
inline constexpr uint16_t IOE_LGE = 1u << 8;   // game port 0x200..0x207
inline constexpr uint16_t IOE_HGE = 1u << 9;   // game port 0x208..0x20F
inline constexpr uint16_t IOE_KE = 1u << 10;   // 0x60/0x64, shared by device types 2 to 5
inline constexpr uint16_t IOE_MC1 = 1u << 11;  // 0x62/0x66
inline constexpr uint16_t IOE_SE = 1u << 12;   // super I/O at 0x2E/0x2F
inline constexpr uint16_t IOE_ME2 = 1u << 13;  // super I/O at 0x4E/0x4F

// LGIR fields.
inline constexpr uint32_t LGIR_LDE = 1u << 0;         // range enabled
inline constexpr uint32_t LGIR_ADDRESS_MASK = ~0x3u;  // bits 31:2 compared for reuse
inline constexpr uint32_t LGIR_MASK_FIELD = 0xFCu;    // mask bits 7:2 ...
inline constexpr uint32_t LGIR_MASK_SHIFT = 16;       // ... land in bits 23:18
inline constexpr uint32_t LGIR_MIN_BLOCK = 4;

// ---- PCH private register window ---------------------------------------------
inline constexpr uint32_t PCR_BASE = 0xFD000000;
inline constexpr uint32_t PCR_PORT_SHIFT = 16;
inline constexpr uint32_t PID_DMI = 0x88;
constexpr uint32_t PcrAddress(uint32_t port, uint32_t offset) { return PCR_BASE + (port << PCR_PORT_SHIFT) + offset; }

inline constexpr uint32_t PCR_DMI_LPCIOD = PcrAddress(PID_DMI, 0x2770);
inline constexpr uint32_t PCR_DMI_LPCIOE = PcrAddress(PID_DMI, 0x2774);
inline constexpr uint32_t PCR_DMI_LPCLGIR1 = PcrAddress(PID_DMI, 0x2730);
inline constexpr uint32_t PCR_DMI_INSTANCE1 = PcrAddress(PID_DMI, 0x27BC);
// Set by the chipset's initialisation when firmware must leave LPC decoding alone.
inline constexpr uint32_t PCR_DMI_DECODE_VETO = PcrAddress(PID_DMI, 0x20D8);
inline constexpr uint32_t DECODE_VETO = 1u << 23;

}  // namespace LpcRegs
