// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scenarios: what a simulated boot starts from, board and firmware side.
#pragma once

#include "scenario/SetupVariableStore.h"
#include "scenario/Board.h"
#include "scenario/BootRunner.h"

namespace sim {

// Board configuration tables of `countA` and `countB` records: byte k of table A is
// 0xA0 + the number of its record (0..15, then again from 0), of table B 0xB0 + it.
BoardDataSetup SampleBoardData(uint32_t recordA, uint32_t countA, uint32_t recordB, uint32_t countB);

// CPUID leaf 1 EAX of a processor: `signature` in bits 19:4 (extended model,
// type, family, model), `stepping` in bits 3:0.
constexpr uint32_t CpuidLeaf1Eax(uint16_t signature, uint8_t stepping) {
  return (uint32_t{signature} << 4) | (stepping & 0xFu);
}

// The board as it ships: screen output and the serial copy of screen texts on, the
// twelve setup variables at their table sizes (all zero but the memory error
// report's switch, which setup turns on), the BMC's IPMI transport, the board data
// module with its tables (3 and 2 records for the default processor) and the board
// configuration HOB enabled.
FirmwareSetup DefaultFirmwareSetup();

// Setup variable `index`'s name as variable storage holds it, in UTF-16 (the
// module's table keeps it in ASCII).
std::u16string SetupVariableName(uint32_t index);

// The twelve setup variables at their table sizes, every byte zero.
std::vector<VariableSetting> SetupVariablesAtTableSizes();

// Byte `offset` of setup variable `index` (setup_store::VARIABLES order); the variable must
// be in `setup` and long enough. Returns false when it is not.
bool SetSetupByte(FirmwareSetup &setup, uint32_t index, uint32_t offset, uint8_t value);

}  // namespace sim
