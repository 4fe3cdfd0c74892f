// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI flash controller model: its configuration header, the descriptor window
// and what a reset or a fault does to them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Arch.h"
#include "scenario/Board.h"

namespace {

// Drives the simulated SPI flash controller through its PCI configuration space and its
// memory-mapped registers, as firmware would. Each test gets a fresh board made the current
// machine; descriptor reads first find the BAR, then select a dword and read it back. The address
// below is bus 0, device 31, function 5: 0x800FD000.
constexpr uint32_t ECAM_SPI = 0x80000000u + (31u << 15) + (5u << 12);

struct SpiBoard : ::testing::Test {
  sim::Board board;
  // Declared after the board because it refers to the board's machine, and members initialise in
  // order.
  sim::ScopedMachine current{board.machine()};
  uint32_t Bar() { return Arch::MmioRead32(ECAM_SPI + 0x10) & ~0xFFFu; }
  uint32_t Dword(uint32_t section, uint32_t index) {
    // Section goes in bits 12 and up, the dword index in bits 2 to 11: section 3, index 7 writes
    // 0x301C.
    Arch::MmioWrite32(Bar() + 0xB4, section << 12 | index << 2);
    return Arch::MmioRead32(Bar() + 0xB8);
  }
};

TEST_F(SpiBoard, TheDescriptorWindowShowsSignatureCountAndDensities) {
  board.spiFlash().SetFlashParts({16u << 20, 8u << 20});
  EXPECT_EQ(Arch::MmioRead16(ECAM_SPI), 0x8086);
  EXPECT_EQ(Bar(), 0xFE010000u);
  EXPECT_EQ(Dword(0, 0), 0x0FF0A55Au);
  EXPECT_EQ((Dword(0, 1) >> 8) & 3, 1u) << "two components";
  // Each nibble is a density as 512 KiB shifted left: 5 gives 16 MiB for the first part, 4 gives 8
  // MiB for the second.
  EXPECT_EQ(Dword(1, 0) & 0xFF, 0x45u) << "16 MiB and 8 MiB";
  EXPECT_EQ(Dword(3, 7), 0xFFFFFFFFu) << "an unused descriptor dword reads as erased flash";
  EXPECT_NE(Arch::MmioRead32(Bar() + 0x04) & (1u << 14), 0u) << "descriptor valid";
}

TEST_F(SpiBoard, OnlyTheSelectionBitsOfFdocHoldAndAResetClearsThem) {
  Arch::MmioWrite32(Bar() + 0xB4, 0xFFFFFFFF);
  EXPECT_EQ(Arch::MmioRead32(Bar() + 0xB4), 0x7FFCu);
  Arch::MmioWrite32(ECAM_SPI + 0x10, 0);
  EXPECT_EQ(Bar(), 0xFE010000u) << "early firmware's BAR stays";
  board.Reset(sim::BootEnd::WarmReset);
  // Checked before Dword, which writes the selection again.
  EXPECT_EQ(board.spiFlash().Fdoc(), 0u);
  EXPECT_EQ(Dword(0, 0), 0x0FF0A55Au) << "the flash keeps its descriptor";
}

TEST_F(SpiBoard, FaultsLeaveNoReadableDescriptor) {
  board.spiFlash().faults().noDescriptor = true;
  EXPECT_EQ(Dword(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Arch::MmioRead32(Bar() + 0x04) & (1u << 14), 0u);
  board.spiFlash().faults() = {};
  board.spiFlash().faults().barUnprogrammed = true;
  EXPECT_EQ(Arch::MmioRead32(ECAM_SPI + 0x10), 0u);
  // Uses the literal address because Bar() now yields 0.
  EXPECT_EQ(Arch::MmioRead32(0xFE010000u + 0xB8), 0xFFFFFFFFu);
}

TEST_F(SpiBoard, PartListsNoDescriptorCanExpressAreRefused) {
  EXPECT_THROW(board.spiFlash().SetFlashParts({}), std::invalid_argument);
  EXPECT_THROW(board.spiFlash().SetFlashParts({8u << 20, 8u << 20, 8u << 20}), std::invalid_argument);
  // 12 MiB is not 512 KiB times a power of two, so no density code fits it.
  EXPECT_THROW(board.spiFlash().SetFlashParts({12u << 20}), std::invalid_argument);
}

}  // namespace
