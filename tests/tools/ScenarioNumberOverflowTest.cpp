// SPDX-License-Identifier: BSD-2-Clause-Patent
// A scenario file with a number too large for JSON's number types is refused with a
// message, as any other malformed file is; it does not end boardsim.
#include <gtest/gtest.h>

#include "scenario/Scenarios.h"

namespace {

TEST(ScenarioNumberOverflow, ANumberPastEveryJsonTypeIsRefusedWithAMessage) {
  for (const char *text : {R"({"boots": 1e999})", R"({"cmos": {"0x76": -1e400}})", "[1, 55e555]"}) {
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(text, error)) << text;
    EXPECT_NE(error.find("not JSON"), std::string::npos) << text << ": " << error;
    EXPECT_NE(error.find("number overflow"), std::string::npos) << text << ": " << error;
  }
}

}  // namespace
