// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "scenario/NumberText.h"

#include <cstdio>

namespace sim {
namespace {

// Reads typed numbers digit by digit against the caller's limit. ParseNumber picks the base from
// the prefix, has DigitValue judge each character, and reports failure through its returned text,
// which quotes the input.
std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ParseNumber(const std::string &text, uint64_t max, uint64_t &value) {
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const int base = hex ? 16 : 10;
  const size_t first = hex ? 2 : 0;
  // Catches the empty text and a bare "0x", neither of which has a digit for the loop to refuse.
  if (text.size() == first) return Quoted(text) + " is not a number: use decimal digits, or 0x and hex digits";
  uint64_t v = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0)
      return Quoted(text) + " is not a number: use decimal digits, or 0x and hex digits (no sign, no blanks)";
    // Checked before the step, so that no limit, however wide, lets the value wrap.
    const auto d = static_cast<uint64_t>(digit);
    // With max 255, "256" reaches v = 25 and d = 6: (255 - 6) / 10 is 24, so it is refused, while
    // "255" gives 250 / 10 = 25 and passes. Testing d > max first keeps max - d from wrapping.
    if (d > max || v > (max - d) / static_cast<uint64_t>(base)) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "0x%llX", static_cast<unsigned long long>(max));
      return Quoted(text) + " is larger than " + limit;
    }
    v = v * static_cast<uint64_t>(base) + d;
  }
  value = v;
  return {};
}

}  // namespace sim
