// SPDX-License-Identifier: BSD-2-Clause-Patent
// Registers flash write protection programs: the processor's MSRs and the SPI flash
// controller's descriptor window.
#pragma once

#include <cstdint>

#include "PciAccess.h"

// ---- MSRs -------------------------------------------------------------------------
inline constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
inline constexpr uint32_t MSR_PLATFORM_INFO_FLASH_PROTECT_HIGH = 1u << 3;  // bit 35: feature present

// Control: bit 0 lock (until the next cold reset), bit 1 enable, bit 2 option.
inline constexpr uint32_t MSR_FLASH_PROTECT_CONTROL = 0x110;
inline constexpr uint32_t FLASH_PROTECT_CONTROL_LOCK = 1u << 0;
inline constexpr uint32_t FLASH_PROTECT_CONTROL_ENABLE = 1u << 1;
inline constexpr uint32_t FLASH_PROTECT_CONTROL_OPTION = 1u << 2;

// The table's SHA-256 digest, 64 bits each, first digest byte in bits 7:0 of 0x111.
inline constexpr uint32_t MSR_FLASH_PROTECT_DIGEST_0 = 0x111;
inline constexpr uint32_t FLASH_PROTECT_DIGEST_MSRS = 4;

// Set on resume from S3: bit 0 set, bits 7:1 cleared, the rest kept.
inline constexpr uint32_t MSR_FLASH_PROTECT_RESUME = 0x11F;
inline constexpr uint32_t FLASH_PROTECT_RESUME_KEEP = 0xFFFFFF01u;
inline constexpr uint32_t FLASH_PROTECT_RESUME_SET = 1u << 0;

// ---- SPI flash controller (bus 0, device 31, function 5) ------------------------
inline constexpr uint32_t SPI_CONFIG_ADDRESS = PciAccessAddress(0, 31, 5, 0);
inline constexpr uint32_t SPI_BAR0 = 0x10;
inline constexpr uint32_t SPI_BAR0_BASE_MASK = 0xFFFFF000u;  // 4 KiB of registers

// FDOC: flash descriptor observability control; FDOD returns the selected dword.
inline constexpr uint32_t SPI_FDOC = 0xB4;
inline constexpr uint32_t SPI_FDOD = 0xB8;
inline constexpr uint32_t FDOC_FDSS_SHIFT = 12;  // bits 14:12 section
inline constexpr uint32_t FDOC_FDSI_SHIFT = 2;   // bits 11:2 dword index
// What each selection keeps of FDOC's other bits before it sets its own: bits 2:0
// and 31:15 for dword 1 of section 0; bits 1:0, 12 and 31:15 for dword 0 of
// section 1.
inline constexpr uint32_t FDOC_KEEP_FOR_MAP = 0xFFFF8007u;
inline constexpr uint32_t FDOC_KEEP_FOR_COMPONENT = 0xFFFF9003u;
inline constexpr uint32_t FDOC_SELECT_MAP_DWORD_1 = 0u << FDOC_FDSS_SHIFT | 1u << FDOC_FDSI_SHIFT;
inline constexpr uint32_t FDOC_SELECT_COMPONENT_DWORD_0 = 1u << FDOC_FDSS_SHIFT | 0u << FDOC_FDSI_SHIFT;

// FLMAP0 (section 0, dword 1): number of components minus one in bits 9:8.
inline constexpr uint32_t FLMAP0_NC_SHIFT = 8;
inline constexpr uint32_t FLMAP0_NC_MASK = 0x3;
// FLCOMP (section 1, dword 0): density codes of part 1 in bits 3:0, part 2 in 7:4.
inline constexpr uint32_t FLCOMP_DENSITY_MASK = 0xF;
inline constexpr uint32_t FLCOMP_DENSITY2_SHIFT = 4;
inline constexpr uint32_t FLASH_DENSITY_UNIT = 0x80000;  // 512 KiB << code
