// SPDX-License-Identifier: BSD-2-Clause-Patent
// The RTC CMOS model: battery-backed bytes behind the index/data ports, and register
// A's update-in-progress flag following the update cycles on the virtual clock.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

using sim::RtcCmos;

class RtcCmosTest : public ::testing::Test {
 protected:
  uint8_t ReadPort(uint8_t index) {
    machine().PortWrite(RtcCmos::INDEX_PORT, 1, index);
    return static_cast<uint8_t>(machine().PortRead(RtcCmos::DATA_PORT, 1));
  }
  void WritePort(uint8_t index, uint8_t value) {
    machine().PortWrite(RtcCmos::INDEX_PORT, 1, index);
    machine().PortWrite(RtcCmos::DATA_PORT, 1, value);
  }
  bool UipReads() { return (ReadPort(RtcCmos::REGISTER_A) & RtcCmos::REGISTER_A_UIP) != 0; }
  sim::Machine &machine() { return board.machine(); }

  sim::Board board;
  RtcCmos &rtc = board.rtc();
};

TEST_F(RtcCmosTest, BytesReachTheRamThroughTheIndexAndDataPorts) {
  WritePort(0x50, 0xEC);
  WritePort(0x7F, 0x5A);
  EXPECT_EQ(rtc.Byte(0x50), 0xEC);
  EXPECT_EQ(rtc.Byte(0x7F), 0x5A);

  rtc.SetByte(0x76, 0x01);
  EXPECT_EQ(ReadPort(0x76), 0x01);
  // Bit 7 of the index port is the NMI gate, not an index bit.
  EXPECT_EQ(ReadPort(0x80 | 0x76), 0x01);

  // The settling-delay port is decoded, so a write to it is a real bus cycle.
  machine().PortWrite(RtcCmos::DELAY_PORT, 1, 0);
  EXPECT_TRUE(machine().Trace().back().claimed);
}

TEST_F(RtcCmosTest, RegisterAReportsAnUpdateOnlyInsideTheScheduledCycle) {
  const uint64_t start = machine().clock().NowNs() + 50'000;
  rtc.ScheduleUpdateCycle(start, 1'000'000);

  EXPECT_FALSE(UipReads());
  machine().clock().Advance(start - machine().clock().NowNs());
  EXPECT_TRUE(UipReads());
  machine().clock().Advance(990'000);
  EXPECT_TRUE(UipReads());
  machine().clock().Advance(20'000);
  EXPECT_FALSE(UipReads());

  // The rest of register A is ordinary storage, and firmware cannot set the flag.
  WritePort(RtcCmos::REGISTER_A, 0xA6);
  EXPECT_EQ(ReadPort(RtcCmos::REGISTER_A), 0x26);
}

TEST_F(RtcCmosTest, AStuckRtcNeverEndsItsUpdate) {
  rtc.faults().updateInProgressStuck = true;
  EXPECT_TRUE(UipReads());
  machine().clock().Advance(10'000'000'000ull);
  EXPECT_TRUE(UipReads());
  // The RAM is still there.
  WritePort(0x51, 0x08);
  EXPECT_EQ(ReadPort(0x51), 0x08);
}

TEST_F(RtcCmosTest, ADeadRtcReadsAllOnesAndKeepsNothingWritten) {
  WritePort(0x50, 0xEC);
  rtc.faults().readsAllOnes = true;
  EXPECT_EQ(ReadPort(0x50), 0xFF);
  EXPECT_TRUE(UipReads()) << "register A floats high too";
  WritePort(0x51, 0x08);
  rtc.faults().readsAllOnes = false;
  EXPECT_EQ(ReadPort(0x50), 0xEC) << "what it held before is there again";
  EXPECT_EQ(ReadPort(0x51), 0x00);
}

TEST_F(RtcCmosTest, BatteryBackedBytesSurviveEveryKindOfReset) {
  for (sim::BootEnd kind : {sim::BootEnd::WarmReset, sim::BootEnd::ColdReset, sim::BootEnd::PowerLoss}) {
    WritePort(0x52, 0x0B);
    WritePort(0x0E, 0x33);
    board.Reset(kind);
    EXPECT_EQ(ReadPort(0x52), 0x0B) << sim::BootEndName(kind);
    EXPECT_EQ(ReadPort(0x0E), 0x33) << sim::BootEndName(kind);
  }
}

TEST(RtcCmosBoard, StartsWithTheConfiguredContents) {
  sim::BoardConfig config;
  config.cmos = {{0x50, 0xEC}, {0x52, 0x08}};
  sim::Board board(config);
  EXPECT_EQ(board.rtc().Byte(0x50), 0xEC);
  EXPECT_EQ(board.rtc().Byte(0x52), 0x08);
  EXPECT_EQ(board.rtc().Byte(0x51), 0x00);
}

}  // namespace
