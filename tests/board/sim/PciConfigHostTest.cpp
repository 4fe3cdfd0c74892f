// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration mechanism 1 on the simulated PCH: the address register, the
// byte lanes of the data window, and what an absent function looks like.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

using sim::PciConfigHost;

// Builds a mechanism 1 address. Address(2, 3, 1, 0x40) is 0x20000 | 0x1800 | 0x100 | 0x40 =
// 0x21940 plus the enable bit. Nothing is masked, so a device above 31 or a function above 7 would
// spill into the next field.
constexpr uint32_t Address(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg) {
  return PciConfigHost::ENABLE | bus << 16 | dev << 11 | fn << 8 | reg;
}

class PciConfigHostTest : public ::testing::Test {
 protected:
  PciConfigHostTest() {
    // Four different bytes, 0x11 at offset 0x40 up to 0x44 at 0x43, so that a wrong lane shows in
    // the value read. The write tests need the dword writable to see their values land.
    function.Set(0x40, 4, 0x44332211);
    function.SetWritable(0x40, 4);
    // The host is given a pointer; the fixture owns the function.
    board.pciHost().Attach(2, 3, 1, &function);
  }
  // Selects the register again before each access, so no check depends on the address an earlier
  // one left behind.
  uint32_t Read(uint32_t address, uint16_t port, unsigned width) {
    machine().PortWrite(PciConfigHost::ADDRESS_PORT, 4, address);
    return machine().PortRead(port, width);
  }
  void Write(uint32_t address, uint16_t port, unsigned width, uint32_t value) {
    machine().PortWrite(PciConfigHost::ADDRESS_PORT, 4, address);
    machine().PortWrite(port, width, value);
  }
  sim::Machine &machine() { return board.machine(); }

  sim::Board board;
  sim::PciConfigSpace function;
};

TEST_F(PciConfigHostTest, EachWidthReadsItsLanesOfTheSelectedDword) {
  struct Case {
    uint16_t port;
    unsigned width;
    uint32_t expected;
  };
  const Case cases[] = {
      {0xCFC, 4, 0x44332211}, {0xCFC, 2, 0x2211}, {0xCFE, 2, 0x4433}, {0xCFC, 1, 0x11},
      {0xCFD, 1, 0x22},       {0xCFE, 1, 0x33},   {0xCFF, 1, 0x44},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Read(Address(2, 3, 1, 0x40), c.port, c.width), c.expected) << std::hex << c.port << " w" << c.width;
  }
  // Bits 1:0 of the address register select nothing: the dword is the same.
  EXPECT_EQ(Read(Address(2, 3, 1, 0x42), 0xCFE, 2), 0x4433u);
}

TEST_F(PciConfigHostTest, EachWidthWritesOnlyItsLanes) {
  // 0xCFE is the upper half of the window: 0x4433 becomes 0xBEEF and 0x2211 stays. The byte at
  // 0xCFD then turns 0x22 into 0x5A. The results are read from the function itself, not back
  // through the window, so a matching mistake in the read path cannot hide a wrong lane.
  Write(Address(2, 3, 1, 0x40), 0xCFE, 2, 0xBEEF);
  EXPECT_EQ(function.Get(0x40, 4), 0xBEEF2211u);
  Write(Address(2, 3, 1, 0x40), 0xCFD, 1, 0x5A);
  EXPECT_EQ(function.Get(0x40, 4), 0xBEEF5A11u);
  Write(Address(2, 3, 1, 0x40), 0xCFC, 4, 0x01020304);
  EXPECT_EQ(function.Get(0x40, 4), 0x01020304u);
}

TEST_F(PciConfigHostTest, NothingAnswersForAnAbsentFunctionOrWithoutTheEnableBit) {
  const uint32_t absent = Address(2, 3, 2, 0x40);
  // Names the attached function and lacks only the enable bit, so all ones here can come from
  // nothing but that bit.
  const uint32_t disabled = Address(2, 3, 1, 0x40) & ~PciConfigHost::ENABLE;
  for (uint32_t address : {absent, disabled}) {
    EXPECT_EQ(Read(address, 0xCFC, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Read(address, 0xCFE, 2), 0xFFFFu);
    EXPECT_EQ(Read(address, 0xCFF, 1), 0xFFu);
    // The effect of this write is checked after the loop: the attached function must still hold
    // its first value.
    Write(address, 0xCFC, 4, 0);
  }
  EXPECT_EQ(function.Get(0x40, 4), 0x44332211u);
}

TEST_F(PciConfigHostTest, TheAddressRegisterTakesOnlyDwordAccesses) {
  // The two low bits are written as ones and read back as zeros, since the register holds dword
  // addresses.
  machine().PortWrite(PciConfigHost::ADDRESS_PORT, 4, Address(2, 3, 1, 0x40) | 0x3);
  EXPECT_EQ(machine().PortRead(PciConfigHost::ADDRESS_PORT, 4), Address(2, 3, 1, 0x40));
  // A byte cycle at 0xCF8 is not the address register.
  machine().PortWrite(PciConfigHost::ADDRESS_PORT, 1, 0x00);
  EXPECT_EQ(board.pciHost().AddressRegister(), Address(2, 3, 1, 0x40));
  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(board.pciHost().AddressRegister(), 0u);
}

TEST_F(PciConfigHostTest, TheLpcBridgeSitsAtDevice31WithReadOnlyIds) {
  const uint32_t id = Address(0, 31, 0, 0x00);
  EXPECT_EQ(Read(id, 0xCFC, 4), 0xA1C18086u);
  Write(id, 0xCFC, 4, 0);
  EXPECT_EQ(Read(id, 0xCFC, 4), 0xA1C18086u);
  // Class code: ISA bridge.
  EXPECT_EQ(Read(Address(0, 31, 0, 0x08), 0xCFC, 4) >> 8, 0x060100u);
}

}  // namespace
