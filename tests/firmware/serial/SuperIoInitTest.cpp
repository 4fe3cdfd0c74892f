// SPDX-License-Identifier: BSD-2-Clause-Patent
// Replaying a super I/O table: plain writes for a zero mask, read-modify-write
// otherwise.
#include "SerialFixture.h"
#include "serial/SuperIoInit.h"

namespace {

using sim::AccessKind;

class SuperIoInitTest : public SerialBoardTest {
 protected:
  void SetUp() override {
    SerialBoardTest::SetUp();
    // Only the super I/O's configuration ports decoded, on both sides of the bridge.
    board().lpc().SetPciRegister(sim::LpcBridge::IOE, 2, 0x1000);
    board().lpc().SetPrivateRegister(sim::LpcBridge::MIRROR_IOE, 0x1000);
  }
};

TEST_F(SuperIoInitTest, TheBoardTablePlacesTheFirstUartAt3F8) {
  board().superIo().SetRegister(sim::SuperIo::SERIAL_A, 0x71, 0x03);
  SuperIoApplyTable(SuperIoInitTable, 21);
  auto &sio = board().superIo();
  EXPECT_TRUE(sio.SerialActive());
  EXPECT_EQ(sio.SerialBase(), 0x3F8);
  EXPECT_EQ(sio.Register(sim::SuperIo::SERIAL_A, 0x71), 0x00);
  EXPECT_FALSE(sio.InConfigMode());

  // The base moves only while the device is inactive, and it is activated after.
  std::vector<std::pair<uint8_t, uint8_t>> registerWrites;  // (index, value)
  uint8_t index = 0;
  for (const auto &a : machine().Trace()) {
    if (a.kind != AccessKind::PortWrite) continue;
    if (a.address == 0x2E) index = static_cast<uint8_t>(a.value);
    if (a.address == 0x2F) registerWrites.emplace_back(index, static_cast<uint8_t>(a.value));
  }
  uint8_t active = 1;
  bool baseWritten = false;
  for (const auto &[reg, value] : registerWrites) {
    if (reg == sim::SuperIo::ACTIVATE) active = value;
    if (reg == sim::SuperIo::BASE_HIGH || reg == sim::SuperIo::BASE_LOW) {
      EXPECT_EQ(active, 0) << "base register " << int(reg) << " written while active";
      baseWritten = true;
    }
  }
  EXPECT_TRUE(baseWritten);
  EXPECT_EQ(active, 1);
}

TEST_F(SuperIoInitTest, ANonZeroMaskReadsAndMergesTheRegister) {
  board().superIo().SetRegister(sim::SuperIo::SERIAL_A, 0xF0, 0xA5);
  const SuperIoInitEntry table[] = {
      {0x2E, 0, 0xA5}, {0x2E, 0, 0xA5},    {0x2E, 0, 0x07}, {0x2F, 0, 0x02},
      {0x2E, 0, 0xF0}, {0x2F, 0x0F, 0x30}, {0x2E, 0, 0xAA},
  };
  machine().ClearTrace();
  SuperIoApplyTable(table, 7);
  EXPECT_EQ(board().superIo().Register(sim::SuperIo::SERIAL_A, 0xF0), 0x35);
  EXPECT_EQ(Count(AccessKind::PortRead, 0x2F), 1u);
  EXPECT_EQ(Count(AccessKind::PortRead, 0x2E), 0u);
}

}  // namespace
