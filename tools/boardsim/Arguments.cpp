// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Arguments.h"

#include <cstdio>

namespace boardsim {
namespace {

// Splits a CMOS setting typed as INDEX=VALUE at its first equals sign and range-checks each half
// through ParseNumber, answering with an empty string or a message that quotes the whole argument.
std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

}  // namespace

std::string ParseCmosSetting(const std::string &text, uint8_t &index, uint8_t &value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return Quoted(text) + ": expected INDEX=VALUE, e.g. 0x76=1";
  uint64_t i = 0, v = 0;
  std::string error = ParseNumber(text.substr(0, eq), 0x7F, i);
  if (!error.empty()) return Quoted(text) + ": the CMOS index " + error;
  error = ParseNumber(text.substr(eq + 1), 0xFF, v);
  if (!error.empty()) return Quoted(text) + ": the byte value " + error;
  // Both outputs are written only here, after both halves parsed, so a bad value leaves the
  // caller's index untouched too.
  index = static_cast<uint8_t>(i);
  value = static_cast<uint8_t>(v);
  return {};
}

}  // namespace boardsim
