// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock over several boots: whatever lock an earlier boot left, the board settles
// on the lock its setup asks for within one cold reset, never resets twice in a
// row, and stays settled across the warm restarts an operating system does.
#include "FlashProtectFixture.h"
#include "scenario/Scenario.h"

namespace {

struct BootSeen {
  sim::BootEnd end;
  std::vector<uint64_t> control;  // MSR 0x110 per processor as the boot left it
  bool hob;
};

class FlashProtectBootsTest : public FlashProtectTest {
 protected:
  // One boot up to hook slot 1; a boot that gets past it ends the way an operating
  // system restarts the board, with a warm reset, which keeps the lock.
  BootSeen Boot() {
    BootSeen seen{};
    sim::FirmwareSession firmware(board(), firmwareSetup);
    const sim::BootOutcome outcome = sim::RunBoot(
        board(),
        [&] {
          firmware.StartFirmware();
          firmware.CallHook(1);
          board().machine().EndBoot(sim::BootEnd::WarmReset, "operating system restart");
        },
        [&](const sim::BootOutcome &) {
          for (const auto &cpu : board().machine().Processors()) {
            auto it = cpu.msrs.find(0x110);
            seen.control.push_back(it == cpu.msrs.end() ? 0 : it->second);
          }
          seen.hob = firmware.FindHob(FLASH_PROTECT_HOB_GUID) != nullptr;
        });
    seen.end = outcome.end;
    return seen;
  }
  // Applies a new setup choice to the next boots (the board keeps its state).
  void Choose(bool wanted) {
    sim::BoardConfig ignored;
    sim::ApplyFlashProtectSetting({true, static_cast<uint8_t>(wanted ? 1 : 0), 0, 0, {}}, ignored, firmwareSetup);
  }
};

// Every starting state of the lock and enable bits, protection wanted or not.
TEST_F(FlashProtectBootsTest, EveryStartSettlesWithinOneColdReset) {
  for (bool wanted : {true, false}) {
    for (uint64_t start : {0x0u, 0x1u, 0x2u, 0x3u}) {
      SCOPED_TRACE(std::string(wanted ? "wanted" : "unwanted") + ", MSR 0x110 starting at " + std::to_string(start));
      sim::Board &b = board();
      b.Reset(sim::BootEnd::ColdReset);
      for (auto &cpu : b.machine().Processors()) cpu.msrs[0x110] = start;
      Choose(wanted);
      const uint64_t settled = wanted ? 0x3 : 0x1;
      const bool wrongLock = (start & 1) != 0 && ((start & 2) != 0) != wanted;

      std::vector<BootSeen> boots;
      for (int i = 0; i < 4; ++i) boots.push_back(Boot());
      EXPECT_EQ(boots[0].end, wrongLock ? sim::BootEnd::ColdReset : sim::BootEnd::WarmReset);
      for (size_t i = 1; i < boots.size(); ++i) {
        EXPECT_EQ(boots[i].end, sim::BootEnd::WarmReset) << "boot " << i + 1 << " needs no reset of its own";
        EXPECT_EQ(boots[i].hob, wanted) << "boot " << i + 1;
        for (uint64_t c : boots[i].control) EXPECT_EQ(c, settled) << "boot " << i + 1;
      }
    }
  }
}

// The user changes the setup choice between boots: each change costs exactly one
// cold reset, and the next boot is settled on the new choice.
TEST_F(FlashProtectBootsTest, EachChangeOfMindCostsOneColdReset) {
  const bool choices[] = {true, false, false, true, true, false};
  std::vector<sim::BootEnd> ends;
  bool previous = true;
  Choose(true);
  for (bool wanted : choices) {
    Choose(wanted);
    const BootSeen first = Boot();
    ends.push_back(first.end);
    const bool changed = wanted != previous && ends.size() > 1;
    EXPECT_EQ(first.end, changed ? sim::BootEnd::ColdReset : sim::BootEnd::WarmReset);
    if (first.end == sim::BootEnd::ColdReset) {
      const BootSeen next = Boot();
      ends.push_back(next.end);
      EXPECT_EQ(next.end, sim::BootEnd::WarmReset) << "never two resets in a row";
      for (uint64_t c : next.control) EXPECT_EQ(c, wanted ? 0x3u : 0x1u);
      EXPECT_EQ(next.hob, wanted);
    }
    previous = wanted;
  }
  for (size_t i = 1; i < ends.size(); ++i)
    EXPECT_FALSE(ends[i] == sim::BootEnd::ColdReset && ends[i - 1] == sim::BootEnd::ColdReset) << "boot " << i + 1;
}

// A board that is powered off between boots starts every boot unlocked, so it
// never needs a reset, whatever the choice.
TEST_F(FlashProtectBootsTest, APowerCycleBetweenBootsLeavesNothingToReset) {
  for (bool wanted : {true, false, true}) {
    Choose(wanted);
    sim::FirmwareSession firmware(board(), firmwareSetup);
    const sim::BootOutcome outcome = sim::RunBoot(board(), [&] {
      firmware.StartFirmware();
      firmware.CallHook(1);
    });
    EXPECT_EQ(outcome.end, sim::BootEnd::None);
    EXPECT_EQ(Msr(0, 0x110), 0u) << "the power cycle cleared the lock";
  }
}

// The named rows a scenario applies do on a fresh board what they say.
TEST(FlashProtectScenarioRows, EachNamedRowBootsAsDeclared) {
  EXPECT_EQ(sim::FlashProtectRows().size(), 6u);
  EXPECT_EQ(sim::FindFlashProtectRow("no-such-row"), nullptr);
  for (const auto &row : sim::FlashProtectRows()) {
    SCOPED_TRACE(row.name);
    sim::BoardConfig config;
    sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
    ASSERT_TRUE(sim::ApplyFlashProtectRow(row.name, config, setup));
    sim::Board board(config);
    std::vector<sim::BootEnd> ends;
    bool hob = false;
    for (int i = 0; i < 2; ++i) {
      sim::FirmwareSession firmware(board, setup);
      ends.push_back(sim::RunBoot(
                         board,
                         [&] {
                           firmware.StartFirmware();
                           firmware.CallHook(1);
                           board.machine().EndBoot(sim::BootEnd::WarmReset, "operating system restart");
                         },
                         [&](const sim::BootOutcome &) {
                           if (i == 0) hob = firmware.FindHob(FLASH_PROTECT_HOB_GUID) != nullptr;
                           if (i != 1) return;
                           for (const auto &cpu : board.machine().Processors())
                             EXPECT_EQ(cpu.msrs.at(0x110), row.settledEnabled ? 0x3u : 0x1u);
                         })
                         .end);
    }
    EXPECT_EQ(ends[0], row.coldReset ? sim::BootEnd::ColdReset : sim::BootEnd::WarmReset);
    EXPECT_EQ(ends[1], sim::BootEnd::WarmReset);
    EXPECT_EQ(hob, row.hob);
    EXPECT_TRUE(board.machine().Violations().empty());
  }
}

}  // namespace
