// SPDX-License-Identifier: BSD-2-Clause-Patent
// MemoryInitHooks slot 0: the board's preparation before memory init.
#pragma once

#include <cstdint>

#include "Efi.h"

// Finds SetupCache, or creates and fills it on the boot's first call; then waits for
// the ME (and sets MemorySettings byte 0x868 to 1 when the ME gives its flag), syncs
// the CMOS-backed setting, runs the slot-0 extra callbacks and ends with the
// boot-time memory error report. Without a cache (none found, none could be
// created, or a HOB of the name too short to be one) it returns at once. No result.
uint32_t EFIAPI PlatformInitHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6);
