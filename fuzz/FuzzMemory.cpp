// SPDX-License-Identifier: BSD-2-Clause-Patent
// The harnesses' range comparison and copy (FuzzBoard.h), compiled without sanitizers,
// coverage or the C library's routines (cmake/FuzzTree.cmake): AddressSanitizer's
// memcpy and memcmp check both whole ranges against its shadow before they start,
// and libFuzzer's memcmp hook records the bytes compared, on every call from anywhere.
// The ranges are the board's records and the harness's own copies of them, hundreds of
// KiB for every input, and no fault of the module is found by checking the harness's
// reads of them. The loops take 64 bytes a step and stop only between steps, so the
// compiler makes vector code of them.
#include <cstddef>
#include <cstdint>

#include "BoardMemory.h"
#include "FuzzBoard.h"

namespace fuzz {
namespace {

constexpr size_t STEP = 64;

// The harnesses run as 32-bit code on x86-64 machines, which all have SSE2; the
// compiler's 32-bit default has none.
#if defined(__i386__)
#define FUZZ_VECTOR __attribute__((target("sse2")))
#else
#define FUZZ_VECTOR
#endif

using Word = uint32_t __attribute__((may_alias, aligned(1)));

// Whether the STEP bytes at `a` and `b` differ anywhere.
FUZZ_VECTOR bool StepDiffers(const uint8_t *a, const uint8_t *b) {
  const auto *x = reinterpret_cast<const Word *>(a);
  const auto *y = reinterpret_cast<const Word *>(b);
  uint32_t any = 0;
  for (size_t i = 0; i < STEP / sizeof(Word); ++i) any |= x[i] ^ y[i];
  return any != 0;
}

}  // namespace

FUZZ_VECTOR bool SameBytes(const uint8_t *a, const uint8_t *b, size_t length) {
  size_t at = 0;
  while (at + STEP <= length && !StepDiffers(a + at, b + at)) at += STEP;
  while (at < length && a[at] == b[at]) ++at;
  return at == length;
}

// The board's string copy (BoardMemory.h), past the checks as the ranges here are:
// as fast as a word loop on the screen's 32 KiB, a third faster on CoreHost's 210 KiB.
void CopyRange(uint8_t *to, const uint8_t *from, size_t length) { sim::MoveBoardMemory(to, from, length); }

}  // namespace fuzz
