// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hex text of a boot's bytes, read as little-endian 32-bit words (HOB data and the HOB
// list are 8-byte aligned): each word that `name` gives a name is written as
// "<name>", every other word and the tail past the last whole word as they are. The
// identical-output tests write host addresses so, as board offsets.
#pragma once

#include <cstdint>
#include <string>

template <typename NameOf>
std::string NameHexWords(const std::string &hex, NameOf name) {
  std::string out;
  size_t i = 0;
  for (; i + 8 <= hex.size(); i += 8) {
    uint32_t word = 0;
    for (int b = 3; b >= 0; --b)
      word = word << 8 | static_cast<uint32_t>(std::stoul(hex.substr(i + 2 * b, 2), nullptr, 16));
    const std::string named = name(word);
    out += named.empty() ? hex.substr(i, 8) : "<" + named + ">";
  }
  return out + hex.substr(i);
}
