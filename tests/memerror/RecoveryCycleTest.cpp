// The recovery cycle over boots, for every set of failing channels across both
// sockets: a fatal error is recorded and reset for, the next boot's report takes the
// channel out, and so on, until a boot trains without a fatal error or stops without
// a reset because the guard keeps a socket's last channel. Never a boot loop, and
// never more resets than failing channels.
//
// Each boot runs at function level on one board whose CMOS persists: the report
// (with a fresh MemorySettings), the core's channel state and training (fresh
// CoreHost: empty warning log), slot 20 and slot 28 on the core's first failing DIMM.
#include <map>
#include <random>

#include "memcore/MemoryTraining.h"
#include "memerror/MemoryErrorReport.h"
#include "memerror/RecoveryFixture.h"

namespace {

using sim::BootEnd;

constexpr uint32_t CHANNELS = 16;
constexpr uint8_t TRAINING_FAILURE = 0x0A;

enum class Outcome : uint8_t { Healthy, Reset, Stopped };

struct CmosRecords {
  std::array<uint8_t, 7> bytes{};  // 0x50..0x56, all a boot reads or writes of the records
  bool operator<(const CmosRecords &o) const { return bytes < o.bytes; }
};

class RecoveryCycleTest : public RecoveryTest {
 protected:
  void SetUp() override {
    // The screen and the serial copy play no part in what is recorded or disabled.
    firmwareSetup.pcds[0].Value = 0;
    firmwareSetup.pcds[1].Value = 0;
    Boot();
    cache_.assign(SETUP_CACHE_SIZE, 0);
    cache_[SetupByte::MemoryErrorReportSwitch] = 1;
  }

  void LoadCmos(const CmosRecords &c) {
    for (uint8_t i = 0; i < 7; ++i) SetCmos(static_cast<uint8_t>(0x50 + i), c.bytes[i]);
  }
  CmosRecords SaveCmos() {
    CmosRecords c;
    for (uint8_t i = 0; i < 7; ++i) c.bytes[i] = Cmos(static_cast<uint8_t>(0x50 + i));
    return c;
  }

  // The DIMMs of this boot: `failing` channels fail in `slot` (or report no DIMM);
  // channels in `empty` hold none.
  void Populate(uint16_t failing, uint16_t empty = 0, const std::array<uint8_t, CHANNELS> *slots = nullptr) {
    for (uint32_t i = 0; i < CHANNELS; ++i) {
      for (uint32_t s = 0; s < 2; ++s) {
        sim::Dimm &d = board().dimms().At(i / 8, i % 8, s);
        d = sim::Dimm{};
        d.present = (empty >> i & 1u) == 0;
        const uint8_t failingSlot = slots ? (*slots)[i] : 0;
        d.failing = (failing >> i & 1u) != 0 && s == (failingSlot & 1u);
        d.dimmGiven = failingSlot != 0xFF;
      }
    }
  }

  // Report and channel state from `cmos`: the channels the core trains.
  uint16_t EnabledAfterReport(const CmosRecords &cmos) {
    LoadCmos(cmos);
    for (uint32_t i = 0; i < CHANNELS; ++i)
      WriteField8(memorySettings(), MemorySettingsChannelEnableOffset(i / 8, i % 8), 1);
    ReportMemoryErrorsAtBoot(cache_.data(), memorySettings());
    memcore::MemCoreDeriveChannelState(records());
    uint16_t enabled = 0;
    for (uint32_t i = 0; i < CHANNELS; ++i)
      if (ReadField8(coreHost(), CoreHostChannelEnabledOffset(i / 8, i % 8)) != 0) enabled |= 1u << i;
    machine().ClearTrace();
    return enabled;
  }

  // One whole boot from `cmos` with the board as populated; the CMOS it leaves.
  Outcome RunBoot(CmosRecords &cmos) {
    EnabledAfterReport(cmos);
    memcore::WarningLogClear(coreHost());
    const BootEnd end = EndOf([&] { memcore::MemCoreTrainMemory(records()); });
    machine().ClearTrace();
    cmos = SaveCmos();
    if (end == BootEnd::None) return Outcome::Healthy;
    EXPECT_TRUE(end == BootEnd::WarmReset || end == BootEnd::DeadLoop) << sim::BootEndName(end);
    return end == BootEnd::WarmReset ? Outcome::Reset : Outcome::Stopped;
  }

