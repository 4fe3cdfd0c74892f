/*
 * Builds the default firmware setup for a boot: two switch PCDs, patterned board tables and one
 * platform setting.
 */
#include "board/Scenario.h"

#include "PlatformPcds.h"
#include "PlatformPolicy.h"

namespace sim {

BoardDataSetup SampleBoardData(uint32_t recordA, uint32_t countA, uint32_t recordB, uint32_t countB) {
  BoardDataSetup data;
  // The low nibble is the record's index modulo 16, so three 11-byte records give eleven bytes
  // each of A0, A1 and A2. A zero record size never reaches the division.
  for (uint32_t i = 0; i < recordA * countA; ++i)
    data.tableA.push_back(static_cast<uint8_t>(0xA0 | (i / recordA & 0xF)));
  for (uint32_t i = 0; i < recordB * countB; ++i)
    data.tableB.push_back(static_cast<uint8_t>(0xB0 | (i / recordB & 0xF)));
  return data;
}

FirmwareSetup DefaultFirmwareSetup() {
  FirmwareSetup setup;
  setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SCREEN_OUTPUT_SWITCH, 1, 1});
  setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SERIAL_COPY_SWITCH, 1, 1});
  // 33 bytes in table A, 214 in table B.
  setup.boardData = SampleBoardData(11, 3, 107, 2);
  setup.platformSettings[PlatformSettingsField::BoardConfigHob] = 1;
  return setup;
}

}  // namespace sim
