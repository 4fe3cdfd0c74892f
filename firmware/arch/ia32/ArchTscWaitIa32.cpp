// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Arch.h"
#include "ArchTscWait.h"

namespace ArchTscWait {

// The target is an absolute TSC count, not a number of ticks to wait.
void PauseUntilTscAbove(uint64_t target) {
  do {
    Arch::CpuPause();
  } while (Arch::ReadTsc() <= target);
}

}  // namespace ArchTscWait
