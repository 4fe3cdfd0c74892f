// SPDX-License-Identifier: BSD-2-Clause-Patent
// The flash size the record carries, read from the flash descriptor through the SPI
// controller's descriptor window.
#include "FlashProtectFixture.h"

namespace {

constexpr uint32_t MiB = 1u << 20;

class FlashSizeTest : public FlashProtectTest {
 protected:
  void SetUp() override { StartFirmware(); }
  // FLMAP0 with its component count field; FLCOMP with these densities.
  void Descriptor(uint32_t countField, uint32_t flcomp) {
    auto &spi = board().spiFlash();
    spi.SetDescriptorDword(0, 1, (spi.DescriptorDword(0, 1) & ~0x300u) | countField << 8);
    spi.SetDescriptorDword(1, 0, flcomp);
  }
};

TEST_F(FlashSizeTest, OneOrTwoPartsAddUp) {
  const struct {
    std::vector<uint32_t> parts;
    uint32_t size;
  } cases[] = {
      {{16 * MiB}, 16 * MiB},
      {{16 * MiB, 8 * MiB}, 24 * MiB},
      {{512u << 10}, 512u << 10},
      {{32 * MiB, 32 * MiB}, 64 * MiB},
      {{8 * MiB, 512u << 10}, 8 * MiB + (512u << 10)},
  };
  for (const auto &c : cases) {
    board().spiFlash().SetFlashParts(c.parts);
    EXPECT_EQ(ReadFlashSizeFromDescriptor(), c.size) << c.parts.size() << " part(s)";
  }
}

// Component byte 0x45: part 1 is 16 MiB, part 2 8 MiB. Only a count field of 1
// means two parts; 2 and 3 count the first alone. Bits above the low byte of
// FLCOMP are clock settings and do not count.
TEST_F(FlashSizeTest, TheCountFieldDecidesWhetherTheSecondDensityCounts) {
  const struct {
    uint32_t countField;
    uint32_t size;
  } cases[] = {{0, 16 * MiB}, {1, 24 * MiB}, {2, 16 * MiB}, {3, 16 * MiB}};
  for (const auto &c : cases) {
    Descriptor(c.countField, 0xFFFFFF45u);
    EXPECT_EQ(ReadFlashSizeFromDescriptor(), c.size) << "count field " << c.countField;
  }
}

// Density codes 8 to 15 are reserved. The size is 512 KiB << code summed in 32 bits,
// as every reader of the descriptor computes it: 12 reads 2 GiB, and 13 to 15 do not
// fit and count 0, which is also what a flash without a readable descriptor (all
// ones, code 15) gives. Kept so: the record's size then says "unknown" rather than
// a size no part has, and a peer that reads the same descriptor gets the same.
TEST_F(FlashSizeTest, ReservedDensityCodesCountAsTheirSizeIn32Bits) {
  const uint32_t oneFlash[16] = {0x80000,    0x100000,  0x200000,  0x400000,   0x800000,   0x1000000,
                                 0x2000000,  0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x40000000,
                                 0x80000000, 0,         0,         0};
  for (uint32_t code = 0; code < 16; ++code) {
    Descriptor(0, 0x50 | code);
    EXPECT_EQ(ReadFlashSizeFromDescriptor(), oneFlash[code]) << "one part, code " << code;
  }
  const struct {
    uint32_t flcomp;
    uint32_t size;
  } twoParts[] = {
      {0xD5, 0x1000000},   // 16 MiB and a part of code 13: the first alone
      {0x4D, 0x800000},    // code 13 and 8 MiB: the second alone
      {0xFF, 0},           // both reserved
      {0xCC, 0},           // 2 GiB twice wraps to 0
      {0xC5, 0x81000000},  // 16 MiB and 2 GiB
  };
  for (const auto &c : twoParts) {
    Descriptor(1, c.flcomp);
    EXPECT_EQ(ReadFlashSizeFromDescriptor(), c.size) << "two parts, FLCOMP 0x" << std::hex << c.flcomp;
  }
}

TEST_F(FlashSizeTest, TheWindowIsLeftOnTheComponentSection) {
  ReadFlashSizeFromDescriptor();
  EXPECT_EQ(board().spiFlash().Fdoc(), 0x1000u) << "section 1, dword 0";
}

// Without a descriptor (erased flash, or a controller early firmware left
// unprogrammed) every dword reads all ones: one part of density code 15, whose size
// does not fit 32 bits and reads 0.
TEST_F(FlashSizeTest, NoReadableDescriptorGivesSizeZero) {
  board().spiFlash().faults().noDescriptor = true;
  EXPECT_EQ(ReadFlashSizeFromDescriptor(), 0u);
  board().spiFlash().faults() = {};
  board().spiFlash().faults().barUnprogrammed = true;
  EXPECT_EQ(ReadFlashSizeFromDescriptor(), 0u);
}

}  // namespace
