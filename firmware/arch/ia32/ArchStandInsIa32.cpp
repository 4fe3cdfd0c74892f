// SPDX-License-Identifier: BSD-2-Clause-Patent
// Facade pieces that only the firmware stand-ins use (the PEI foundation's Stall and
// MP services), for an IA32 image that carries them.
#include "Arch.h"
#include "ArchDelay.h"
#include "ArchMp.h"

namespace {
constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
constexpr uint32_t MAX_NON_TURBO_RATIO_SHIFT = 8;
constexpr uint32_t MAX_NON_TURBO_RATIO_MASK = 0xFF;
constexpr uint64_t TSC_TICKS_PER_MICROSECOND_PER_RATIO = 100;  // the ratio counts 100 MHz steps
}  // namespace

namespace ArchDelay {

// The TSC runs at the maximum non-turbo ratio times 100 MHz on this processor family.
void MicroSecondDelay(uint32_t microseconds) {
  const uint64_t ratio = (Arch::ReadMsr(MSR_PLATFORM_INFO) >> MAX_NON_TURBO_RATIO_SHIFT) & MAX_NON_TURBO_RATIO_MASK;
  const uint64_t ticks = uint64_t{microseconds} * ratio * TSC_TICKS_PER_MICROSECOND_PER_RATIO;
  const uint64_t start = Arch::ReadTsc();
  while (Arch::ReadTsc() - start < ticks) Arch::CpuPause();
}

bool MmioPollWhile(uint32_t address, unsigned bytes, uint32_t value, uint32_t intervalUs, uint32_t *answer,
                   uint32_t *pollsLeft) {
  while (*pollsLeft != 0) {
    --*pollsLeft;
    *answer = 0;
    for (unsigned i = 0; i < bytes; ++i) *answer |= uint32_t{Arch::MmioRead8(address + i)} << (8 * i);
    if (*answer != value) return true;
    if (*pollsLeft == 0) return false;
    MicroSecondDelay(intervalUs);
  }
  return false;
}

}  // namespace ArchDelay

namespace ArchMp {

// The stand-in image runs on the boot processor alone: waking application
// processors (INIT-SIPI-SIPI and a real-mode wake-up buffer) belongs to the real
// MP services module, not to this stand-in.
uint32_t ProcessorCount() { return 1; }
uint32_t CurrentProcessor() { return 0; }
void RunOnProcessor(uint32_t, void (*)(void *), void *) {}

}  // namespace ArchMp
