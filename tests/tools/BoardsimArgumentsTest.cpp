// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's --cmos values: exactly decimal or 0x hex, and a refusal that names the
// argument and what was wrong with it.
#include <gtest/gtest.h>

#include "boardsim/Arguments.h"

namespace {

TEST(BoardsimArguments, CmosSettingsTakeDecimalOrHexAndNothingElse) {
  struct Case {
    const char *text;
    bool accepted;
    uint8_t index, value;
    const char *complaint;  // part of the message for a refused one
  };
  const Case cases[] = {
      {"0x76=1", true, 0x76, 1, ""},
      {"118=0xFF", true, 0x76, 0xFF, ""},
      {"0X7f=0", true, 0x7F, 0, ""},
      {"010=1", true, 10, 1, ""},  // decimal ten, not octal eight
      {"08=1", true, 8, 1, ""},
      {"-4294967295=7", false, 0, 0, "CMOS index \"-4294967295\" is not a number"},
      {"+0x50=+1", false, 0, 0, "CMOS index \"+0x50\" is not a number"},
      {"0x50= 1", false, 0, 0, "byte value \" 1\" is not a number"},
      {"\t0x50=1", false, 0, 0, "is not a number"},
      {"0x80=1", false, 0, 0, "\"0x80\" is larger than 0x7F"},
      {"0x50=256", false, 0, 0, "\"256\" is larger than 0xFF"},
      {"0x50=", false, 0, 0, "byte value \"\" is not a number"},
      {"0x=1", false, 0, 0, "CMOS index \"0x\" is not a number"},
      {"0x50", false, 0, 0, "expected INDEX=VALUE"},
      {"99999999999999999999999=1", false, 0, 0, "is larger than 0x7F"},
  };
  for (const auto &c : cases) {
    uint8_t index = 0, value = 0;
    const std::string error = boardsim::ParseCmosSetting(c.text, index, value);
    EXPECT_EQ(error.empty(), c.accepted) << c.text << ": " << error;
    if (c.accepted) {
      EXPECT_EQ(index, c.index) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << "names the argument: " << error;
      EXPECT_NE(error.find(c.complaint), std::string::npos) << c.text << ": " << error;
    }
  }
}

}  // namespace
