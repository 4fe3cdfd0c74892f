// Memory helpers for code that runs before DRAM and links no C library.
#pragma once

#include "Efi.h"

// The hosted builds (the simulated board, the fuzz harnesses) copy and fill at memory
// speed through the simulated board (sim/BoardMemory.cpp), which leaves the
// sanitizer's checks out where they could find nothing, in the board's own memory.
// The firmware image has no C library and keeps its own loops.
#if __STDC_HOSTED__
void HostCopyMem(void *destination, const void *source, UINTN length);
void HostSetMem(void *buffer, UINTN length, uint8_t value);
#endif

inline void CopyMem(void *destination, const void *source, UINTN length) {
#if __STDC_HOSTED__
  HostCopyMem(destination, source, length);
#else
  auto *d = static_cast<uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  if (d < s) {
    for (UINTN i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (UINTN i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
#endif
}

inline void SetMem(void *buffer, UINTN length, uint8_t value) {
#if __STDC_HOSTED__
  HostSetMem(buffer, length, value);
#else
  auto *b = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < length; ++i) b[i] = value;
#endif
}

inline void ZeroMem(void *buffer, UINTN length) { SetMem(buffer, length, 0); }

inline bool IsZeroMem(const void *buffer, UINTN length) {
  const auto *b = static_cast<const uint8_t *>(buffer);
  for (UINTN i = 0; i < length; ++i)
    if (b[i] != 0) return false;
  return true;
}
