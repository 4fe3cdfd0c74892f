// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated machine itself: what an unclaimed access sees, the MM7/EMMS rule,
// the TSC, and boots that end in a reset with only battery-backed state surviving.
#include <gtest/gtest.h>

#include "Arch.h"
#include "ArchDelay.h"
#include "scenario/Board.h"
#include "scenario/BootRunner.h"
#include "services/CmosAccess.h"

namespace {

TEST(Machine, UnclaimedAccessesFloatHighAndAreTracedAsUnclaimed) {
  sim::Machine machine;
  sim::ScopedMachine current(machine);
  EXPECT_EQ(Arch::IoRead8(0x1234), 0xFF);
  EXPECT_EQ(Arch::MmioRead32(0xFEE00000), 0xFFFFFFFFu);
  Arch::IoWrite16(0x1234, 0xBEEF);
  ASSERT_EQ(machine.Trace().size(), 3u);
  for (const auto &a : machine.Trace()) EXPECT_FALSE(a.claimed);
  EXPECT_EQ(machine.Trace()[2].value, 0xBEEFu);
  EXPECT_LT(machine.Trace()[0].timeNs, machine.Trace()[2].timeNs) << "every access costs time";
}

// A window claimed inside another (the first claim wins there) must not be answered
// by whichever claim the machine found last.
TEST(Machine, WhereMmioClaimsOverlapTheFirstClaimAnswersEveryTime) {
  struct Window : sim::MmioDevice {
    explicit Window(uint32_t v) : value(v) {}
    uint32_t MmioRead(uint32_t, unsigned) override { return value; }
    void MmioWrite(uint32_t, unsigned, uint32_t) override {}
    uint64_t SteadyUntilNs(uint32_t, unsigned) override { return 0; }
    uint32_t value;
  };
  sim::Machine machine;
  sim::ScopedMachine current(machine);
  Window inner(0x11), outer(0x22);
  machine.ClaimMmio(0xFEB00000, 0x100, &inner, "inner");
  machine.ClaimMmio(0xFEB00000, 0x1000, &outer, "outer");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Arch::MmioRead32(0xFEB00800), 0x22u) << "only the outer window covers it";
    EXPECT_EQ(Arch::MmioRead32(0xFEB00010), 0x11u) << "both cover it: the first claim answers";
  }
}

TEST(Machine, ABoardGoneLeavesNoneOfItsPortsClaimedOnTheNextMachine) {
  {
    sim::Board board{sim::BoardConfig{}};
    sim::ScopedMachine current(board.machine());
    for (uint16_t port : {0x70, 0x71, 0xCF9}) (void)Arch::IoRead8(port);
    for (const auto &a : board.machine().Trace()) EXPECT_TRUE(a.claimed) << std::hex << a.address;
  }
  sim::Machine machine;
  sim::ScopedMachine current(machine);
  for (uint16_t port : {0x70, 0x71, 0xCF9}) EXPECT_EQ(Arch::IoRead8(port), 0xFF) << std::hex << port;
  for (const auto &a : machine.Trace()) EXPECT_FALSE(a.claimed) << std::hex << a.address;
}

TEST(Machine, Mm7AccessWithoutEmmsIsFlagged) {
  sim::Machine machine;
  sim::ScopedMachine current(machine);
  Arch::WriteMm7(1);
  Arch::Emms();
  Arch::ReadMm7();
  Arch::Emms();
  EXPECT_TRUE(machine.Violations().empty());

  Arch::WriteMm7(2);
  Arch::ReadMm7();  // no EMMS in between
  machine.CheckMm7Settled("a test hook");
  ASSERT_EQ(machine.Violations().size(), 2u);
  EXPECT_NE(machine.Violations()[0].find("before EMMS"), std::string::npos);
  EXPECT_NE(machine.Violations()[1].find("a test hook"), std::string::npos);
}

// A firmware loop that never halts, polling a port or only waiting, is ended by the
// watchdog as a fault, in bounded time, rather than hanging the sweep that runs it.
TEST(Machine, WatchdogEndsAPollingLoopAndAWaitingLoopAsAFault) {
  for (const bool polling : {true, false}) {
    sim::Machine machine;
    sim::ScopedMachine current(machine);
    machine.SetWatchdog(polling ? 1000 : 0, polling ? 0 : machine.clock().NowNs() + 1'000'000);
    const sim::BootOutcome outcome = sim::Catch([&] {
      for (;;) {
        if (polling) {
          (void)Arch::IoRead8(0x64);
        } else {
          ArchDelay::MicroSecondDelay(10);
        }
      }
    });
    EXPECT_EQ(outcome.end, sim::BootEnd::Fault);
    EXPECT_EQ(outcome.detail.rfind("watchdog", 0), 0u) << outcome.detail;
  }
}

