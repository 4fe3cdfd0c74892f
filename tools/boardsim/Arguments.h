// Command-line values of boardsim, parsed strictly: a person who types a number
// gets that number or a message that says what was wrong with it.
#pragma once

#include <cstdint>
#include <string>

namespace boardsim {

// Decimal digits, or 0x / 0X followed by hex digits; nothing else (no sign, no
// blanks, no octal: "010" is ten). Returns an empty string and sets value when the
// text is such a number no larger than `max`; otherwise a message naming the text
// and what was wrong.
std::string ParseNumber(const std::string &text, uint64_t max, uint64_t &value);

// "INDEX=VALUE", a CMOS byte the board starts with: index 0..0x7F, value 0..0xFF.
// Returns an empty string on success, else a message naming the argument.
std::string ParseCmosSetting(const std::string &text, uint8_t &index, uint8_t &value);

}  // namespace boardsim
