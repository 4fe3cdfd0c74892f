// SPDX-License-Identifier: BSD-2-Clause-Patent
// Command-line values of boardsim, parsed strictly: a person who types a number
// gets that number or a message that says what was wrong with it.
#pragma once

#include <cstdint>
#include <string>

#include "scenario/NumberText.h"

namespace boardsim {

using sim::ParseNumber;

// "INDEX=VALUE", a CMOS byte the board starts with: index 0..0x7F, value 0..0xFF.
// Returns an empty string on success, else a message naming the argument.
std::string ParseCmosSetting(const std::string &text, uint8_t &index, uint8_t &value);

}  // namespace boardsim
