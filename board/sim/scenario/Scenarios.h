// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scenarios of several boots: the board (DIMMs, CMOS, ME, BMC, TPM, flash) and, for
// each boot, what its firmware starts from. Built in by name, or read from a JSON
// file whose format README.md describes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario/Board.h"
#include "scenario/BootRunner.h"

namespace sim {

struct Scenario {
  std::string name;
  std::string description;
  BoardConfig board;
  std::vector<FirmwareSetup> boots;  // one per boot, in order
  // What follows a boot that ran to its end: a power cycle, or a warm restart (an
  // operating system's, or the way back from S3).
  BootEnd afterCompletedBoot = BootEnd::ColdReset;
};

// ---- the operating system between boots, and the TPM behind the board --------
// Boot `index` (from 0) runs to its end and the operating system then suspends to
// RAM: the next boot resumes from S3. Before the suspend the OS saves the TPM's state.
bool SuspendsToRamAfter(const Scenario &scenario, uint32_t index);

// dimm-failure (the default), healthy, s3-resume, socket1-failure, hook-table,
// empty-channels, empty-channels-failure, tpm-state-save, tpm12-state-save, and
// flash-ROW for each row of the flash-protection decision.
std::vector<std::string> BuiltInScenarioNames();
std::optional<Scenario> BuiltInScenario(const std::string &name);
inline constexpr const char *DEFAULT_SCENARIO = "dimm-failure";

// Reads a scenario from JSON text. On a malformed scenario returns nothing and sets
// `error` to a message that names the key and what was expected there.
std::optional<Scenario> ScenarioFromJson(const std::string &text, std::string &error);

// Runs every boot of `scenario` on `board` (built from scenario.board): each boot
// starts with the UART's capture cleared, runs the foundation, the other modules,
// this module's entry, the memory-init core and its boot flow (then the slots the
// setup calls after it, and the operating system's suspend when the next boot
// resumes from S3), and ends as the firmware ends it. `atEnd` sees each boot's firmware and board before the reset.
using BootObserver = std::function<void(uint32_t boot, FirmwareSession &, Board &, const BootOutcome &)>;
std::vector<BootOutcome> RunScenario(const Scenario &scenario, Board &board, const BootObserver &atEnd = {});

}  // namespace sim
