// Memory helpers for code that runs before DRAM and links no C library.
#pragma once

#include "Efi.h"

inline void CopyMem(void *destination, const void *source, UINTN length) {
  auto *d = static_cast<uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  if (d < s) {
    for (UINTN i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (UINTN i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
}

inline void SetMem(void *buffer, UINTN length, uint8_t value) {
  auto *b = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < length; ++i) b[i] = value;
}

inline void ZeroMem(void *buffer, UINTN length) { SetMem(buffer, length, 0); }

inline bool IsZeroMem(const void *buffer, UINTN length) {
  const auto *b = static_cast<const uint8_t *>(buffer);
  for (UINTN i = 0; i < length; ++i)
    if (b[i] != 0) return false;
  return true;
}
