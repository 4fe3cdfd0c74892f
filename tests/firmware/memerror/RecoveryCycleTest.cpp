// SPDX-License-Identifier: BSD-2-Clause-Patent
// The recovery cycle over boots, for every set of failing channels across both
// sockets: a fatal error is recorded and reset for, the next boot's report takes the
// channel out, and so on, until a boot trains without a fatal error or stops without
// a reset because the guard keeps a socket's last channel. Never a boot loop, never
// more resets than failing channels, and at the end exactly the failing channels out
// of service but a socket's last. When the report does not act (its switch off, or
// no setup cache), one reset records the failure and the next boot stops on it.
//
// Each boot runs at function level on one board whose CMOS persists: the report
// (with a fresh MemorySettings), the core's channel state and training (fresh
// CoreHost: empty warning log), slot 20 and slot 28 on the core's first failing DIMM.
#include <cctype>
#include <random>
#include <string>
#include <unordered_map>

#include "memcore/MemoryTraining.h"
#include "memcore/CoreRecordLayout.h"
#include "memerror/MemoryErrorReport.h"
#include "firmware/memerror/RecoveryFixture.h"

namespace {

using sim::BootEnd;

constexpr uint32_t CHANNELS = 16;
constexpr uint8_t TRAINING_FAILURE = 0x0A;

enum class Outcome : uint8_t { Healthy, Reset, Stopped };

struct CmosRecords {
  std::array<uint8_t, 7> bytes{};  // 0x50..0x56, all a boot reads or writes of the records
};

// How the boot-time report meets the records.
enum class Report : uint8_t { On, SwitchOff, NoCache };
const char *ReportName(Report r) {
  return r == Report::On ? "report on" : r == Report::SwitchOff ? "report switch 0" : "no setup cache";
}

constexpr uint8_t DIMM_NOT_GIVEN = 0xFF;

class RecoveryCycleTest : public RecoveryTest {
 protected:
  void SetUp() override {
    // The screen and the serial copy play no part in what is recorded or disabled.
    firmwareSetup.pcds[0].Value = 0;
    firmwareSetup.pcds[1].Value = 0;
    // Outcomes and CMOS are all these tests read: the bus accesses are counted, not kept.
    machine().KeepTrace(false);
    Boot();
    cache_.assign(SETUP_CACHE_SIZE, 0);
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
        d.dimmGiven = failingSlot != DIMM_NOT_GIVEN;
      }
    }
  }

  struct Channels {
    uint16_t trained;       // the channels the core trains
    uint16_t outOfService;  // those the report took out
  };
  // Report and channel state from `cmos`, with the board as populated.
  Channels AfterReport(const CmosRecords &cmos, Report report) {
    LoadCmos(cmos);
    for (uint32_t i = 0; i < CHANNELS; ++i)
      WriteField8(memorySettings(), core_records::MemorySettings::ChannelEnable(i / 8, i % 8), 1);
    cache_[SetupByte::MemoryErrorReportSwitch] = report == Report::On ? 1 : 0;
    ReportMemoryErrorsAtBoot(report == Report::NoCache ? nullptr : cache_.data(), memorySettings());
    memcore::MemCoreDeriveChannelState(records());
    Channels c{0, 0};
    for (uint32_t i = 0; i < CHANNELS; ++i) {
      if (ReadField8(coreHost(), core_records::CoreHost::ChannelEnabled(i / 8, i % 8)) != 0) c.trained |= 1u << i;
      if (MemorySettingsChannelEnable(i / 8, i % 8) == 0) c.outOfService |= 1u << i;
    }
    machine().ClearTrace();
    return c;
  }

  // One whole boot from `cmos` with the board as populated; the CMOS it leaves.
  Outcome RunBoot(CmosRecords &cmos, Report report = Report::On) {
    AfterReport(cmos, report);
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

// What the recovery must end with when the report acts: the failing channels in the
// order the core meets them, each out of service, until one is the last channel its
// socket has in service (empty channels are not in service); there the boot stops.
struct Expected {
  Outcome outcome;
  uint16_t outOfService;
};
Expected ExpectedEnd(uint16_t failing, uint16_t empty) {
  uint16_t out = 0;
  for (uint32_t i = 0; i < CHANNELS; ++i) {
    if ((failing >> i & 1u) == 0) continue;
    const uint32_t socket = i / 8;
    const auto notInService = static_cast<uint8_t>((empty | out) >> (socket * 8));
    if ((notInService | 1u << (i % 8)) == 0xFFu) return {Outcome::Stopped, out};
    out = static_cast<uint16_t>(out | 1u << i);
  }
  return {Outcome::Healthy, out};
}

// The failing DIMM of every failing channel (0, 1 or not given) and the channels
// that hold no DIMMs.
struct Variant {
  const char *name;
  uint8_t slot;
  uint16_t empty;
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

class RecoveryCycleSetsTest : public RecoveryCycleTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(RecoveryCycleSetsTest, EverySetOfFailingChannelsEndsWithExactlyThoseOutOfService) {
  // A boot's outcome depends only on the CMOS it starts from, the failing channel the
  // core meets first and the report (the failing DIMM and the empty channels are the
  // test's parameter; everything else is fresh each boot), so each such boot runs
  // once and the cycles of every set are followed through the results.
  const Variant &variant = GetParam();
  // Keyed by the report, the records and the first failing channel, packed in 62 bits:
  // the look-ups run hundreds of thousands of times.
  const auto key = [](Report report, const CmosRecords &cmos, uint32_t first = 0) {
    uint64_t k = static_cast<uint64_t>(report);
    for (const uint8_t b : cmos.bytes) k = k << 8 | b;
    return k << 4 | first;
  };
  std::unordered_map<uint64_t, Channels> afterReport;
  std::unordered_map<uint64_t, std::pair<Outcome, CmosRecords>> bootFrom;
  size_t cycles = 0, stoppedByGuard = 0;

  for (const Report report : {Report::On, Report::SwitchOff, Report::NoCache}) {
    {
      std::array<uint8_t, CHANNELS> slots;
      slots.fill(variant.slot);
      for (uint32_t set = 0; set < (1u << CHANNELS); ++set) {
        if ((set & variant.empty) != 0) continue;
        const auto failing = static_cast<uint16_t>(set);
        ++cycles;
        CmosRecords cmos;
        uint32_t resets = 0;
        Outcome outcome = Outcome::Reset;
        Channels last{0, 0};
        for (uint32_t boot = 0;; ++boot) {
          ASSERT_LE(boot, CHANNELS) << "boot loop for failing set 0x" << std::hex << set << ", " << variant.name << ", "
                                    << ReportName(report);
          auto a = afterReport.find(key(report, cmos));
          if (a == afterReport.end()) {
            Populate(0, variant.empty);
            a = afterReport.emplace(key(report, cmos), AfterReport(cmos, report)).first;
          }
          last = a->second;
          const uint16_t met = static_cast<uint16_t>(failing & last.trained);
          if (met == 0) {
            outcome = Outcome::Healthy;
            break;
          }
          const auto first = static_cast<uint32_t>(__builtin_ctz(met));
          auto b = bootFrom.find(key(report, cmos, first));
          if (b == bootFrom.end()) {
            CmosRecords next = cmos;
            Populate(static_cast<uint16_t>(1u << first), variant.empty, &slots);
            const Outcome o = RunBoot(next, report);
            b = bootFrom.emplace(key(report, cmos, first), std::make_pair(o, next)).first;
          }
          outcome = b->second.first;
          cmos = b->second.second;
          if (outcome != Outcome::Reset) break;
          ++resets;
        }
        const std::string where = std::string(variant.name) + ", " + ReportName(report);
        if (report == Report::On) {
          const Expected e = ExpectedEnd(failing, variant.empty);
          ASSERT_EQ(outcome, e.outcome) << std::hex << set << ", " << where;
          ASSERT_EQ(last.outOfService, e.outOfService) << std::hex << set << ", " << where;
          ASSERT_EQ(resets, static_cast<uint32_t>(__builtin_popcount(e.outOfService))) << std::hex << set << where;
          stoppedByGuard += outcome == Outcome::Stopped;
        } else {
          // Nothing is taken out of service: one reset records the first failing
          // channel, and the next boot meets it again and stops without a reset
          // (at once, when that channel is its socket's last in service).
          const bool guarded =
              failing != 0 && ExpectedEnd(failing & -failing, variant.empty).outcome == Outcome::Stopped;
          ASSERT_EQ(last.outOfService, 0u) << std::hex << set << ", " << where;
          ASSERT_EQ(outcome, failing == 0 ? Outcome::Healthy : Outcome::Stopped) << std::hex << set << ", " << where;
          ASSERT_EQ(resets, failing == 0 || guarded ? 0u : 1u) << std::hex << set << ", " << where;
        }
      }
    }
  }
  // Every set with a socket's eight channels failing ends at that socket's guard.
  EXPECT_GT(stoppedByGuard, 0u);
  RecordProperty("cycles", static_cast<int>(cycles));
  RecordProperty("boots", static_cast<int>(bootFrom.size()));
}

INSTANTIATE_TEST_SUITE_P(Dimms, RecoveryCycleSetsTest,
                         ::testing::Values(Variant{"DIMM 0", 0, 0}, Variant{"DIMM 1", 1, 0},
                                           Variant{"no DIMM given", DIMM_NOT_GIVEN, 0},
                                           Variant{"channel A of each socket empty", 0, 0x0101},
                                           Variant{"socket 1 empty but channel H", DIMM_NOT_GIVEN, 0x7F00},
                                           Variant{"half of each socket empty", 1, 0xF00F}),
                         [](const auto &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c != 0; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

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
    const Expected e = ExpectedEnd(failing, empty);
    EXPECT_EQ(outcome, e.outcome) << "sample " << sample;
    EXPECT_EQ(resets, static_cast<uint32_t>(__builtin_popcount(e.outOfService))) << "sample " << sample;
    EXPECT_EQ(AfterReport(cmos, Report::On).outOfService, e.outOfService) << "sample " << sample;
  }
}

}  // namespace
