// SPDX-License-Identifier: BSD-2-Clause-Patent
// CopyMem moves bytes as memmove does, whichever way the two ranges overlap: the
// migration and the variable services copy within one region as well as between two.
// In the hosted builds the board's own memory takes another path than the rest
// (the C library's routines, past the sanitizer's checks), so each case runs in both.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "BaseMemory.h"
#include "BoardMemory.h"
#include "scenario/MemoryRegion.h"

namespace {

struct CopyCase {
  const char *what;
  size_t to;
  size_t from;
  size_t length;
};

constexpr size_t BYTES = 32;

TEST(BaseMemoryTest, CopyMemMovesLikeMemmoveForEveryOverlapInTheBoardsMemoryAndElsewhere) {
  const CopyCase cases[] = {
      {"apart", 0, 16, 8},
      {"touching, destination first", 0, 8, 8},
      {"touching, source first", 8, 0, 8},
      {"overlapping, destination first", 2, 6, 12},
      {"overlapping, source first", 6, 2, 12},
      {"onto itself", 4, 4, 10},
      {"nothing", 3, 9, 0},
  };
  sim::MemoryRegion board(64 * 1024);
  std::array<uint8_t, BYTES> own{};
  for (uint8_t *got : {own.data(), board.data() + board.size() - BYTES}) {
    for (const CopyCase &c : cases) {
      std::array<uint8_t, BYTES> expected{};
      for (size_t i = 0; i < BYTES; ++i) expected[i] = got[i] = static_cast<uint8_t>(0xA0 + i);
      std::memmove(&expected[c.to], &expected[c.from], c.length);
      CopyMem(&got[c.to], &got[c.from], c.length);
      EXPECT_EQ(0, std::memcmp(got, expected.data(), BYTES)) << c.what << (got == own.data() ? "" : ", board memory");
    }
  }
}

TEST(BaseMemoryTest, OnlyRangesWhollyInsideARegionCountAsTheBoardsMemory) {
  sim::MemoryRegion board(64 * 1024);
  uint8_t *end = board.data() + board.size();
  EXPECT_TRUE(sim::IsBoardMemory(board.data(), board.size()));
  EXPECT_TRUE(sim::IsBoardMemory(end - 16, 16));
  EXPECT_FALSE(sim::IsBoardMemory(end - 16, 17)) << "one byte past the end";
  EXPECT_FALSE(sim::IsBoardMemory(board.data() - 1, 2)) << "one byte before the start";
  std::array<uint8_t, 16> own{};
  EXPECT_FALSE(sim::IsBoardMemory(own.data(), own.size()));

  SetMem(end - 16, 16, 0x5A);
  EXPECT_EQ(end[-16], 0x5A);
  EXPECT_EQ(end[-1], 0x5A);
  EXPECT_EQ(end[-17], 0);
}

#if defined(__SANITIZE_ADDRESS__)
// A fill that runs out of the board's memory, or never was in it, is the sanitizer's
// to check, as every other fill.
TEST(BaseMemoryDeathTest, AFillPastAHeapBlockIsStillReported) {
  EXPECT_DEATH(
      {
        auto *block = new uint8_t[24];
        SetMem(block, 25, 0);
        delete[] block;
      },
      "heap-buffer-overflow");
}
#endif

}  // namespace
