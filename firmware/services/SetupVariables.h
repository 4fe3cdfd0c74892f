// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading the platform's setup variables (include/SetupCache.h) from variable
// storage: all twelve into the SetupCache area, or one of them on its own. Every
// read goes through GetVariable of the read-only variable PPI with the table's name,
// GUID and size.
#pragma once

#include "Efi.h"
#include "PiPpis.h"
#include "SetupCache.h"

// Clears the SETUP_CACHE_SIZE bytes at `cache`, then copies each variable into its
// section, one page-allocated transfer buffer at a time. A variable that is absent,
// longer than its table size or whose read fails leaves its section zero; a shorter
// one fills the start of its section and leaves the rest zero.
// Returns EFI_SUCCESS; EFI_INVALID_PARAMETER for a null cache; EFI_NOT_FOUND when
// the variable PPI is missing or a transfer buffer cannot be had (the sections not
// yet copied stay zero).
EFI_STATUS SetupCacheFill(uint8_t *cache);

// GetVariable through `ppi` of the table's variable `variable` into `buffer`
// (*size bytes in, the variable's size out), its name widened from the table's
// ASCII. Returns GetVariable's status.
EFI_STATUS GetSetupVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *ppi, const SetupVariable &variable, UINTN *size,
                            void *buffer);

// Reads the table's variable whose vendor GUID is `guid`, whole, into `buffer` (its
// table size). Returns GetVariable's status; EFI_INVALID_PARAMETER for a null
// buffer; EFI_NOT_FOUND without a read when the GUID is not in the table or the
// variable PPI is missing.
EFI_STATUS ReadSetupVariable(const EFI_GUID &guid, void *buffer);

// The same for the table's entry `variable` (one of SETUP_VARIABLES), without the
// search: a caller that names its variable by index needs none.
EFI_STATUS ReadSetupVariable(const SetupVariable &variable, void *buffer);
