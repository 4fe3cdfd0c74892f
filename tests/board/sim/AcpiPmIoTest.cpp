// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ACPI power-management I/O block at 0x500.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

using sim::AcpiPmIo;

// Status bits are write-one-to-clear. A register that simply stored the value would end up holding
// PWRBTN, the one bit that has to go.
TEST(AcpiPmIo, StatusBitsClearOnlyWhereOneIsWritten) {
  sim::Board board;
  auto &m = board.machine();
  board.acpiPm().LatchStatus(AcpiPmIo::PM1_STS_PWRBTN | AcpiPmIo::PM1_STS_RTC | AcpiPmIo::PM1_STS_WAK);
  m.PortWrite(0x500, 2, AcpiPmIo::PM1_STS_PWRBTN);
  EXPECT_EQ(m.PortRead(0x500, 2), uint32_t{AcpiPmIo::PM1_STS_RTC | AcpiPmIo::PM1_STS_WAK});
  // A byte written at the odd port lands in bits 15:8, so 0x80 acts as 0x8000. RTC lies in the
  // same byte and stays because its bit is written as 0.
  m.PortWrite(0x501, 1, 0x80);  // the high byte alone: WAK_STS
  EXPECT_EQ(board.acpiPm().Pm1Status(), AcpiPmIo::PM1_STS_RTC);
  m.PortWrite(0x500, 2, 0);
  EXPECT_EQ(board.acpiPm().Pm1Status(), AcpiPmIo::PM1_STS_RTC) << "writing 0 leaves status alone";
}

TEST(AcpiPmIo, AHeldButtonKeepsItsStatus) {
  sim::BoardConfig config;
  config.acpiPmFaults.pm1StatusStuck = AcpiPmIo::PM1_STS_PWRBTN;
  sim::Board board(config);
  board.acpiPm().LatchStatus(AcpiPmIo::PM1_STS_PWRBTN);
  // All ones would clear every latched bit; the one in the stuck mask must survive.
  board.machine().PortWrite(0x500, 2, 0xFFFF);
  EXPECT_EQ(board.acpiPm().Pm1Status(), AcpiPmIo::PM1_STS_PWRBTN);
}

TEST(AcpiPmIo, RegistersKeepWhatIsWrittenAndTheWritesAreRecordedInOrder) {
  sim::Board board;
  auto &m = board.machine();
  m.PortWrite(0x502, 2, 0x0120);
  m.PortWrite(0x57C, 4, 0xDEADBEEF);
  m.PortWrite(0x508, 4, 0x12345678);  // the PM timer is read-only
  EXPECT_EQ(board.acpiPm().Pm1Enable(), 0x0120u);
  EXPECT_EQ(m.PortRead(0x57C, 4), 0xDEADBEEFu);
  // Two bytes into the little-endian dword at 0x57C lies its upper half.
  EXPECT_EQ(m.PortRead(0x57E, 2), 0xDEADu);
  const auto &w = board.acpiPm().Writes();
  // The write to the read-only timer is logged too, while the reads add no entry.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].port, 0x502);
  EXPECT_EQ(w[0].width, 2);
  EXPECT_EQ(w[1].port, 0x57C);
  EXPECT_EQ(w[1].value, 0xDEADBEEFu);
  EXPECT_EQ(w[2].port, 0x508);
}

TEST(AcpiPmIo, TimerCountsAt3579545HzOfVirtualTime) {
  sim::Board board;
  auto &m = board.machine();
  const uint32_t before = m.PortRead(0x508, 4);
  const uint64_t beforeNs = m.clock().NowNs();
  m.clock().Advance(1'000'000);  // 1 ms
  const uint32_t after = m.PortRead(0x508, 4);
  // 1 ms is about 3579.5 ticks. The port reads may cost virtual time as well, so the elapsed time
  // comes from the clock rather than from the 1'000'000 advanced.
  const double expected = static_cast<double>(m.clock().NowNs() - beforeNs) * 3579545e-9;
  // The mask keeps the difference right across a wrap of the 24-bit counter: 0x000010 - 0xFFFFF0
  // gives 0x20.
  EXPECT_NEAR(static_cast<double>((after - before) & 0xFFFFFF), expected, 1.0);
  EXPECT_EQ(after & 0xFF000000u, 0u);
}

TEST(AcpiPmIo, ResetKeepsTheResumeWellStatusOnly) {
  sim::Board board;
  board.acpiPm().LatchStatus(AcpiPmIo::PM1_STS_PWRBTN);
  // Made nonzero so that the 0 read after the reset shows it was cleared.
  board.machine().PortWrite(0x502, 2, 0x0100);
  board.Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(board.acpiPm().Pm1Status(), AcpiPmIo::PM1_STS_PWRBTN);
  EXPECT_EQ(board.acpiPm().Pm1Enable(), 0u);
}

}  // namespace