  std::vector<uint8_t> cache_;
};

TEST_F(RecoveryCycleTest, EverySetOfFailingChannelsEndsWithinOneResetPerChannel) {
  // A boot's outcome depends only on the CMOS it starts from and on the failing
  // channel the core meets first (everything else is fresh each boot), so each such
  // pair is booted once and the 65,536 cycles are followed through the results.
  std::map<CmosRecords, uint16_t> enabledFrom;
  std::map<std::pair<CmosRecords, uint32_t>, std::pair<Outcome, CmosRecords>> bootFrom;
  size_t stoppedByGuard = 0;

  for (uint32_t set = 0; set < (1u << CHANNELS); ++set) {
    const auto failing = static_cast<uint16_t>(set);
    CmosRecords cmos;
    uint32_t resets = 0;
    Outcome outcome = Outcome::Reset;
    uint32_t lastChannel = 0;
    uint16_t lastEnabled = 0;
    for (uint32_t boot = 0; outcome == Outcome::Reset; ++boot) {
      ASSERT_LE(boot, CHANNELS) << "boot loop for failing set 0x" << std::hex << set;
      auto e = enabledFrom.find(cmos);
      if (e == enabledFrom.end()) e = enabledFrom.emplace(cmos, EnabledAfterReport(cmos)).first;
      const uint16_t first = static_cast<uint16_t>(failing & e->second);
      if (first == 0) {
        outcome = Outcome::Healthy;
        break;
      }
      lastChannel = static_cast<uint32_t>(__builtin_ctz(first));
      lastEnabled = e->second;
      auto b = bootFrom.find({cmos, lastChannel});
      if (b == bootFrom.end()) {
        CmosRecords next = cmos;
        Populate(static_cast<uint16_t>(1u << lastChannel));
        const Outcome o = RunBoot(next);
        b = bootFrom.emplace(std::make_pair(cmos, lastChannel), std::make_pair(o, next)).first;
      }
      outcome = b->second.first;
      cmos = b->second.second;
      if (outcome == Outcome::Reset) ++resets;
    }
    ASSERT_LE(resets, static_cast<uint32_t>(__builtin_popcount(set))) << std::hex << set;
    if (outcome == Outcome::Stopped) {
      // Only the guard stops a boot: the failing channel was its socket's last.
      const uint32_t socket = lastChannel / 8;
      ASSERT_EQ((lastEnabled >> (socket * 8)) & 0xFFu, 1u << (lastChannel % 8)) << std::hex << set;
      ++stoppedByGuard;
    }
  }
  // Every set with a socket's eight channels failing ends at that socket's guard.
  EXPECT_GT(stoppedByGuard, 0u);
  RecordProperty("boots", static_cast<int>(bootFrom.size()));
}

TEST_F(RecoveryCycleTest, ASampleOfDimmLevelVariantsEndsTheSameWay) {
  std::mt19937 random(20261223);
  for (int sample = 0; sample < 300; ++sample) {
    const auto failing = static_cast<uint16_t>(random());
    const auto empty = static_cast<uint16_t>(random() & random() & ~failing);
    std::array<uint8_t, CHANNELS> slots{};
    for (auto &s : slots) {
      const uint32_t pick = random() % 3;
      s = pick == 2 ? 0xFF : static_cast<uint8_t>(pick);
    }
    Populate(failing, empty, &slots);
    CmosRecords cmos;
    uint32_t resets = 0;
    Outcome outcome = Outcome::Reset;
    for (uint32_t boot = 0; outcome == Outcome::Reset; ++boot) {
      ASSERT_LE(boot, CHANNELS) << "boot loop, sample " << sample;
      outcome = RunBoot(cmos);
      resets += outcome == Outcome::Reset;
    }
    EXPECT_LE(resets, static_cast<uint32_t>(__builtin_popcount(failing))) << "sample " << sample;
  }
}

}  // namespace
