// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board memory given back after a boot and handed to the next one reads zero, as
// memory does at power-on: where the foundation said the boot wrote, or, with no
// word from it, wherever the boot touched a page.
#include <gtest/gtest.h>

#include <cstring>

#include "scenario/MemoryRegion.h"

namespace {

// A size no boot of the other tests uses, so that the region given back is the one
// handed out next.
constexpr size_t SIZE = (3u << 20) + (64u << 10);

bool AllZero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(MemoryRegionTest, TheNextBootFindsZeroWhereTheLastOneWrote) {
  uint8_t *first = nullptr;
  {
    sim::MemoryRegion region(SIZE);
    first = region.data();
    std::memset(region.data(), 0xAB, 4096);
    std::memset(region.data() + SIZE - 8192, 0xCD, 8192);
    region.MarkUsed(region.data(), 4096);
    region.MarkUsed(region.data() + SIZE - 8192, 1u << 20);  // cut at the region's end
  }
  {
    sim::MemoryRegion region(SIZE);
    if (region.data() != first) GTEST_SKIP() << "the region was not kept (other regions fill the keep list)";
    EXPECT_TRUE(AllZero(region.data(), SIZE)) << "the marked ranges are cleared";
    region.data()[SIZE / 2] = 1;  // no marks: every page touched is cleared
    region.data()[17] = 2;
  }
  {
    sim::MemoryRegion region(SIZE);
    ASSERT_EQ(region.data(), first);
    EXPECT_TRUE(AllZero(region.data(), SIZE)) << "the touched pages are cleared";
    // More marks than the region keeps a note of: the last ones still count.
    for (size_t i = 0; i < 12; ++i) {
      region.data()[i * 8192] = 3;
      region.MarkUsed(region.data() + i * 8192, 1);
    }
  }
  sim::MemoryRegion region(SIZE);
  ASSERT_EQ(region.data(), first);
  EXPECT_TRUE(AllZero(region.data(), SIZE)) << "past the marks kept, the touched pages are cleared";
}

}  // namespace
