// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's command-line values: what a person types for a number or a CMOS byte.
//
// Input: the limit (u64, or one of the limits boardsim uses when the first byte is
// below 0x80), then the text.
//
// Whatever the input:
//  - a number is taken only when it is no larger than the limit, and it is the
//    number the text writes: the text is its digits in decimal, or 0x / 0X and its
//    hex digits, with leading zeros allowed;
//  - a refused text leaves the value as it was and gets a message that quotes it;
//  - a CMOS setting is taken only as INDEX=VALUE with both parts numbers in range.
#include <cctype>
#include <string>

#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "boardsim/Arguments.h"

namespace {

constexpr uint64_t UNTOUCHED = 0x5A5A5A5A5A5A5A5Aull;

// The digits of the text without its prefix and leading zeros, in lower case.
std::string Digits(const std::string &text, bool hex) {
  std::string d = text.substr(hex ? 2 : 0);
  const size_t nonZero = d.find_first_not_of('0');
  d = nonZero == std::string::npos ? "0" : d.substr(nonZero);
  for (char &c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d;
}

std::string Written(uint64_t value, bool hex) {
  char text[32];
  std::snprintf(text, sizeof text, hex ? "%llx" : "%llu", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.U8();
  const uint64_t limits[] = {0x7F, 0xFF, 0xFFFF, 0xFFFFFFFFull, ~0ull};
  const uint64_t given = in.U32() | (static_cast<uint64_t>(in.U32()) << 32);
  const uint64_t max = choice < 0x80 ? limits[choice % 5] : given;
  const auto bytes = in.Rest();
  const std::string text(bytes.begin(), bytes.end());

  uint64_t value = UNTOUCHED;
  const std::string error = boardsim::ParseNumber(text, max, value);
  if (error.empty()) {
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    FUZZ_CHECK(value <= max, "ParseNumber took a number larger than its limit");
    FUZZ_CHECK(Digits(text, hex) == Written(value, hex),
               "ParseNumber took \"" + text + "\" as " + std::to_string(value));
  } else {
    FUZZ_CHECK(value == UNTOUCHED, "ParseNumber refused a text but changed the value");
    FUZZ_CHECK(error.find("\"" + text + "\"") != std::string::npos, "ParseNumber's message does not quote the text");
  }

  uint8_t index = 0xAA, byte = 0xBB;
  const std::string cmosError = boardsim::ParseCmosSetting(text, index, byte);
  if (cmosError.empty()) {
    const size_t eq = text.find('=');
    FUZZ_CHECK(eq != std::string::npos && index <= 0x7F, "ParseCmosSetting took \"" + text + "\"");
    uint64_t i = 0, v = 0;
    FUZZ_CHECK(boardsim::ParseNumber(text.substr(0, eq), 0x7F, i).empty() && i == index &&
                   boardsim::ParseNumber(text.substr(eq + 1), 0xFF, v).empty() && v == byte,
               "ParseCmosSetting's index or value is not what the text writes");
  } else {
    FUZZ_CHECK(index == 0xAA && byte == 0xBB, "ParseCmosSetting refused a text but changed the setting");
  }
  return 0;
}
