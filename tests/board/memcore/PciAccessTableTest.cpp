// SPDX-License-Identifier: BSD-2-Clause-Patent
// The core's PciAccessTable: mechanism 1 and the memory-mapped window reach the same
// configuration space; what is not there reads all ones.
#include "Arch.h"
#include "BoardFixture.h"
#include "memcore/PciAccessTable.h"

namespace {

using memcore::CORE_PCI_ACCESS_TABLE;

// A record's address: bus 27:20, device 19:15, function 14:12, register 11:0; the
// width codes 0x100 (2 bytes) and 0x200 (4 bytes).
constexpr uint32_t Address(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return bus << 20 | device << 15 | function << 12 | reg;
}
constexpr uint32_t WIDTH_16 = 0x100, WIDTH_32 = 0x200;

class PciAccessTableTest : public BoardTest {
 protected:
  uint32_t Read(uint32_t address, uint32_t access, uint32_t segment = 0) {
    const PciAccessRecord record{address, segment, access, 0};
    uint32_t buffer = 0;
    CORE_PCI_ACCESS_TABLE.ConfigRead(&record, &buffer);
    return buffer;
  }
};

TEST_F(PciAccessTableTest, BothPathsReachTheLpcBridge) {
  board();
  const uint32_t ids = Read(Address(0, 31, 0, 0), WIDTH_32);
  EXPECT_EQ(ids & 0xFFFF, 0x8086u);
  EXPECT_EQ(Read(Address(0, 31, 0, 2), WIDTH_16), ids >> 16);

  const PciAccessRecord record{Address(0, 31, 0, 0), 0, WIDTH_32, 0};
  const uint32_t window = CORE_PCI_ACCESS_TABLE.MmioAddress(&record);
  EXPECT_EQ(window, memcore::PCI_EXPRESS_BASE + 0xF8000u);
  EXPECT_EQ(Arch::MmioRead32(window), ids);
}

TEST_F(PciAccessTableTest, AbsentFunctionsAndOtherSegmentsReadAllOnes) {
  board();
  EXPECT_EQ(Read(Address(0, 23, 0, 0x40), WIDTH_32), 0xFFFFFFFFu);
  EXPECT_EQ(Read(Address(0, 31, 0, 0), WIDTH_16, 1), 0xFFFFu);
  const PciAccessRecord other{Address(0, 31, 0, 0), 1, WIDTH_32, 0};
  EXPECT_EQ(CORE_PCI_ACCESS_TABLE.MmioAddress(&other), 0u);
}

}  // namespace
