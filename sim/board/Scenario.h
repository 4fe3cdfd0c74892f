// Scenarios: what a simulated boot starts from, board and firmware side.
#pragma once

#include "SetupCache.h"
#include "board/Board.h"
#include "board/BootRunner.h"

namespace sim {

// The board as it ships: screen output and the serial copy of screen texts on, the
// twelve setup variables at their table sizes (all zero but the memory error
// report's switch, which setup turns on), the BMC's IPMI transport.
FirmwareSetup DefaultFirmwareSetup();

// The twelve setup variables at their table sizes, every byte zero.
std::vector<VariableSetting> SetupVariablesAtTableSizes();

// Byte `offset` of setup variable `index` (SETUP_VARIABLES order); the variable must
// be in `setup` and long enough. Returns false when it is not.
bool SetSetupByte(FirmwareSetup &setup, uint32_t index, uint32_t offset, uint8_t value);

}  // namespace sim
