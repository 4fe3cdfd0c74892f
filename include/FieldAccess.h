// Unaligned access to fields of packed records owned by other components. Each
// record names its offsets once (CoreHost.h, PlatformHost.h, ...); code reaches a
// field only through these helpers, so no misaligned pointer is ever formed.
#pragma once

#include "BaseMemory.h"

inline uint8_t ReadField8(const void *record, uint32_t offset) { return static_cast<const uint8_t *>(record)[offset]; }
inline void WriteField8(void *record, uint32_t offset, uint8_t value) {
  static_cast<uint8_t *>(record)[offset] = value;
}
inline uint16_t ReadField16(const void *record, uint32_t offset) {
  uint16_t v;
  CopyMem(&v, static_cast<const uint8_t *>(record) + offset, sizeof v);
  return v;
}
inline void WriteField16(void *record, uint32_t offset, uint16_t value) {
  CopyMem(static_cast<uint8_t *>(record) + offset, &value, sizeof value);
}
inline uint32_t ReadField32(const void *record, uint32_t offset) {
  uint32_t v;
  CopyMem(&v, static_cast<const uint8_t *>(record) + offset, sizeof v);
  return v;
}
inline void WriteField32(void *record, uint32_t offset, uint32_t value) {
  CopyMem(static_cast<uint8_t *>(record) + offset, &value, sizeof value);
}
// A 32-bit pointer stored in a record.
inline void *ReadPointerField(const void *record, uint32_t offset) {
  void *p;
  CopyMem(&p, static_cast<const uint8_t *>(record) + offset, sizeof p);
  return p;
}
inline void WritePointerField(void *record, uint32_t offset, const void *pointer) {
  CopyMem(static_cast<uint8_t *>(record) + offset, &pointer, sizeof pointer);
}
