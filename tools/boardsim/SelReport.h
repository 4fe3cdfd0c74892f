// What boardsim shows of the BMC's System Event Log after a boot: every record the
// BMC holds (the SEL survives resets, so a later boot shows the earlier ones too),
// as stored and decoded.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "board/Board.h"

namespace boardsim {

struct SelSection {
  std::string text;
  // "sel": one object per record, oldest first: {"id", "bytes" (16 bytes, hex)}.
  nlohmann::json json;
};

SelSection CollectSel(sim::Board &board);

}  // namespace boardsim
