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
