// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bulk copy and fill of memory, behind the facade like the other things a board
// decides. The IA32 image has no C library: its backend (arch/ia32/ArchIa32.cpp)
// copies and fills a byte at a time. The simulator's backend
// (board/sim/BoardMemory.cpp) moves the board's own memory at memory speed and leaves
// any other range to the C library's checked routines.
#pragma once

#include <cstdint>

namespace ArchMemory {

// Copies `length` bytes from `source` to `destination`; the ranges may overlap.
void Copy(void *destination, const void *source, uint32_t length);
// Sets `length` bytes from `buffer` on to `value`.
void Fill(void *buffer, uint32_t length, uint8_t value);

}  // namespace ArchMemory
