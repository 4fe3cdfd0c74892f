// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/Scenario.h"
#include "memcore/CoreRecordLayout.h"

#include "pei/BoardPcdDatabase.h"
#include "scenario/SetupVariableStore.h"

namespace sim {

// Builds the firmware side of a default boot. DefaultFirmwareSetup gathers the PCDs, the setup
// variables at their table sizes and sample board tables into one FirmwareSetup, which callers
// then adjust, for instance through SetSetupByte.
BoardDataSetup SampleBoardData(uint32_t recordA, uint32_t countA, uint32_t recordB, uint32_t countB) {
  BoardDataSetup data;
  // The division binds before the mask: with 11-byte records, byte 12 is in record 1 and becomes
  // 0xA1. A record size of 0 runs no iteration, so it never divides by zero.
  for (uint32_t i = 0; i < recordA * countA; ++i)
    data.tableA.push_back(static_cast<uint8_t>(0xA0 | (i / recordA & 0xF)));
  for (uint32_t i = 0; i < recordB * countB; ++i)
    data.tableB.push_back(static_cast<uint8_t>(0xB0 | (i / recordB & 0xF)));
  return data;
}

std::u16string SetupVariableName(uint32_t index) { return setup_store::VARIABLES[index].Name; }

std::vector<VariableSetting> SetupVariablesAtTableSizes() {
  std::vector<VariableSetting> variables;
  for (uint32_t i = 0; i < setup_store::VARIABLE_COUNT; ++i) {
    const setup_store::Variable &v = setup_store::VARIABLES[i];
    variables.push_back(VariableSetting{v.Name, v.VendorGuid, 0x7, std::vector<uint8_t>(v.Size, 0)});
  }
  return variables;
}

bool SetSetupByte(FirmwareSetup &setup, uint32_t index, uint32_t offset, uint8_t value) {
  if (index >= setup_store::VARIABLE_COUNT) return false;
  for (auto &v : setup.variables) {
    // The vendor GUID alone decides the match, and the first match ends the search, even when it
    // is too short for the offset.
    if (!GuidEqual(v.guid, setup_store::VARIABLES[index].VendorGuid)) continue;
    if (offset >= v.data.size()) return false;
    v.data[offset] = value;
    return true;
  }
  return false;
}

FirmwareSetup DefaultFirmwareSetup() {
  FirmwareSetup setup;
  // The screen and serial entries must stay first and second: the scenario file reader sets them
  // as pcds[0] and pcds[1].
  setup.pcds.push_back(pei::PcdEntry{&board_pcd::BOARD_TOKEN_SPACE, board_pcd::SCREEN_OUTPUT_SWITCH, 1, 1});
  setup.pcds.push_back(pei::PcdEntry{&board_pcd::BOARD_TOKEN_SPACE, board_pcd::SERIAL_COPY_SWITCH, 1, 1});
  setup.pcds.push_back(pei::PcdEntry{nullptr, board_pcd::BAD_DIMM_LOCAL_TOKEN, 4, 0});
  setup.pcds.push_back(pei::PcdEntry{&board_pcd::CPU_TOKEN_SPACE, board_pcd::CMOS_BACKED_SETTING, 1, 0});
  setup.variables = SetupVariablesAtTableSizes();
  // Needs the variables in place already, since SetSetupByte changes existing ones and adds none.
  SetSetupByte(setup, setup_store::ORVEX_SETUP, setup_store::ORVEX_MEMORY_ERROR_REPORT, 1);
  setup.boardData = SampleBoardData(11, 3, 107, 2);
  setup.platformSettings[core_records::PlatformSettings::BOARD_CONFIG_HOB] = 1;
  setup.tpmDriver = true;
  setup.tpmInstance = board_pcd::TPM_INSTANCE_TPM20;
  return setup;
}

}  // namespace sim
