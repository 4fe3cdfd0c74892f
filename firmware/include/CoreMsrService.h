// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-init core's per-socket MSR service, as the board's modules reach it:
// CoreHost 0x58F54 points to the service's function table, CoreHost 0x58F58 to its
// context. Both must be non-null before the table may be used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Efi.h"

// Writes `msr` with high:low on every processor of `socket` and returns when it has
// been written everywhere. The result is the core's own; callers on this board
// ignore it.
using CoreWriteSocketMsr = uint32_t(EFIAPI *)(uint32_t socket, uint32_t msr, uint32_t low, uint32_t high);

struct CoreMsrServiceTable {
  void *Reserved[4];                  // 0x00..0x0F: the core's own entries
  CoreWriteSocketMsr WriteSocketMsr;  // 0x10
};
static_assert(offsetof(CoreMsrServiceTable, WriteSocketMsr) == 0x10);
