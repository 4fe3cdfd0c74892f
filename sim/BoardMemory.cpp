#include "BoardMemory.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>
#include <vector>

#include "BaseMemory.h"

namespace sim {
namespace {

// A boot maps two regions and keeps a few for the next boots: a short list.
thread_local std::vector<std::pair<const uint8_t *, size_t>> g_regions;

// The C library's own entry, looked up in the C library: in a process that runs
// AddressSanitizer, `memset` anywhere else is the sanitizer's interceptor.
template <typename Function>
Function FromCLibrary(const char *name, Function fallback) {
  void *library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  void *found = library != nullptr ? dlsym(library, name) : nullptr;
  return found != nullptr ? reinterpret_cast<Function>(found) : fallback;
}

using Memset = void *(*)(void *, int, size_t);
using Memmove = void *(*)(void *, const void *, size_t);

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
// 32-bit routines (16-byte stores); a copy onto an overlapping range above its source
// runs backwards, which they do a byte at a time, and goes to memmove instead.
void FillBoardMemory(void *buffer, size_t length, uint8_t value) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("rep stosb" : "+D"(buffer), "+c"(length) : "a"(value) : "memory");
#else
  static const Memset libcMemset = FromCLibrary<Memset>("memset", &std::memset);
  libcMemset(buffer, value, length);
#endif
}

void MoveBoardMemory(void *destination, const void *source, size_t length) {
  const auto d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
#if defined(__i386__) || defined(__x86_64__)
  if (d <= s || d - s >= length) {
    __asm__ volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(length) : : "memory");
    return;
  }
#endif
  static const Memmove libcMemmove = FromCLibrary<Memmove>("memmove", &std::memmove);
  libcMemmove(destination, source, length);
}

}  // namespace sim

// The hosted builds' CopyMem and SetMem (BaseMemory.h).
void HostCopyMem(void *destination, const void *source, UINTN length) {
  if (sim::IsBoardMemory(destination, length) && sim::IsBoardMemory(source, length)) {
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

void HostSetMem(void *buffer, UINTN length, uint8_t value) {
  if (sim::IsBoardMemory(buffer, length))
    sim::FillBoardMemory(buffer, length, value);
  else
    std::memset(buffer, value, length);
}
