// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "BoardMemory.h"

#include <cstring>
#include <utility>
#include <vector>

#include "ArchMemory.h"

namespace sim {
namespace {

// A boot maps two regions and keeps a few for the next boots: a short list.
thread_local std::vector<std::pair<const uint8_t *, size_t>> g_regions;

}  // namespace

void NoteBoardMemory(const uint8_t *base, size_t size) { g_regions.emplace_back(base, size); }

void ForgetBoardMemory(const uint8_t *base) {
  for (auto it = g_regions.begin(); it != g_regions.end(); ++it) {
    if (it->first != base) continue;
    g_regions.erase(it);
    return;
  }
}

bool IsBoardMemory(const void *begin, size_t length) {
  const auto at = reinterpret_cast<uintptr_t>(begin);
  for (const auto &[base, size] : g_regions) {
    const auto offset = at - reinterpret_cast<uintptr_t>(base);
    if (offset < size && length <= size - offset) return true;
  }
  return false;
}

// x86's string instructions fill and copy a block faster than the C library's
// 32-bit routines (16-byte stores), and no sanitizer intercepts them. A copy onto an
// overlapping range above its source must run backwards and goes to memmove.
void FillBoardMemory(void *buffer, size_t length, uint8_t value) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("rep stosb" : "+D"(buffer), "+c"(length) : "a"(value) : "memory");
#else
  std::memset(buffer, value, length);
#endif
}

void MoveBoardMemory(void *destination, const void *source, size_t length) {
#if defined(__i386__) || defined(__x86_64__)
  const auto d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
  if (d <= s || d - s >= length) {
    __asm__ volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(length) : : "memory");
    return;
  }
#endif
  std::memmove(destination, source, length);
}

}  // namespace sim

// Whether the build checks memory accesses (AddressSanitizer): without, no range needs
// the checked routines, and every fill and copy takes the string instructions.
#if defined(__SANITIZE_ADDRESS__)
#define MEMHOOKS_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMHOOKS_CHECKED_MEMORY 1
#endif
#endif
#ifndef MEMHOOKS_CHECKED_MEMORY
#define MEMHOOKS_CHECKED_MEMORY 0
#endif

// The facade's copy and fill (ArchMemory.h), which CopyMem and SetMem call.
namespace ArchMemory {

void Copy(void *destination, const void *source, uint32_t length) {
  if (!MEMHOOKS_CHECKED_MEMORY || (sim::IsBoardMemory(destination, length) && sim::IsBoardMemory(source, length))) {
    sim::MoveBoardMemory(destination, source, length);
    return;
  }
  // Under AddressSanitizer (clang 14) memmove copies byte by byte: ranges apart go
  // to memcpy.
  const auto d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
  if (d + length <= s || s + length <= d)
    std::memcpy(destination, source, length);
  else
    std::memmove(destination, source, length);
}

void Fill(void *buffer, uint32_t length, uint8_t value) {
  if (!MEMHOOKS_CHECKED_MEMORY || sim::IsBoardMemory(buffer, length))
    sim::FillBoardMemory(buffer, length, value);
  else
    std::memset(buffer, value, length);
}

}  // namespace ArchMemory
