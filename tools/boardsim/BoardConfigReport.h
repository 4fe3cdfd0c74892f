// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's section on the board configuration HOBs that hook slot 26 left: each
// HOB's layout and the record counts it carries, decoded as a consumer would.
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/BootRunner.h"

namespace boardsim {

struct BoardConfigHobView {
  uint32_t dataSize = 0;
  uint32_t layout = 0;  // 1 or 2; 0 for a size that is neither layout's
  uint32_t countA = 0;
  uint32_t countB = 0;
};

struct BoardConfigSection {
  std::vector<BoardConfigHobView> hobs;  // in HOB-list order
};

// Every board configuration HOB in the session's HOB list.
BoardConfigSection CollectBoardConfig(sim::FirmwareSession &firmware);

void BoardConfigText(std::ostringstream &out, const BoardConfigSection &section);
// An array: one {"layout", "size", "count_a", "count_b"} object per HOB.
nlohmann::json BoardConfigJson(const BoardConfigSection &section);

}  // namespace boardsim
