#include "board/Scenario.h"

#include "PlatformPcds.h"

namespace sim {

FirmwareSetup DefaultFirmwareSetup() {
  FirmwareSetup setup;
  setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SCREEN_OUTPUT_SWITCH, 1, 1});
  setup.pcds.push_back(pei::PcdEntry{&BOARD_PCD_TOKEN_SPACE_GUID, PCD_SERIAL_COPY_SWITCH, 1, 1});
  return setup;
}

}  // namespace sim
