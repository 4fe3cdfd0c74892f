// SPDX-License-Identifier: BSD-2-Clause-Patent
// Unaligned access to fields of packed records owned by other components. Each
// record names its offsets once (CoreHost.h, PlatformHost.h, ...); code reaches a
// field only through these helpers, so no misaligned pointer is ever formed.
#pragma once

#include <bit>

#include "BaseMemory.h"

inline uint8_t ReadField8(const void *record, uint32_t offset) { return static_cast<const uint8_t *>(record)[offset]; }
inline void WriteField8(void *record, uint32_t offset, uint8_t value) {
  static_cast<uint8_t *>(record)[offset] = value;
}
// Multi-byte fields are little-endian and assembled byte by byte: no misaligned
// pointer, and the compiler makes one load or store of each (IA32 reads and writes
// unaligned data), where a copy loop per field would stay a loop.
inline uint16_t ReadField16(const void *record, uint32_t offset) {
  const uint8_t *b = static_cast<const uint8_t *>(record) + offset;
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline void WriteField16(void *record, uint32_t offset, uint16_t value) {
  uint8_t *b = static_cast<uint8_t *>(record) + offset;
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t ReadField32(const void *record, uint32_t offset) {
  const uint8_t *b = static_cast<const uint8_t *>(record) + offset;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline void WriteField32(void *record, uint32_t offset, uint32_t value) {
  uint8_t *b = static_cast<uint8_t *>(record) + offset;
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[2] = static_cast<uint8_t>(value >> 16);
  b[3] = static_cast<uint8_t>(value >> 24);
}
// A 32-bit pointer stored in a record.
static_assert(sizeof(void *) == sizeof(uint32_t));
inline void *ReadPointerField(const void *record, uint32_t offset) {
  return std::bit_cast<void *>(ReadField32(record, offset));
}
inline void WritePointerField(void *record, uint32_t offset, const void *pointer) {
  WriteField32(record, offset, std::bit_cast<uint32_t>(pointer));
}
