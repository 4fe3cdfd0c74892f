// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scenario as the QEMU image reads it through fw_cfg (qemu/ScenarioFormat.h):
// boardsim writes it from the very scenario it boots, so the image on QEMU and the
// simulated board start from the same board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario/Scenarios.h"

namespace boardsim {

// The blob for `scenario`: the board as it stands before its first boot (the CMOS
// bytes it arrives with, its processors' signature, the registers of its devices
// that QEMU lacks: DIMM slots, power management), then, boot by boot, what its
// firmware starts from and the steps the simulated board's scenario run takes (the
// modules dispatched, then the memory-init core's own boot).
std::vector<uint8_t> FwCfgScenarioBlob(const sim::Scenario &scenario);

// Writes the blob to `path`; false when the file cannot be written.
bool WriteFwCfgScenario(const std::string &path, const sim::Scenario &scenario);

}  // namespace boardsim
