// SPDX-License-Identifier: BSD-2-Clause-Patent
// MemoryInitHooks as this board publishes it.
#pragma once

#include "MemoryInitHooks.h"
#include "PeiServices.h"
#include "services/ExtraCallbacks.h"

extern const MemoryInitHooks MemoryInitHooksPpi;
extern const EFI_PEI_PPI_DESCRIPTOR MemoryInitHooksDescriptor;

// What the list-only slots hand their extra-callback lists, with the list passed in:
// slot 13 its first two arguments (the others as 0), slots 17 and 18 all six, slot 19
// its first three. The table's slots call these with the board's lists. Return 0.
uint32_t RunSlot13List(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                       uint32_t a6);
uint32_t RunSixArgumentList(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                            uint32_t a5, uint32_t a6);
uint32_t RunSlot19List(const PlainCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                       uint32_t a6);
