// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulator's TSC spin: the passes a real processor would make are counted, not
// made. Time and TSC then read exactly as after the real loop: the clock stands at
// the end of the first pass whose RDTSC saw the target passed.
#include "ArchTscWait.h"
#include "Machine.h"

namespace ArchTscWait {

void PauseUntilTscAbove(uint64_t target) {
  sim::Machine &m = sim::CurrentMachine();
  const uint64_t ratio = (m.Current().msrs[sim::MSR_PLATFORM_INFO] >> 8) & 0xFF;
  // A TSC that does not run would keep the processor here for ever.
  if (ratio == 0) m.EndBoot(sim::BootEnd::Fault, "spin on a time-stamp counter that does not advance");
  const uint64_t pass = m.clock().Costs().pause + m.clock().Costs().tsc;
  // The TSC reads now x ratio / 10: the first time it exceeds target is
  // ceil(10 x (target + 1) / ratio) ns.
  const uint64_t dueNs = (10 * (target + 1) + ratio - 1) / ratio;
  const uint64_t now = m.clock().NowNs();
  // All passes before the one that reaches dueNs: ceil((dueNs - now) / pass) - 1.
  const uint64_t passesBefore = dueNs > now ? (dueNs - now - 1) / pass : 0;
  m.clock().Advance(passesBefore * pass);
  // The last pass (at least one) is made for real, so its read is the machine's own.
  do {
    m.Pause();
  } while (m.ReadTsc() <= target);
}

}  // namespace ArchTscWait
