// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/FlashProtectScenarios.h"

#include <algorithm>

#include "scenario/SetupVariableStore.h"
#include "pei/BoardPcdDatabase.h"

namespace sim {

// Turns a flash-protection setting into the state a simulated boot starts from.
// ApplyFlashProtectRow looks a name up in a constant table and hands the row's setting to
// ApplyFlashProtectSetting, which writes the setup variable and the PCD into one FirmwareSetup and
// the lock MSR into the BoardConfig. A scenario of several boots therefore needs one call per
// boot; the board part is then just written again with the same value.
VariableSetting OrvexSetupVariable(uint8_t protect, uint8_t subOption, uint8_t s3Option) {
  const setup_store::Variable &orvex = setup_store::VARIABLES[setup_store::ORVEX_SETUP];
  VariableSetting v{orvex.Name, orvex.VendorGuid, 0x7, std::vector<uint8_t>(orvex.Size, 0)};
  v.data[setup_store::ORVEX_FLASH_PROTECT] = protect;
  v.data[setup_store::ORVEX_FLASH_PROTECT_SUB_OPTION] = subOption;
  v.data[setup_store::ORVEX_FLASH_PROTECT_S3] = s3Option;
  return v;
}

void ApplyFlashProtectSetting(const FlashProtectSetting &setting, BoardConfig &board, FirmwareSetup &firmware) {
  // The setup's own OrvexSetup keeps its other bytes; a setup without one gets one.
  auto &vars = firmware.variables;
  auto orvex = std::find_if(vars.begin(), vars.end(), [](const VariableSetting &v) {
    const setup_store::Variable &store = setup_store::VARIABLES[setup_store::ORVEX_SETUP];
    return v.name == store.Name && GuidEqual(v.guid, store.VendorGuid);
  });
  // The S3 byte has the highest offset of the three (0x10A, against 0x107 and 0x109), so this one
  // size test covers all three writes below. A variable too short for it is replaced by a
  // full-size one, and its other bytes are lost.
  if (orvex == vars.end() || orvex->data.size() <= setup_store::ORVEX_FLASH_PROTECT_S3) {
    // Erased before the new one is added, so the list never holds two variables of this name and
    // GUID.
    if (orvex != vars.end()) vars.erase(orvex);
    vars.push_back(OrvexSetupVariable(setting.protect, setting.subOption, setting.s3Option));
  } else {
    orvex->data[setup_store::ORVEX_FLASH_PROTECT] = setting.protect;
    orvex->data[setup_store::ORVEX_FLASH_PROTECT_SUB_OPTION] = setting.subOption;
    orvex->data[setup_store::ORVEX_FLASH_PROTECT_S3] = setting.s3Option;
  }

  auto &pcds = firmware.pcds;
  // Drops an earlier veto entry, so that applying a second setting replaces the first. The null
  // test must stay ahead of the dereference: DefaultFirmwareSetup adds an entry with no token
  // space.
  pcds.erase(std::remove_if(pcds.begin(), pcds.end(),
                            [](const pei::PcdEntry &e) {
                              return e.Token == board_pcd::FLASH_PROTECT_VETO && e.TokenSpace != nullptr &&
                                     GuidEqual(*e.TokenSpace, board_pcd::FLASH_PROTECT_TOKEN_SPACE);
                            }),
             pcds.end());
  pcds.push_back(pei::PcdEntry{&board_pcd::FLASH_PROTECT_TOKEN_SPACE, board_pcd::FLASH_PROTECT_VETO, 4,
                               setting.pcdAllows ? 1u : 0u});

  if (setting.control) {
    board.machine.msrs[MSR_FLASH_PROTECT_CONTROL] = *setting.control;
  } else {
    // Without a control value the entry is removed, so nothing of an earlier setting lingers.
    board.machine.msrs.erase(MSR_FLASH_PROTECT_CONTROL);
  }
}

namespace {
// Bit 0 is the lock, bit 1 the enable: 3 is both, 1 is locked with protection off.
constexpr uint64_t UNLOCKED = 0, LOCKED_OFF = 1, LOCKED_ON = 3;
}

const std::vector<FlashProtectRow> &FlashProtectRows() {
  static const std::vector<FlashProtectRow> rows = {
      {"wanted-unlocked", {true, 1, 0, 0, UNLOCKED}, false, true, true},
      {"wanted-locked-enabled", {true, 1, 0, 0, LOCKED_ON}, false, true, true},
      {"wanted-locked-disabled", {true, 1, 0, 0, LOCKED_OFF}, true, false, true},
      {"unwanted-unlocked", {true, 0, 0, 0, UNLOCKED}, false, false, false},
      {"unwanted-locked-disabled", {true, 0, 0, 0, LOCKED_OFF}, false, false, false},
      {"unwanted-locked-enabled", {true, 0, 0, 0, LOCKED_ON}, true, false, false},
  };
  return rows;
}

const FlashProtectRow *FindFlashProtectRow(const std::string &name) {
  for (const auto &row : FlashProtectRows())
    if (name == row.name) return &row;
  return nullptr;
}

bool ApplyFlashProtectRow(const std::string &name, BoardConfig &board, FirmwareSetup &firmware) {
  const FlashProtectRow *row = FindFlashProtectRow(name);
  if (row == nullptr) return false;
  ApplyFlashProtectSetting(row->setting, board, firmware);
  return true;
}

}  // namespace sim
