// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board memory given back after a boot and handed out cleared reads zero, as memory
// does at power-on: where the foundation said the boot wrote, or, with no word from
// it, wherever the boot touched a page. Handed out with leftovers, it keeps what the
// last boot left until its owner settles them.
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

// Leftovers: what the last boot left stays for the next owner, and settling clears
// what the next boot did not write over; in a range of the stale fill only the fill
// bytes, so that a write of the next boot where it was given nothing still shows.
TEST(MemoryRegionTest, LeftoversStayUntilSettledOutsideWhatTheNextBootWrote) {
  constexpr size_t OTHER = (3u << 20) + (128u << 10);  // a size of this test's own
  const auto fill = [](sim::MemoryRegion &region, size_t at, size_t n, uint8_t value) {
    std::memset(region.data() + at, value, n);
  };
  const auto leave = [&](sim::MemoryRegion &region) {
    fill(region, 0, 4096, 0xAB);
    region.MarkLeftover(region.data(), 4096);
    fill(region, 8192, 8192, 0xAF);
    region.MarkLeftover(region.data() + 8192, 8192, 0xAF);
    fill(region, 32768, 4096, 0x11);
    region.MarkUsed(region.data() + 32768, 4096);
  };
  uint8_t *first = nullptr;
  {
    sim::MemoryRegion region(OTHER);
    first = region.data();
    leave(region);
  }
  {
    sim::MemoryRegion region(OTHER, sim::MemoryRegion::HandOut::WithLeftovers);
    if (region.data() != first) GTEST_SKIP() << "the region was not kept (other regions fill the keep list)";
    ASSERT_TRUE(region.HasLeftovers());
    EXPECT_EQ(region.data()[4095], 0xAB) << "left as it was";
    EXPECT_EQ(region.data()[8192], 0xAF) << "left as it was";
    EXPECT_TRUE(AllZero(region.data() + 32768, 4096)) << "marked used: cleared when given back";
    region.data()[12000] = 0x77;  // the next boot writes where it was given nothing
    const sim::MemoryRegion::Span written[] = {{region.data() + 9000, 1000}, {region.data(), 2048}};
    region.SettleLeftovers(written, 2);
    EXPECT_FALSE(region.HasLeftovers());
    EXPECT_EQ(region.data()[2047], 0xAB) << "written over by the boot: not the settle's";
    EXPECT_TRUE(AllZero(region.data() + 2048, 2048)) << "any bytes left over, not written over";
    EXPECT_TRUE(AllZero(region.data() + 8192, 9000 - 8192));
    EXPECT_EQ(region.data()[9000], 0xAF) << "written over by the boot";
    EXPECT_TRUE(AllZero(region.data() + 10000, 12000 - 10000));
    EXPECT_EQ(region.data()[12000], 0x77) << "a write into the stale fill stays";
    EXPECT_TRUE(AllZero(region.data() + 12001, 16384 - 12001));
    leave(region);
  }
  sim::MemoryRegion region(OTHER);
  ASSERT_EQ(region.data(), first);
  EXPECT_TRUE(AllZero(region.data(), OTHER)) << "handed out cleared: the leftovers are cleared";
}

// A session holds two regions at once and gives them back in the reverse order of
// taking them (its members); the fuzz harnesses make both the same size. The next
// session's regions must each be the same one again, with its own leftovers: the
// other's would be settled away, byte by byte, at every boot.
TEST(MemoryRegionTest, TwoRegionsOfOneSizeComeBackToTheSameOwners) {
  constexpr size_t PAIR = (3u << 20) + (192u << 10);  // a size of this test's own
  uint8_t *firstData = nullptr, *secondData = nullptr;
  {
    sim::MemoryRegion first(PAIR), second(PAIR);
    firstData = first.data();
    secondData = second.data();
    first.data()[0] = 0xAF;
    first.MarkLeftover(first.data(), 1, 0xAF);
    second.data()[1] = 0x5A;
    second.MarkLeftover(second.data() + 1, 1);
  }
  sim::MemoryRegion first(PAIR, sim::MemoryRegion::HandOut::WithLeftovers);
  sim::MemoryRegion second(PAIR, sim::MemoryRegion::HandOut::WithLeftovers);
  if (first.data() != firstData && first.data() != secondData)
    GTEST_SKIP() << "the regions were not kept (other regions fill the keep list)";
  EXPECT_EQ(first.data(), firstData);
  EXPECT_EQ(second.data(), secondData);
  EXPECT_EQ(first.data()[0], 0xAF);
  EXPECT_EQ(second.data()[1], 0x5A);
}

// With as many regions kept as there is room for, the region given back last is kept
// and the one given back longest ago goes: the owner that just gave one back finds it
// again, leftovers and all, whatever other sizes were given back before.
TEST(MemoryRegionTest, TheRegionGivenBackLastIsKeptWhenTheListIsFull) {
  constexpr size_t BASE = (3u << 20) + (256u << 10);  // sizes of this test's own
  for (size_t i = 0; i < 6; ++i) {
    sim::MemoryRegion other(BASE + (i + 1) * 4096);
    other.MarkUsed(other.data(), 1);
  }
  uint8_t *given = nullptr;
  {
    sim::MemoryRegion region(BASE);
    given = region.data();
    region.data()[0] = 0x5A;
    region.MarkLeftover(region.data(), 1);
  }
  sim::MemoryRegion again(BASE, sim::MemoryRegion::HandOut::WithLeftovers);
  EXPECT_EQ(again.data(), given);
  EXPECT_TRUE(again.HasLeftovers());
  EXPECT_EQ(again.data()[0], 0x5A);
}

}  // namespace
