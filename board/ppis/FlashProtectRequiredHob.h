// SPDX-License-Identifier: BSD-2-Clause-Patent
// Stand-in of the platform module that leaves the 1e2acc41 HOB, which flash write
// protection requires before it does anything.
#pragma once

#include "Guid.h"
#include "PeiServices.h"

namespace ppis {

// Data bytes of the HOB: up to and including the u32 at 0xA4 that flash protection
// fills; the stand-in has no other field to offer.
inline constexpr uint16_t FLASH_PROTECT_REQUIRED_HOB_DATA_SIZE = 0xA8;
// The name the platform's security module gives the HOB.
inline constexpr EFI_GUID FLASH_PROTECT_REQUIRED_HOB = Guid("1e2acc41-e26a-483d-afc7-a056c34e087b");

// PEIM entry: creates the HOB with its data cleared. Returns CreateHob's status.
EFI_STATUS EFIAPI FlashProtectRequiredHobEntryPoint(void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

}  // namespace ppis
