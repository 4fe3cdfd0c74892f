// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_GUID in the UEFI layout, written in registry form and parsed at compile time,
// so that every GUID of the board stands once, in the form its owner publishes.
#pragma once

#include "Efi.h"

struct EFI_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

namespace GuidDetail {
// Not constexpr: reaching one of these makes a malformed GUID a compile-time error.
void GuidTextHasNonHexDigit();
void GuidTextIsNot8_4_4_4_12();

constexpr uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  GuidTextHasNonHexDigit();
  return 0;
}
constexpr uint32_t Hex(const char *s, int first, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[first + i]);
  return v;
}
}  // namespace GuidDetail

// "8-4-4-4-12" registry form, e.g. Guid("e7a19242-a532-210f-7d3a-42bc17189421").
consteval EFI_GUID Guid(const char (&s)[37]) {
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') GuidDetail::GuidTextIsNot8_4_4_4_12();
  using GuidDetail::Hex;
  EFI_GUID g{Hex(s, 0, 8), static_cast<uint16_t>(Hex(s, 9, 4)), static_cast<uint16_t>(Hex(s, 14, 4)), {}};
  const int bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(Hex(s, bytePos[i], 2));
  return g;
}

// GUIDs compare as 16-byte values.
constexpr bool GuidEqual(const EFI_GUID &a, const EFI_GUID &b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

inline constexpr size_t GUID_STRING_LENGTH = 36;

// Writes the lower-case registry form and a NUL into out (37 bytes).
inline void FormatGuid(const EFI_GUID &g, char (&out)[GUID_STRING_LENGTH + 1]) {
  constexpr char digits[] = "0123456789abcdef";
  size_t n = 0;
  auto put = [&](uint32_t value, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) out[n++] = digits[(value >> (4 * i)) & 0xF];
  };
  put(g.Data1, 8);
  out[n++] = '-';
  put(g.Data2, 4);
  out[n++] = '-';
  put(g.Data3, 4);
  out[n++] = '-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[n++] = '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[n] = '\0';
}
