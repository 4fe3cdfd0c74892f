// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's numbers at the widest limit: a value one past 64 bits is too large,
// not the number it wraps to.
#include <gtest/gtest.h>

#include "boardsim/Arguments.h"

namespace {

TEST(BoardsimNumberLimit, TheWidestLimitTakesItsMaximumAndRefusesWhatWouldWrap) {
  struct Case {
    const char *text;
    bool accepted;
    uint64_t value;
  };
  const Case cases[] = {
      {"18446744073709551615", true, ~0ull},     {"0xFFFFFFFFFFFFFFFF", true, ~0ull},
      {"000018446744073709551615", true, ~0ull}, {"18446744073709551616", false, 0},  // 2^64 would wrap to 0
      {"18446744073709551625", false, 0},                                             // would wrap to 9
      {"0x10000000000000000", false, 0},                                              // would wrap to 0
      {"184467440737095516150", false, 0},
  };
  for (const Case &c : cases) {
    uint64_t value = 0x1234;
    const std::string error = boardsim::ParseNumber(c.text, ~0ull, value);
    EXPECT_EQ(error.empty(), c.accepted) << c.text << ": " << error;
    EXPECT_EQ(value, c.accepted ? c.value : 0x1234u) << c.text;
    if (!c.accepted) {
      EXPECT_NE(error.find("is larger than 0xFFFFFFFFFFFFFFFF"), std::string::npos) << error;
    }
  }
}

}  // namespace
