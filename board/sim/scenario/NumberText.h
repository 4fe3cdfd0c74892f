// SPDX-License-Identifier: BSD-2-Clause-Patent
// Numbers as people type them into boardsim's options and scenario files: decimal
// digits, or 0x / 0X followed by hex digits, and nothing else.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// No sign, no blanks, no octal ("010" is ten). Returns an empty string and sets
// value when the text is such a number no larger than `max`; otherwise a message
// naming the text and what was wrong.
std::string ParseNumber(const std::string &text, uint64_t max, uint64_t &value);

}  // namespace sim
