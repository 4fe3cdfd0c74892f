// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's memory as the host holds it: the regions the board maps for its
// firmware (cache-as-RAM, the DRAM training finds), and the hosted builds' fill and
// copy of it.
//
// Those regions are the board's own mappings, outside the sanitizer's heap, and
// nothing poisons them: AddressSanitizer's check of a fill or copy there (a scan of
// the range's shadow, a tenth of a fuzzed boot, which clears and moves its half
// megabyte of temporary memory several times) can never report anything. A range
// that lies wholly inside one region is filled or copied by the processor's string
// instructions; any other range, or one that runs past a region's end, goes through
// the checked routines as before. A build without the sanitizer checks nothing: there,
// every range takes the string instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Called by the region's owner as it maps and unmaps it, on the thread that boots
// with it; a fill from another thread simply takes the checked path.
void NoteBoardMemory(const uint8_t *base, size_t size);
void ForgetBoardMemory(const uint8_t *base);
bool IsBoardMemory(const void *begin, size_t length);

// Fill and copy past the sanitizer's checks: for the board's memory, and for ranges
// their callers know to be whole (the harnesses' copies of the board's records).
void FillBoardMemory(void *buffer, size_t length, uint8_t value);
void MoveBoardMemory(void *destination, const void *source, size_t length);

}  // namespace sim
