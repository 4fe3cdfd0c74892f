// SPDX-License-Identifier: BSD-2-Clause-Patent
// The LPC bridge model: which I/O cycles it forwards to the LPC bus, given its
// configuration registers and their DMI mirrors, and the decode veto.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

using sim::LpcBridge;

class LpcBridgeTest : public ::testing::Test {
 protected:
  sim::Board board;
  // Bound to the board's own bridge, so it must stay declared after `board`: members are
  // initialised in declaration order.
  LpcBridge &lpc = board.lpc();
};

TEST_F(LpcBridgeTest, ACycleIsForwardedOnlyWhenBothSidesDecodeIt) {
  struct Case {
    const char *name;
    uint16_t pciIoe, mirrorIoe;
    bool forwarded;
  };
  const Case cases[] = {
      {"nothing programmed", 0, 0, false},
      {"bridge register only", 1, 0, false},
      {"mirror only", 0, 1, false},
      {"both", 1, 1, true},
  };
  // The rows share one board, so each writes both registers and leaves nothing of the row before.
  // With range code 0, COM A is at 0x3F8 and the two queries must agree.
  for (const auto &c : cases) {
    lpc.SetPciRegister(LpcBridge::IOE, 2, c.pciIoe);
    lpc.SetPrivateRegister(LpcBridge::MIRROR_IOE, c.mirrorIoe);
    EXPECT_EQ(lpc.ForwardsToLpc(0x3F8), c.forwarded) << c.name;
    EXPECT_EQ(lpc.ComADecodedAt3F8(), c.forwarded) << c.name;
  }
}

TEST_F(LpcBridgeTest, RangeCodesMoveTheComPorts) {
  // COM A code 1 (0x2F8), COM B code 7 (0x3E8); both enabled.
  lpc.SetPciRegister(LpcBridge::IOD, 2, 0x0071);
  // Bits 0 and 1 enable COM A and COM B. In 0x0071 COM A's code is the low digit and COM B's the
  // next one.
  lpc.SetPciRegister(LpcBridge::IOE, 2, 0x0003);
  lpc.SetPrivateRegister(LpcBridge::MIRROR_IOD, 0x0071);
  lpc.SetPrivateRegister(LpcBridge::MIRROR_IOE, 0x0003);
  EXPECT_TRUE(lpc.ForwardsToLpc(0x2F8));
  // The last of the eight ports that start at 0x2F8.
  EXPECT_TRUE(lpc.ForwardsToLpc(0x2FF));
  EXPECT_TRUE(lpc.ForwardsToLpc(0x3E8));
  // COM A is enabled but has moved, so its default address is no longer forwarded.
  EXPECT_FALSE(lpc.ForwardsToLpc(0x3F8));
  EXPECT_FALSE(lpc.ComADecodedAt3F8());
  EXPECT_FALSE(lpc.SuperIoConfigDecoded());
}

TEST_F(LpcBridgeTest, AGenericRangeForwardsItsAlignedBlock) {
  // Base 0x0A00, mask 0x0C over address bits 7:2: sixteen ports.
  lpc.SetPciRegister(LpcBridge::LGIR1 + 4, 4, 0x000C0A01);
  // Bit 0 enables the range and bits 23:16 hold the mask. Mask 0x0C ignores address bits 3:2,
  // which makes four dwords of four ports, 0x0A00 to 0x0A0F.
  lpc.SetPrivateRegister(LpcBridge::MIRROR_LGIR1 + 4, 0x000C0A01);
  EXPECT_TRUE(lpc.ForwardsToLpc(0x0A00));
  EXPECT_TRUE(lpc.ForwardsToLpc(0x0A0F));
  EXPECT_FALSE(lpc.ForwardsToLpc(0x0A10));
  EXPECT_FALSE(lpc.ForwardsToLpc(0x09FF));
  // Without its enable bit the range is free and decodes nothing.
  lpc.SetPciRegister(LpcBridge::LGIR1 + 4, 4, 0x000C0A00);
  // The mirror still holds the enabled value, so clearing the bridge's side alone closes the
  // range.
  EXPECT_FALSE(lpc.ForwardsToLpc(0x0A00));
}

TEST_F(LpcBridgeTest, TheVetoBitIsTheChipsetsAndSurvivesFirmwareWrites) {
  auto &m = board.machine();
  EXPECT_EQ(m.MmioRead(LpcBridge::DECODE_VETO, 4) & LpcBridge::DECODE_VETO_BIT, 0u);
  lpc.SetDecodeVeto(true);
  EXPECT_NE(m.MmioRead(LpcBridge::DECODE_VETO, 4) & LpcBridge::DECODE_VETO_BIT, 0u);
  // Writing 0 would clear an ordinary register bit; this one follows only what SetDecodeVeto set,
  // through the cold reset below as well.
  m.MmioWrite(LpcBridge::DECODE_VETO, 4, 0);
  EXPECT_NE(m.MmioRead(LpcBridge::DECODE_VETO, 4) & LpcBridge::DECODE_VETO_BIT, 0u);
  board.Reset(sim::BootEnd::ColdReset);
  EXPECT_NE(m.MmioRead(LpcBridge::DECODE_VETO, 4) & LpcBridge::DECODE_VETO_BIT, 0u);
}

TEST_F(LpcBridgeTest, MirrorsTakeSubDwordWritesAndLockedMirrorsTakeNone) {
  auto &m = board.machine();
  m.MmioWrite(LpcBridge::MIRROR_IOE, 2, 0x1001);
  EXPECT_EQ(lpc.PrivateRegister(LpcBridge::MIRROR_IOE), 0x1001u);
  lpc.faults().mirrorsLocked = true;
  // A locked mirror drops the write without an error, and the earlier value stays readable.
  m.MmioWrite(LpcBridge::MIRROR_IOE, 2, 0x0000);
  EXPECT_EQ(lpc.PrivateRegister(LpcBridge::MIRROR_IOE), 0x1001u);
}

TEST_F(LpcBridgeTest, EveryResetClosesTheDecode) {
  for (sim::BootEnd kind : {sim::BootEnd::WarmReset, sim::BootEnd::ColdReset}) {
    // Opened again for each kind of reset, or the second pass would find the decode already
    // closed.
    lpc.SetPciRegister(LpcBridge::IOE, 2, 0x1001);
    lpc.SetPrivateRegister(LpcBridge::MIRROR_IOE, 0x1001);
    board.Reset(kind);
    // Both sides are checked on their own, since the decode query is false as soon as either one
    // is closed.
    EXPECT_EQ(lpc.Ioe(), 0u);
    EXPECT_EQ(lpc.PrivateRegister(LpcBridge::MIRROR_IOE), 0u);
    EXPECT_FALSE(lpc.SuperIoConfigDecoded());
  }
}

}  // namespace
