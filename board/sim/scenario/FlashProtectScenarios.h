// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board and firmware settings for flash write protection: the `OrvexSetup`
// variable, the veto PCD and the lock state MSR 0x110 holds when the board is first
// booted. Each row of the protection decision (wanted or not, times the lock and
// enable bits an earlier boot left) has a name a scenario can refer to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario/Board.h"
#include "scenario/BootRunner.h"

namespace sim {

// What the module reads, in board terms.
struct FlashProtectSetting {
  bool pcdAllows = true;            // PCD 0x203 bit 0
  uint8_t protect = 1;              // OrvexSetup byte 0x107
  uint8_t subOption = 0;            // OrvexSetup byte 0x109
  uint8_t s3Option = 0;             // OrvexSetup byte 0x10A
  std::optional<uint64_t> control;  // MSR 0x110 on every processor at first boot; none: 0
};

// The `OrvexSetup` variable, ORVEX_SETUP_SIZE bytes, zero but for the three bytes.
VariableSetting OrvexSetupVariable(uint8_t protect, uint8_t subOption, uint8_t s3Option);

// Sets the three bytes in `firmware`'s OrvexSetup (adding the variable when it has
// none), puts the PCD in (replacing an earlier one) and the starting MSR 0x110 into
// `board`.
void ApplyFlashProtectSetting(const FlashProtectSetting &setting, BoardConfig &board, FirmwareSetup &firmware);

// The six rows of the decision, by name:
//   wanted-unlocked          protection wanted, 0x110 = 0 (as after a cold reset)
//   wanted-locked-enabled    wanted, 0x110 = 3 (locked on by an earlier boot, then a warm reset)
//   wanted-locked-disabled   wanted, 0x110 = 1 (locked off earlier): cold reset, then row 1
//   unwanted-unlocked        setup byte 0x107 = 0, 0x110 = 0
//   unwanted-locked-disabled 0x107 = 0, 0x110 = 1
//   unwanted-locked-enabled  0x107 = 0, 0x110 = 3: cold reset, then row 4
struct FlashProtectRow {
  const char *name;
  FlashProtectSetting setting;
  // What the first boot does: cold reset or not, whether FlashProtectHob exists,
  // and the enable bit MSR 0x110 is locked with when the board has settled.
  bool coldReset;
  bool hob;
  bool settledEnabled;
};
const std::vector<FlashProtectRow> &FlashProtectRows();
const FlashProtectRow *FindFlashProtectRow(const std::string &name);

// Applies the named row; false (nothing changed) for an unknown name.
bool ApplyFlashProtectRow(const std::string &name, BoardConfig &board, FirmwareSetup &firmware);

}  // namespace sim
