// SPDX-License-Identifier: BSD-2-Clause-Patent
// Flash write protection: hook slot 1 of MemoryInitHooks decides whether the
// processor's flash write protection is wanted, loads the digest of the platform
// data table into MSRs 0x111..0x114, locks MSR 0x110 on every present socket (or asks
// for a cold reset when a lock from an earlier boot holds the wrong enable state),
// and leaves FlashProtectHob for later boot phases.
#pragma once

#include "FlashProtectGuids.h"
#include "MemoryInitHooks.h"
#include "PeiServices.h"

// FlashProtectHob: a GUID HOB of 0x330 bytes in all. Offsets are from its data.
namespace FlashProtectHobField {
inline constexpr uint32_t PlatformData = 0x000;  // the table's first Size bytes, room for 0x2A8
inline constexpr uint32_t Header = 0x2A8;        // FlashProtectHeader, 48 bytes
inline constexpr uint32_t FlashSizeMib = 0x2D8;  // u16
inline constexpr uint32_t FixedSizeMib = 0x2DA;  // u16, FLASH_PROTECT_HOB_FIXED_SIZE_MIB
inline constexpr uint32_t Extension = 0x2E8;     // FlashProtectExtension, 24 bytes
inline constexpr uint32_t Field318Low = 0x300;   // u32
inline constexpr uint32_t Field318High = 0x304;  // u32
}  // namespace FlashProtectHobField
inline constexpr uint16_t FLASH_PROTECT_HOB_DATA_SIZE = 0x318;
inline constexpr uint16_t FLASH_PROTECT_HOB_LENGTH = 0x330;
inline constexpr uint16_t FLASH_PROTECT_HOB_FIXED_SIZE_MIB = 0x1000000 >> 20;

// The u32 at this offset of the 1e2acc41 HOB's data receives the region size.
inline constexpr uint32_t FLASH_PROTECT_REQUIRED_HOB_MIN_DATA = FLASH_PROTECT_REQUIRED_HOB_REGION_SIZE + 4;

inline constexpr uint32_t FLASH_PROTECT_MAX_SOCKETS = 4;

// Hook slot 1. Reads the `OrvexSetup` variable (1827 bytes; a shorter one reads as
// zeros past its end) and runs FlashProtectInit. Returns EFI_SUCCESS once it got
// that far, otherwise the status of LocatePpi (ReadOnlyVariable2) or GetVariable,
// for instance EFI_BUFFER_TOO_SMALL for a larger variable or EFI_NOT_FOUND for none;
// then no MSR is touched.
uint32_t EFIAPI FlashProtectHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// The decision and the MSR programming on `setup`, the module's own copy of
// `OrvexSetup` (ORVEX_SETUP_SIZE bytes; byte 0x107 is cleared in it when the PCD
// vetoes protection). Does nothing without the 1e2acc41 HOB; on S3 resume with the
// sub-option set and the S3 option at 1 it runs FlashProtectS3Resume first; without
// the feature (MSR 0xCE bit 35) it stops there. May end in ResetSystem2(EfiResetCold)
// and not return.
void FlashProtectInit(const EFI_PEI_SERVICES **peiServices, uint8_t *setup);

// MSR 0x11F as read on this processor, with bit 0 set and bits 7:1 cleared, written
// on every present socket.
void FlashProtectS3Resume();

// Bit `socket` of the presence mask in PlatformSettings; FALSE for sockets past 31.
// Without PlatformSettings TRUE: an absent socket is left to the core's service.
BOOLEAN IsSocketPresent(uint8_t socket);

// Hands the write to the memory-init core's per-socket MSR service. Without CoreHost
// or either of its service pointers nothing is written and nothing is reported.
void WriteSocketMsr(uint8_t socket, uint32_t msr, uint64_t value);
