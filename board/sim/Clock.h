// SPDX-License-Identifier: BSD-2-Clause-Patent
// Virtual time of the simulated board. It advances only by the cost of what the
// firmware does (each kind of access below) and by Stall, so a two-second device
// time-out costs a test a few milliseconds of host time.
#pragma once

#include <cstdint>

namespace sim {

// Estimated cost of one access on the board, in nanoseconds. These are the figures
// every boot-time number of the simulator rests on; keep them here and nowhere else.
struct AccessCosts {
  uint64_t portIo = 1000;    // one LPC/legacy I/O cycle (0x70, 0x3F8, 0x80, ...)
  uint64_t pciConfig = 400;  // a data access at 0xCFC..0xCFF, forwarded to the PCH
  uint64_t mmio = 250;       // uncached read or posted write to a chipset or VGA register
  uint64_t msr = 150;        // RDMSR/WRMSR, serialising
  uint64_t cpuid = 100;      // CPUID, serialising
  uint64_t tsc = 20;         // RDTSC
  uint64_t pause = 40;       // PAUSE on a current core
};

class Clock {
 public:
  uint64_t NowNs() const { return now_; }
  void Advance(uint64_t ns) { now_ += ns; }
  const AccessCosts &Costs() const { return costs_; }

 private:
  uint64_t now_ = 0;
  AccessCosts costs_;
};

}  // namespace sim
