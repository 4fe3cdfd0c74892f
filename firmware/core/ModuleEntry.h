// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's PEIM entry point.
#pragma once

#include "PeiServices.h"

// The firmware build links the module as a whole program whose one way in is this
// entry point (cmake/Ia32Image.cmake): the link keeps it visible and is free to
// inline or drop every other function.
#if __STDC_HOSTED__ == 0 && defined(__GNUC__) && !defined(__clang__)
#define MODULE_ENTRY_POINT __attribute__((externally_visible))
#else
#define MODULE_ENTRY_POINT
#endif

// Attaches the pointer registry, brings up the serial console, then publishes
// MemoryInitHooks. Neither parameter is used: the services pointer comes from the
// IDT. Returns InstallPpi's status; the constructors' failures do not stop it.
// C linkage: a PEIM's entry point is found by its name, and EDK II's generated entry
// code (AutoGen.c, which is C) calls it by the INF's ENTRY_POINT.
extern "C" MODULE_ENTRY_POINT EFI_STATUS EFIAPI MemHooksEntryPoint(void *FileHandle,
                                                                   const EFI_PEI_SERVICES **PeiServices);
