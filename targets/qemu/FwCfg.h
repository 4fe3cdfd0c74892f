// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading named files from QEMU's firmware configuration device: how the scenario
// reaches the image without the image being rebuilt.
#pragma once

#include "Efi.h"

// Whether the device answers with its signature. EFI_NOT_FOUND when it does not
// (an unmapped selector reads all ones).
EFI_STATUS FwCfgPresent();

// Looks `name` up in the file directory. EFI_SUCCESS with its selector and size;
// EFI_NOT_FOUND when the device or the file is missing.
EFI_STATUS FwCfgFindFile(const char *name, uint16_t *select, uint32_t *size);

// Reads the first `size` bytes of item `select` into `buffer`.
void FwCfgRead(uint16_t select, uint8_t *buffer, uint32_t size);
