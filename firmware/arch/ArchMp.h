// SPDX-License-Identifier: BSD-2-Clause-Patent
// Processor start-up for the PEI foundation's MP services: run a procedure on
// another processor. On the board this is INIT-SIPI-SIPI and a wake-up buffer; the
// foundation stand-in uses it and nothing in the module does.
#pragma once

#include <cstdint>

namespace ArchMp {

// Number of logical processors, the boot processor (index 0) included.
uint32_t ProcessorCount();
// Index of the processor running this code.
uint32_t CurrentProcessor();
// Runs procedure(argument) on processor `index` and returns when it has finished.
void RunOnProcessor(uint32_t index, void (*procedure)(void *), void *argument);

}  // namespace ArchMp
