// CopyMem moves bytes as memmove does, whichever way the two ranges overlap: the
// migration and the variable services copy within one region as well as between two.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "BaseMemory.h"

namespace {

struct CopyCase {
  const char *what;
  size_t to;
  size_t from;
  size_t length;
};

TEST(BaseMemoryTest, CopyMemMovesLikeMemmoveForEveryOverlap) {
  const CopyCase cases[] = {
      {"apart", 0, 16, 8},
      {"touching, destination first", 0, 8, 8},
      {"touching, source first", 8, 0, 8},
      {"overlapping, destination first", 2, 6, 12},
      {"overlapping, source first", 6, 2, 12},
      {"onto itself", 4, 4, 10},
      {"nothing", 3, 9, 0},
  };
  for (const CopyCase &c : cases) {
    std::array<uint8_t, 32> expected{}, got{};
    for (size_t i = 0; i < got.size(); ++i) expected[i] = got[i] = static_cast<uint8_t>(0xA0 + i);
    std::memmove(&expected[c.to], &expected[c.from], c.length);
    CopyMem(&got[c.to], &got[c.from], c.length);
    EXPECT_EQ(got, expected) << c.what;
  }
}

}  // namespace
