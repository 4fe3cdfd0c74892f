// SPDX-License-Identifier: BSD-2-Clause-Patent
// The super I/O model: its configuration-mode key, logical device registers, and
// that it hears nothing unless the LPC bridge forwards 0x2E/0x2F.
#include <gtest/gtest.h>

#include <vector>

#include "DevicePaths.h"

namespace {

using sim::SuperIo;

class SuperIoTest : public ::testing::Test {
 protected:
  SuperIoTest() { devicetest::SetLpcEnables(board, devicetest::IOE_SUPERIO); }
  void Index(uint8_t v) { board.machine().PortWrite(SuperIo::INDEX_PORT, 1, v); }
  void Data(uint8_t v) { board.machine().PortWrite(SuperIo::DATA_PORT, 1, v); }
  uint8_t ReadData() { return static_cast<uint8_t>(board.machine().PortRead(SuperIo::DATA_PORT, 1)); }
  void PlaceSerial(uint16_t base) {
    Index(SuperIo::LDN), Data(SuperIo::SERIAL_A);
    Index(SuperIo::BASE_HIGH), Data(base >> 8);
    Index(SuperIo::BASE_LOW), Data(base & 0xFF);
    Index(SuperIo::ACTIVATE), Data(1);
  }

  sim::Board board;
  SuperIo &sio = board.superIo();
};

TEST_F(SuperIoTest, OnlyTwoConsecutiveEntryKeysOpenConfigurationMode) {
  struct Case {
    const char *name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    bool open;
  };
  const Case cases[] = {
      {"one key", {{0x2E, 0xA5}}, false},
      {"two keys", {{0x2E, 0xA5}, {0x2E, 0xA5}}, true},
      {"interrupted by another index byte", {{0x2E, 0xA5}, {0x2E, 0x07}, {0x2E, 0xA5}}, false},
      {"interrupted by a data write", {{0x2E, 0xA5}, {0x2F, 0xA5}, {0x2E, 0xA5}}, false},
      {"another vendor's key", {{0x2E, 0x87}, {0x2E, 0x87}}, false},
  };
  for (const auto &c : cases) {
    board.Reset(sim::BootEnd::WarmReset);
    devicetest::SetLpcEnables(board, devicetest::IOE_SUPERIO);
    for (auto [port, value] : c.writes) board.machine().PortWrite(port, 1, value);
    EXPECT_EQ(sio.InConfigMode(), c.open) << c.name;
  }
}

TEST_F(SuperIoTest, ProgramsTheSelectedLogicalDeviceAndLeavesOnTheExitKey) {
  Index(0xA5), Index(0xA5);
  PlaceSerial(0x3F8);
  EXPECT_TRUE(sio.SerialActive());
  EXPECT_EQ(sio.SerialBase(), 0x3F8);
  EXPECT_TRUE(sio.SerialDecodes(0x3F8));

  // Registers read back; the chip ID does not take writes.
  Index(0x71), Data(0x5A);
  EXPECT_EQ(ReadData(), 0x5A);
  Index(SuperIo::CHIP_ID_HIGH);
  Data(0x00);
  EXPECT_EQ(ReadData(), 0xC5);

  // Another logical device has its own registers.
  Index(SuperIo::LDN), Data(3);
  Index(SuperIo::ACTIVATE), Data(0);
  EXPECT_TRUE(sio.SerialActive());

  Index(0xAA);
  EXPECT_FALSE(sio.InConfigMode());
  // Locked again: register writes are not taken.
  Index(SuperIo::ACTIVATE), Data(0);
  Index(SuperIo::LDN), Data(SuperIo::SERIAL_A);
  EXPECT_TRUE(sio.SerialActive());
  EXPECT_EQ(ReadData(), 0xFF);
}

TEST_F(SuperIoTest, HearsNothingWhileTheBridgeDoesNotForwardItsPorts) {
  devicetest::SetLpcEnables(board, 0);
  Index(0xA5), Index(0xA5);
  EXPECT_FALSE(sio.InConfigMode());

  sio.faults().absent = true;
  devicetest::SetLpcEnables(board, devicetest::IOE_SUPERIO);
  Index(0xA5), Index(0xA5);
  EXPECT_FALSE(sio.InConfigMode());
}

TEST_F(SuperIoTest, EveryResetReturnsThePowerOnState) {
  Index(0xA5), Index(0xA5);
  PlaceSerial(0x3F8);
  Index(SuperIo::LDN), Data(3);
  Index(0x70), Data(0x5A);
  sio.SetRegister(9, 0xF0, 0x77);
  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_FALSE(sio.InConfigMode());
  EXPECT_FALSE(sio.SerialActive());
  EXPECT_EQ(sio.SerialBase(), 0u);
  // Every logical device written, through the ports or the backdoor, reads 0 again,
  // also after a reset that follows another.
  EXPECT_EQ(sio.Register(3, 0x70), 0);
  EXPECT_EQ(sio.Register(9, 0xF0), 0);
  sio.SetRegister(5, 0x60, 0x12);
  board.Reset(sim::BootEnd::ColdReset);
  EXPECT_EQ(sio.Register(5, 0x60), 0);
}

}  // namespace