TEST(Machine, TscCountsAtTheRatioThatMsrCeReports) {
  sim::MachineConfig config;
  config.tscRatio = 25;  // 2.5 GHz
  sim::Machine machine(config);
  sim::ScopedMachine current(machine);
  machine.clock().Advance(1000000);  // 1 ms
  const uint64_t ticks = Arch::ReadTsc();
  EXPECT_GE(ticks, 2500000u);
  EXPECT_LT(ticks, 2500100u);
  EXPECT_EQ((Arch::ReadMsr(sim::MSR_PLATFORM_INFO) >> 8) & 0xFF, 25u);
}

TEST(BootRunner, AResetEndsTheBootAndOnlyCmosSurvivesIntoTheNext) {
  sim::Board board;
  const sim::BootOutcome first = sim::RunBoot(board, [&] {
    sim::FirmwareSession firmware(board, {});
    firmware.StartFirmware();
    CmosWrite(0x40, 0x5A);
    Arch::IoWrite8(0xCF9, 0x0E);  // full reset
    ADD_FAILURE() << "the reset did not end the boot";
  });
  EXPECT_EQ(first.end, sim::BootEnd::ColdReset);
  EXPECT_GT(first.endNs, first.startNs);
  for (const auto &cpu : board.machine().Processors()) EXPECT_EQ(cpu.mm7, 0u) << "processor state is gone";

  uint8_t kept = 0;
  const sim::BootOutcome second = sim::RunBoot(board, [&] {
    sim::ScopedMachine current(board.machine());
    kept = CmosRead(0x40);
  });
  EXPECT_EQ(second.end, sim::BootEnd::None);
  EXPECT_EQ(kept, 0x5A);
}

// The power cut of the power-loss sweep: right after the chosen write no later write
// reaches a device, and the boot ends at the next read (a write may come from a
// destructor, which must not unwind); the board then keeps CMOS and loses the
// processors' MSRs.
TEST(BootRunner, APowerCutAfterTheKthWriteKeepsThatWriteAndNothingAfterIt) {
  struct Closer {
    ~Closer() { Arch::IoWrite8(0x80, 0xEE); }  // the write the power goes after
  };
  sim::Board board;
  board.machine().Processors()[0].msrs[0x1234] = 7;
  board.machine().AfterWrite(7, [&] { board.machine().CutPower("cut"); });
  const sim::BootOutcome cut = sim::RunBoot(board, [&] {
    sim::ScopedMachine current(board.machine());
    CmosWrite(0x40, 0x11);  // six writes: register A's index and delay, the index, delay, data, delay
    { Closer closer; }
    Arch::IoWrite8(0x70, 0x41);  // dropped: the power is gone
    Arch::IoWrite8(0x71, 0x22);
    (void)Arch::IoRead8(0x71);
    ADD_FAILURE() << "the power cut did not end the boot";
  });
  EXPECT_EQ(cut.end, sim::BootEnd::PowerLoss);
  EXPECT_EQ(board.rtc().Bytes()[0x41], 0) << "nothing after the cut reached the board";
  EXPECT_EQ(board.machine().Processors()[0].msrs.count(0x1234), 0u) << "MSRs do not survive a power loss";

  board.machine().AfterWrite(0, {});
  uint8_t kept = 0;
  sim::RunBoot(board, [&] {
    sim::ScopedMachine current(board.machine());
    kept = CmosRead(0x40);
  });
  EXPECT_EQ(kept, 0x11);
}

TEST(Machine, AnActionAfterTheLastWriteRunsWhenTheRunnerAsksForIt) {
  sim::Machine machine;
  sim::ScopedMachine current(machine);
  int ran = 0;
  machine.AfterWrite(2, [&] { ++ran; });
  Arch::IoWrite8(0x80, 1);
  Arch::IoWrite8(0x80, 2);
  EXPECT_EQ(ran, 0) << "due, not yet run";
  machine.RunAfterWrite();
  machine.RunAfterWrite();
  EXPECT_EQ(ran, 1) << "runs once";
  EXPECT_EQ(machine.WritesSeen(), 2u);
}

}  // namespace
