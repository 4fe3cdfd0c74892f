// The scenario as the QEMU image reads it through fw_cfg (qemu/ScenarioFormat.h):
// boardsim writes it from the very scenario it boots, so the image on QEMU and the
// simulated board start from the same board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/Board.h"
#include "board/BootRunner.h"

namespace boardsim {

// The blob for `config` and `setup`, with the memory-init core's hook calls of
// boardsim's boot (every slot once, with its sample arguments).
std::vector<uint8_t> FwCfgScenarioBlob(const sim::BoardConfig &config, const sim::FirmwareSetup &setup);

// Writes the blob to `path`; false when the file cannot be written.
bool WriteFwCfgScenario(const std::string &path, const sim::BoardConfig &config, const sim::FirmwareSetup &setup);

}  // namespace boardsim
