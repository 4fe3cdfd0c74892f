// SPDX-License-Identifier: BSD-2-Clause-Patent
// CMOS byte access against the RTC model: the bytes reach the battery-backed RAM,
// the port sequence the RTC needs, the wait for an update cycle, and the bound on
// that wait when the RTC is stuck.
#include <gtest/gtest.h>

#include <vector>

#include "scenario/Board.h"
#include "services/CmosAccess.h"
#include "services/CmosMap.h"

namespace {

using sim::AccessKind;

class CmosAccessTest : public ::testing::Test {
 protected:
  sim::Board board;
  sim::ScopedMachine scoped{board.machine()};
  sim::Machine &m = board.machine();
  sim::RtcCmos &rtc = board.rtc();

  size_t RegisterAReads() const {
    size_t n = 0;
    uint8_t index = 0;
    for (const auto &a : m.Trace()) {
      if (a.kind == AccessKind::PortWrite && a.address == 0x70) index = static_cast<uint8_t>(a.value);
      if (a.kind == AccessKind::PortRead && a.address == 0x71 && index == 0x0A) ++n;
    }
    return n;
  }
};

TEST_F(CmosAccessTest, ReadAndWriteReachTheBatteryBackedBytes) {
  const uint8_t indices[] = {0x50, 0x51, 0x54, 0x55, 0x56, 0x76, 0x78, 0x7D, 0x7F};
  for (uint8_t index : indices) {
    const uint8_t value = static_cast<uint8_t>(index ^ 0xA5);
    CmosWrite(index, value);
    EXPECT_EQ(rtc.Byte(index), value) << std::hex << int(index);
    rtc.SetByte(index, static_cast<uint8_t>(~value));
    EXPECT_EQ(CmosRead(index), static_cast<uint8_t>(~value)) << std::hex << int(index);
  }
}

TEST_F(CmosAccessTest, EachAccessSelectsRegisterAThenTheByteWithSettlingDelays) {
  struct Step {
    AccessKind kind;
    uint32_t port;
    uint64_t value;
  };
  constexpr auto R = AccessKind::PortRead, W = AccessKind::PortWrite;
  rtc.SetByte(0x52, 0x0B);
  struct Case {
    const char *name;
    void (*access)();
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"read",
       [] { (void)CmosRead(0x52); },
       {{W, 0x70, 0x0A}, {W, 0xEB, 0}, {R, 0x71, 0x26}, {W, 0x70, 0x52}, {W, 0xEB, 0}, {R, 0x71, 0x0B}, {W, 0xEB, 0}}},
      {"write",
       [] { CmosWrite(0x53, 0x01); },
       {{W, 0x70, 0x0A}, {W, 0xEB, 0}, {R, 0x71, 0x26}, {W, 0x70, 0x53}, {W, 0xEB, 0}, {W, 0x71, 0x01}, {W, 0xEB, 0}}},
  };
  for (const auto &c : cases) {
    m.ClearTrace();
    c.access();
    ASSERT_EQ(m.Trace().size(), c.steps.size()) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto &a = m.Trace()[i];
      EXPECT_TRUE(a.kind == c.steps[i].kind && a.address == c.steps[i].port && a.value == c.steps[i].value)
          << c.name << " step " << i << ": " << sim::AccessKindName(a.kind) << " 0x" << std::hex << a.address << " = 0x"
          << a.value;
    }
  }
}

TEST_F(CmosAccessTest, AnUpdateCycleHoldsBackTheIndexWriteUntilItEnds) {
  struct Case {
    const char *name;
    void (*access)();
  };
  const Case cases[] = {
      {"read", [] { (void)CmosRead(0x50); }},
      {"write", [] { CmosWrite(0x50, 0xEC); }},
  };
  for (const auto &c : cases) {
    m.ClearTrace();
    const uint64_t end = m.clock().NowNs() + sim::RtcCmos::LONGEST_UPDATE_WINDOW_NS;
    rtc.ScheduleUpdateCycle(m.clock().NowNs(), sim::RtcCmos::LONGEST_UPDATE_WINDOW_NS);
    c.access();

    const auto indexWrites = m.TraceOf(AccessKind::PortWrite, 0x70);
    ASSERT_EQ(indexWrites.size(), 2u) << c.name;
    EXPECT_EQ(indexWrites[1].value, 0x50u) << c.name;
    EXPECT_GE(indexWrites[1].timeNs, end) << c.name;
    // The register A polls before the byte is selected: every one but the last saw
    // the update in progress.
    std::vector<sim::Access> polls;
    for (const auto &a : m.TraceOf(AccessKind::PortRead, 0x71)) {
      if (a.timeNs < indexWrites[1].timeNs) polls.push_back(a);
    }
    ASSERT_GE(polls.size(), 2u) << c.name;
    for (size_t i = 0; i + 1 < polls.size(); ++i) EXPECT_NE(polls[i].value & 0x80, 0u) << c.name << " poll " << i;
    EXPECT_EQ(polls.back().value & 0x80, 0u) << c.name;
  }
}

TEST_F(CmosAccessTest, AStuckRtcCostsTheBoundedWaitAndTheAccessStillHappens) {
  rtc.faults().updateInProgressStuck = true;
  rtc.SetByte(0x50, 0xEC);

  const uint64_t start = m.clock().NowNs();
  EXPECT_EQ(CmosRead(0x50), 0xEC);
  const uint64_t elapsed = m.clock().NowNs() - start;
  EXPECT_EQ(RegisterAReads(), CMOS_UPDATE_WAIT_READS);
  // Well beyond any real update window, and still a short stall.
  EXPECT_GT(elapsed, 4 * sim::RtcCmos::LONGEST_UPDATE_WINDOW_NS);
  EXPECT_LT(elapsed, 20'000'000u);

  CmosWrite(0x51, 0x08);
  EXPECT_EQ(rtc.Byte(0x51), 0x08);
  EXPECT_EQ(CmosWaitReady(), EFI_TIMEOUT);
  rtc.faults().updateInProgressStuck = false;
  EXPECT_EQ(CmosWaitReady(), EFI_SUCCESS);
}

}  // namespace
