// SPDX-License-Identifier: BSD-2-Clause-Patent
// The extra-callback lists that some hook slots run after their own work: the
// board's place for functions added at build time. Every slot that runs a list
// reaches it here, below the subsystems that own the slots.
#pragma once

#include <cstdint>

#include "Efi.h"

// Extra callbacks: fixed when the module is built, each list ends with a null entry.
// Lists of slots 0, 13, 17 and 18 receive CoreHost (registry slot 0, read afresh for
// each call) before the hook's own arguments; lists of slots 19 and 20 do not.
// EFIAPI, the standard convention: a board routine built apart from the module (a
// library of the platform's) does not take its arguments in the module's registers.
using CoreHostCallback = uint32_t(EFIAPI *)(void *coreHost, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                            uint32_t a5, uint32_t a6);
using PlainCallback = uint32_t(EFIAPI *)(uint32_t a1, uint32_t a2, uint32_t a3);

// A list's index is 8 bits wide: at most this many functions before the terminator.
inline constexpr uint32_t EXTRA_CALLBACK_LIST_MAX = 255;

// Runs `list` in order up to its null entry; results are ignored.
void RunCoreHostCallbacks(const CoreHostCallback *list, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                          uint32_t a6);
void RunPlainCallbacks(const PlainCallback *list, uint32_t a1, uint32_t a2, uint32_t a3);

extern const CoreHostCallback Slot0ExtraCallbacks[];
extern const CoreHostCallback Slot13ExtraCallbacks[];
extern const CoreHostCallback Slot17ExtraCallbacks[];
extern const CoreHostCallback Slot18ExtraCallbacks[];
extern const PlainCallback Slot19ExtraCallbacks[];
extern const PlainCallback Slot20ExtraCallbacks[];
