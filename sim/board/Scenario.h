// Scenarios: what a simulated boot starts from, board and firmware side.
#pragma once

#include "board/Board.h"
#include "board/BootRunner.h"

namespace sim {

// The board as it ships: screen output and the serial copy of screen texts on.
FirmwareSetup DefaultFirmwareSetup();

}  // namespace sim
