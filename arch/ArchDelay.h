// A calibrated busy wait, for the PEI foundation's Stall service. On the board it
// counts TSC ticks; the simulator advances its virtual clock instead.
#pragma once

#include <cstdint>

namespace ArchDelay {
void MicroSecondDelay(uint32_t microseconds);
}
