// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reaching the PEI foundation from module code. The module keeps no copy of the
// services pointer: every use reads it afresh from IDT base - 4, where the PEI core
// keeps it for the boot processor.
#pragma once

#include "PiPpis.h"

// The EFI_PEI_SERVICES ** of the running boot.
const EFI_PEI_SERVICES **GetPeiServices();

// LocatePpi(guid, instance 0); null when it fails or the PPI is not installed.
void *LocatePpiOrNull(const EFI_GUID &guid);

// First GUID extension HOB named `name` in the current HOB list, or null.
EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID &name);

// CreateHob for a GUID extension HOB with `dataSize` bytes of data; writes the name.
// Returns the HOB's data, or null when CreateHob fails (data is not cleared).
void *BuildGuidHob(const EFI_GUID &name, uint16_t dataSize);
