// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory error records bit by bit: which CMOS byte and bits a failed location sets.
#include <gtest/gtest.h>

#include "memerror/CmosRecords.h"

namespace {

TEST(CmosRecords, ALocationNamesItsRecordByteAndBits) {
  struct Case {
    uint8_t socket, channel, dimm;
    uint8_t index, mask;
  };
  const Case cases[] = {
      {0, 5, 1, 0x52, 0x08},
      {0, 4, MEMORY_LOCATION_NOT_GIVEN, 0x52, 0x03},
      {1, 0, 0, 0x53, 0x01},
      {0, 0, 0, 0x51, 0x01},
      {0, 3, 1, 0x51, 0x80},
      {1, 6, 0, 0x54, 0x10},
      {1, 7, MEMORY_LOCATION_NOT_GIVEN, 0x54, 0xC0},
      // A DIMM number past 1 marks the whole channel, never a neighbour's bits.
      {0, 0, 2, 0x51, 0x03},
      {0, 2, 3, 0x51, 0x30},
      {1, 7, 0xFE, 0x54, 0xC0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(BadDimmBitsIndex(c.socket, c.channel), c.index) << int(c.socket) << "/" << int(c.channel);
    EXPECT_EQ(BadDimmBitsMask(c.channel, c.dimm), c.mask) << int(c.channel) << "/" << int(c.dimm);
    const uint8_t field = BadDimmBitsField(c.mask, c.channel);
    EXPECT_EQ(field, c.dimm > 1 ? 0x3 : 1u << c.dimm);
  }
}

}  // namespace
