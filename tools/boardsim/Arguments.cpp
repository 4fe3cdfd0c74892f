#include "Arguments.h"

#include <cstdio>

namespace boardsim {
namespace {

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
  if (text.size() == first) return Quoted(text) + " is not a number: use decimal digits, or 0x and hex digits";
  uint64_t v = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0)
      return Quoted(text) + " is not a number: use decimal digits, or 0x and hex digits (no sign, no blanks)";
    // Checked before the step, so that no limit, however wide, lets the value wrap.
    const auto d = static_cast<uint64_t>(digit);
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

std::string ParseCmosSetting(const std::string &text, uint8_t &index, uint8_t &value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return Quoted(text) + ": expected INDEX=VALUE, e.g. 0x76=1";
  uint64_t i = 0, v = 0;
  std::string error = ParseNumber(text.substr(0, eq), 0x7F, i);
  if (!error.empty()) return Quoted(text) + ": the CMOS index " + error;
  error = ParseNumber(text.substr(eq + 1), 0xFF, v);
  if (!error.empty()) return Quoted(text) + ": the byte value " + error;
  index = static_cast<uint8_t>(i);
  value = static_cast<uint8_t>(v);
  return {};
}

}  // namespace boardsim
