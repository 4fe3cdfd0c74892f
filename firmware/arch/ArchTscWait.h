// SPDX-License-Identifier: BSD-2-Clause-Patent
// Spinning on the time-stamp counter: PAUSE, then RDTSC, until the counter has
// passed a target. On the board this is the loop itself; the simulator moves its
// virtual clock to the pass that would see the target passed, with each pass
// costing what a PAUSE and an RDTSC cost, so that a two-second poll of a dead device
// costs a test milliseconds rather than tens of millions of simulated instructions.
#pragma once

#include <cstdint>

namespace ArchTscWait {
// Returns after the first pass whose TSC read is above `target` (at least one pass).
void PauseUntilTscAbove(uint64_t target);
}  // namespace ArchTscWait
