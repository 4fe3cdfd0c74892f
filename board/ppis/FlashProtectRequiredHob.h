// Stand-in of the platform module that leaves the 1e2acc41 HOB, which flash write
// protection requires before it does anything.
#pragma once

#include "PeiServices.h"

namespace ppis {

// Data bytes of the HOB: up to and including the u32 at 0xA4 that flash protection
// fills; the stand-in has no other field to offer.
inline constexpr uint16_t FLASH_PROTECT_REQUIRED_HOB_DATA_SIZE = 0xA8;

// PEIM entry: creates the HOB with its data cleared. Returns CreateHob's status.
EFI_STATUS EFIAPI FlashProtectRequiredHobEntryPoint(const void *FileHandle, const EFI_PEI_SERVICES **PeiServices);

}  // namespace ppis
