// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory helpers for code that runs before DRAM and links no C library.
#pragma once

#include "ArchMemory.h"
#include "Efi.h"

inline void CopyMem(void *destination, const void *source, UINTN length) {
  ArchMemory::Copy(destination, source, length);
}

inline void SetMem(void *buffer, UINTN length, uint8_t value) { ArchMemory::Fill(buffer, length, value); }

inline void ZeroMem(void *buffer, UINTN length) { SetMem(buffer, length, 0); }

inline bool IsZeroMem(const void *buffer, UINTN length) {
  const auto *b = static_cast<const uint8_t *>(buffer);
  for (UINTN i = 0; i < length; ++i)
    if (b[i] != 0) return false;
  return true;
}
