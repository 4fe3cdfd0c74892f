// SPDX-License-Identifier: BSD-2-Clause-Patent
// The machine's figures of a boot: accesses per device, and the time the firmware
// spent polling a device, attributed to the device that claimed what was polled.
#include <gtest/gtest.h>

#include "Arch.h"
#include "ArchDelay.h"
#include "scenario/Board.h"
#include "scenario/BootRunner.h"
#include "services/CmosAccess.h"

namespace {

// A status register that reads "busy" (0x01) for its first `busyReads` reads, then
// "ready" (0x00); a second register that counts up on every read.
class StatusDevice : public sim::PortDevice {
 public:
  static constexpr uint16_t STATUS = 0x600;
  static constexpr uint16_t COUNTER = 0x601;
  uint32_t busyReads = 0;
  uint32_t PortRead(uint16_t port, unsigned) override {
    if (port == COUNTER) return counter_++;
    return busyReads > 0 && busyReads-- > 0 ? 0x01 : 0x00;
  }
  void PortWrite(uint16_t, unsigned, uint32_t) override {}

 private:
  uint32_t counter_ = 0;
};

class StatusFunction : public sim::PciConfigSpace {
 public:
  uint32_t busyReads = 0;
  uint32_t ConfigRead(uint8_t offset, unsigned width) override {
    if (offset == 0x40) return busyReads > 0 && busyReads-- > 0 ? 0x0 : 0x1;
    return sim::PciConfigSpace::ConfigRead(offset, width);
  }
};

constexpr uint32_t STALL_US = 50;
constexpr uint64_t PORT_NS = sim::AccessCosts{}.portIo;
constexpr uint64_t PCI_NS = sim::AccessCosts{}.pciConfig;

// Firmware's usual poll: read, and if busy stall and read again.
uint32_t PollUntilReady(uint16_t port) {
  uint32_t reads = 1;
  while (Arch::IoRead8(port) & 0x01) {
    ArchDelay::MicroSecondDelay(STALL_US);
    ++reads;
  }
  return reads;
}

class MachineFiguresTest : public ::testing::Test {
 protected:
  sim::Board board;
  sim::ScopedMachine current{board.machine()};
  sim::DeviceFigures Of(const std::string &name) { return board.machine().Figures().at(name); }
};

TEST_F(MachineFiguresTest, PollingAStatusRegisterIsWaitingOnTheDeviceThatClaimedIt) {
  StatusDevice device;
  device.busyReads = 4;
  board.machine().ClaimPorts(StatusDevice::STATUS, 2, &device, "ME");
  ASSERT_EQ(PollUntilReady(StatusDevice::STATUS), 5u);
  // Four busy reads, then the ready one: the three intervals between busy reads,
  // each a stall and a read, are waiting; the answer that changed ends the wait.
  EXPECT_EQ(Of("ME").waitNs, 3 * (STALL_US * 1000 + PORT_NS));
  EXPECT_EQ(Of("ME").portAccesses, 5u);
}

TEST_F(MachineFiguresTest, ReadsThatChangeOrProgressAreNotWaiting) {
  StatusDevice device;
  board.machine().ClaimPorts(StatusDevice::STATUS, 2, &device);
  // A register whose value moves on every read, a ready device read twice with a
  // different write between the reads, and another device touched in between.
  for (int i = 0; i < 5; ++i) Arch::IoRead8(StatusDevice::COUNTER);
  Arch::IoRead8(StatusDevice::STATUS);
  Arch::IoWrite8(StatusDevice::COUNTER, 1);
  Arch::IoRead8(StatusDevice::STATUS);
  Arch::IoWrite8(StatusDevice::COUNTER, 2);
  Arch::IoRead8(StatusDevice::STATUS);
  Arch::IoRead8(0x700);
  Arch::IoRead8(StatusDevice::STATUS);
  EXPECT_EQ(Of("StatusDevice").waitNs, 0u) << "an unnamed device goes by its class name";
  EXPECT_EQ(Of("StatusDevice").portAccesses, 11u);
  EXPECT_EQ(Of("(no device)").portAccesses, 1u);
}

// The machine keeps each register's last write to tell a select written again (the
// poll goes on) from a write that changes something (it ends the wait); it looks the
// register written last up first, then the next one, then all of them.
TEST_F(MachineFiguresTest, ASelectWrittenAgainKeepsTheWaitAndAnotherRegistersChangeEndsIt) {
  StatusDevice device;
  device.busyReads = 10;
  board.machine().ClaimPorts(StatusDevice::STATUS, 3, &device, "ME");
  constexpr uint16_t SELECT = StatusDevice::STATUS + 1, OTHER = StatusDevice::STATUS + 2;
  Arch::IoWrite8(OTHER, 7);
  Arch::IoWrite8(SELECT, 5);
  Arch::IoRead8(StatusDevice::STATUS);
  ArchDelay::MicroSecondDelay(STALL_US);
  Arch::IoWrite8(SELECT, 5);
  Arch::IoRead8(StatusDevice::STATUS);
  // The other register, written the value the select holds: a change all the same.
  ArchDelay::MicroSecondDelay(STALL_US);
  Arch::IoWrite8(OTHER, 5);
  Arch::IoRead8(StatusDevice::STATUS);
  EXPECT_EQ(Of("ME").waitNs, STALL_US * 1000 + 2 * PORT_NS);
}

TEST_F(MachineFiguresTest, CmosReadDuringAnUpdateCycleWaitsOnTheRtc) {
  const uint64_t now = board.machine().clock().NowNs();
  board.rtc().ScheduleUpdateCycle(now, 244'000);
  CmosRead(0x50);
  const uint64_t wait = Of("RtcCmos").waitNs;
  // The wait runs from the first busy read to the last one: the window less at most
  // the cycles before the first read and the one after the last.
  EXPECT_LE(wait, 244'000u);
  EXPECT_GE(wait, 244'000u - 4 * PORT_NS);
}

TEST_F(MachineFiguresTest, AFunctionBehindThePciHostIsPolledThroughMechanism1) {
  StatusFunction function;
  function.busyReads = 3;
  board.pciHost().Attach(0, 22, 0, &function, "ME");
  const uint32_t address = 0x80000000u | (22u << 11) | 0x40;
  uint32_t reads = 0;
  do {
    if (reads != 0) ArchDelay::MicroSecondDelay(STALL_US);
    Arch::IoWrite32(0xCF8, address);
    ++reads;
  } while (Arch::IoRead32(0xCFC) == 0);
  ASSERT_EQ(reads, 4u);
  EXPECT_EQ(Of("ME").pciAccesses, 4u);
  EXPECT_EQ(Of("PciConfigHost").portAccesses, 8u) << "the address and the data port, per read";
  // Between two busy reads: a stall, the address write and the data read.
  EXPECT_EQ(Of("ME").waitNs, 2 * (STALL_US * 1000 + PORT_NS + PCI_NS));
}

TEST_F(MachineFiguresTest, FiguresAgreeWithTheTraceAndClearOnReset) {
  StatusDevice device;
  device.busyReads = 2;
  board.machine().ClaimPorts(StatusDevice::STATUS, 2, &device);
  PollUntilReady(StatusDevice::STATUS);
  CmosRead(0x50);
  Arch::MmioRead32(0xB8000);
  Arch::WriteMsr(0x10, 1);
  uint64_t ports = 0, mmio = 0, msrs = 0;
  for (const auto &[name, f] : board.machine().Figures()) {
    ports += f.portAccesses;
    mmio += f.mmioAccesses;
    msrs += f.msrAccesses;
  }
  uint64_t tracePorts = 0, traceMmio = 0, traceMsrs = 0;
  for (const auto &a : board.machine().Trace()) {
    const bool port = a.kind == sim::AccessKind::PortRead || a.kind == sim::AccessKind::PortWrite;
    const bool msr = a.kind == sim::AccessKind::MsrRead || a.kind == sim::AccessKind::MsrWrite;
    (port ? tracePorts : msr ? traceMsrs : traceMmio)++;
  }
  EXPECT_EQ(ports, tracePorts);
  EXPECT_EQ(mmio, traceMmio);
  EXPECT_EQ(msrs, traceMsrs);
  EXPECT_EQ(Of("CPU socket 0").msrAccesses, 1u);

  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_TRUE(board.machine().Figures().empty());
}

TEST_F(MachineFiguresTest, TheWriteThatResetsTheBoardIsCounted) {
  const sim::BootOutcome outcome = sim::Catch([] { Arch::IoWrite8(0xCF9, 0x0E); });
  ASSERT_EQ(outcome.end, sim::BootEnd::ColdReset);
  EXPECT_EQ(Of("ResetControl").portAccesses, 1u);
}

}  // namespace
