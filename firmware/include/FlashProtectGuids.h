// SPDX-License-Identifier: BSD-2-Clause-Patent
// Names that flash write protection shares with the rest of the firmware: the PPI
// it publishes, the HOBs it reads and leaves, the setup variable and PCD it obeys.
#pragma once

#include "Guid.h"
#include "SetupCache.h"

// The FlashProtectConfig record, published as a PPI whose interface is the record.
inline constexpr EFI_GUID FLASH_PROTECT_CONFIG_PPI_GUID = Guid("bf5b3f83-51a6-46ff-a7c5-29628d3da32c");
// The hand-over HOB for later boot phases: the platform data table, its header and
// the flash size.
inline constexpr EFI_GUID FLASH_PROTECT_HOB_GUID = Guid("66f0c42d-0d0e-4c23-93c0-2d5295dc5e21");
// Produced by another platform module; without it flash protection is not set up.
// It receives the protected region's size in MiB (u32 at data offset 0xA4).
inline constexpr EFI_GUID FLASH_PROTECT_REQUIRED_HOB_GUID = Guid("1e2acc41-e26a-483d-afc7-a056c34e087b");
inline constexpr uint32_t FLASH_PROTECT_REQUIRED_HOB_REGION_SIZE = 0xA4;

// The `OrvexSetup` variable (ORVEX_SETUP_GUID, SetupCache.h) as flash protection
// reads it directly, and the bytes it reads.
inline constexpr char16_t ORVEX_SETUP_NAME[] = u"OrvexSetup";
inline constexpr uint32_t ORVEX_SETUP_SIZE = 1827;
static_assert(ORVEX_SETUP_SIZE == SETUP_VARIABLES[SetupIndex::OrvexSetup].Size);
namespace OrvexSetupField {
inline constexpr uint32_t FlashProtect = 0x107;           // nonzero: protection wanted
inline constexpr uint32_t FlashProtectSubOption = 0x109;  // attribute flag bit 4; an S3 condition
inline constexpr uint32_t FlashProtectS3 = 0x10A;         // 1: MSR 0x11F is set on S3 resume
}  // namespace OrvexSetupField

// Token space of the flash-protection veto PCD (token PCD_FLASH_PROTECT_VETO, read
// with Get32; bit 0 clear vetoes protection).
inline constexpr EFI_GUID FLASH_PROTECT_PCD_TOKEN_SPACE_GUID = Guid("9e37d253-abf8-4985-8e23-baca10395613");
