// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration access by mechanism 1: the cycle reaches the right function,
// offset and width, runs with interrupts off, and leaves CONFIG_ADDRESS and the
// interrupt flag as it found them.
#include "SerialFixture.h"
#include "serial/PciConfig.h"

namespace {

// A function that notes how each access reached it.
class SpyFunction : public sim::PciConfigSpace {
 public:
  explicit SpyFunction(sim::Machine &m) : machine_(m) {
    Set(0x44, 4, 0xA1B2C3D4);
    SetWritable(0x00, 256);
  }
  struct Seen {
    uint8_t offset;
    unsigned width;
    bool interruptsEnabled;
  };
  std::vector<Seen> seen;
  uint32_t ConfigRead(uint8_t offset, unsigned width) override {
    seen.push_back({offset, width, machine_.Current().interruptsEnabled});
    return PciConfigSpace::ConfigRead(offset, width);
  }
  void ConfigWrite(uint8_t offset, unsigned width, uint32_t value) override {
    seen.push_back({offset, width, machine_.Current().interruptsEnabled});
    PciConfigSpace::ConfigWrite(offset, width, value);
  }

 private:
  sim::Machine &machine_;
};

class PciConfigTest : public SerialBoardTest {};

TEST_F(PciConfigTest, EachAccessRunsWithInterruptsOffAndRestoresWhatItFound) {
  SpyFunction spy(machine());
  board().pciHost().Attach(3, 5, 2, &spy);
  const uint32_t at44 = PciConfigAddress(3, 5, 2, 0x44);
  const uint32_t at46 = PciConfigAddress(3, 5, 2, 0x46);

  struct Case {
    const char *name;
    void (*access)(uint32_t at44, uint32_t at46);
    uint8_t offset;
    unsigned width;
  };
  const Case cases[] = {
      {"read 16, upper word", [](uint32_t, uint32_t a) { EXPECT_EQ(PciConfigRead16(a), 0xA1B2); }, 0x46, 2},
      {"read 32", [](uint32_t a, uint32_t) { EXPECT_EQ(PciConfigRead32(a), 0xA1B2C3D4u); }, 0x44, 4},
      {"write 16, upper word", [](uint32_t, uint32_t a) { PciConfigWrite16(a, 0xA1B2); }, 0x46, 2},
      {"write 32", [](uint32_t a, uint32_t) { PciConfigWrite32(a, 0xA1B2C3D4); }, 0x44, 4},
  };
  // Someone else's address in CONFIG_ADDRESS, as an interrupted PCI user leaves it.
  const uint32_t interrupted = 0x8000F884;
  for (const auto &c : cases) {
    for (bool enabled : {true, false}) {
      machine().ClearTrace();
      machine().PortWrite(0xCF8, 4, interrupted);
      machine().Current().interruptsEnabled = enabled;
      spy.seen.clear();

      c.access(at44, at46);

      // CONFIG_ADDRESS names the dword: bits 1:0 clear, whatever the offset.
      const auto selects = machine().TraceOf(sim::AccessKind::PortWrite, 0xCF8);
      ASSERT_EQ(selects.size(), 3u) << c.name;
      EXPECT_EQ(selects[1].value, 0x80000000u | (3u << 16) | (5u << 11) | (2u << 8) | 0x44u) << c.name;
      EXPECT_TRUE(machine().Violations().empty()) << c.name;
      machine().ClearTrace();

      ASSERT_EQ(spy.seen.size(), 1u) << c.name;
      EXPECT_EQ(spy.seen[0].offset, c.offset) << c.name;
      EXPECT_EQ(spy.seen[0].width, c.width) << c.name;
      EXPECT_FALSE(spy.seen[0].interruptsEnabled) << c.name;
      EXPECT_EQ(board().pciHost().AddressRegister(), interrupted) << c.name;
      EXPECT_EQ(machine().Current().interruptsEnabled, enabled) << c.name;
    }
  }
  EXPECT_EQ(spy.Get(0x44, 4), 0xA1B2C3D4u);
}

TEST_F(PciConfigTest, TheLpcBridgeRegistersAreReachable) {
  board();
  EXPECT_EQ(PciConfigRead16(PciConfigAddress(0, 31, 0, 0x00)), 0x8086);
  PciConfigWrite16(PciConfigAddress(0, 31, 0, 0x82), 0x1001);
  EXPECT_EQ(board().lpc().Ioe(), 0x1001);
  EXPECT_EQ(PciConfigRead32(PciConfigAddress(0, 31, 0, 0x80)), 0x10010000u);
  // Nothing at device 30: all ones.
  EXPECT_EQ(PciConfigRead32(PciConfigAddress(0, 30, 0, 0x00)), 0xFFFFFFFFu);
}

}  // namespace
