// SPDX-License-Identifier: BSD-2-Clause-Patent
// A calibrated busy wait, for the PEI foundation's Stall service. On the board it
// counts TSC ticks; the simulator advances its virtual clock instead.
#pragma once

#include <cstdint>

namespace ArchDelay {
void MicroSecondDelay(uint32_t microseconds);

// A paced poll of a memory-mapped register read a byte at a time, lowest first (the
// TPM's burst count): reads the `bytes` bytes from `address` up, as one little-endian
// value, while it reads `value`, at most `*pollsLeft` times, each poll counted off,
// waiting `intervalUs` after each but the last; leaves the last value in `*answer`.
// Returns whether it ended on another value rather than for want of polls. The
// simulator makes the polls of answers that cannot change yet in one step.
bool MmioPollWhile(uint32_t address, unsigned bytes, uint32_t value, uint32_t intervalUs, uint32_t *answer,
                   uint32_t *pollsLeft);
}  // namespace ArchDelay
