// What a boot finds in the board's memory is not what it shows. Nothing on the board
// clears memory at a reset: DRAM keeps what the last boot left through a warm reset,
// and cache-as-RAM holds whatever it held. The foundation writes every byte it hands
// out before the caller has it (new HOB data, pool and pages read its fill; the PHIT
// is zeroed and then set), and the module and the other modules read only what they
// were handed. So a board whose memory is full of another boot's bytes boots exactly
// as one whose memory reads zero: the same accesses at the same times, the same
// report (screens, serial line, CMOS, SEL, hook results, foundation use), the same
// HOB list.
//
// Each run leaves junk in every byte of both regions at each boot's end, after the
// boot was looked at: the boot after a warm reset finds it, and so does the next
// run, whose board is handed the same regions, wherever the simulator does not clear
// them (it clears what the foundation handed out and the next boot does not write
// over, so that the fault sweep sees a write to memory no one was given: see
// MemoryRegion). The last run leaves zero, as the regions are kept for the thread's
// next boots.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Arch.h"
#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"
#include "HexWords.h"

namespace {

struct SeenBoots {
  std::vector<std::string> traces;   // per boot, every access as text
  std::vector<std::string> reports;  // per boot, the report without host addresses
};

std::string AccessText(const sim::Access &a) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %u 0x%" PRIX32 " 0x%" PRIX64 " %" PRIu64 " cpu%u %d\n",
                sim::AccessKindName(a.kind), a.width, a.address, a.value, a.timeNs, a.cpu, a.claimed ? 1 : 0);
  return line;
}

// An address in one of the boot's regions as its offset there: the host hands a board
// whichever regions it kept, so a run's regions may lie elsewhere than the last run's.
struct Regions {
  uint64_t temporary, temporarySize, permanent, permanentSize;
  std::string Offset(uint64_t value) const {
    char text[32];
    if (value - temporary < temporarySize)
      std::snprintf(text, sizeof text, "T+%llX", static_cast<unsigned long long>(value - temporary));
    else if (value - permanent < permanentSize)
      std::snprintf(text, sizeof text, "P+%llX", static_cast<unsigned long long>(value - permanent));
    else
      return {};
    return text;
  }
};

// Bytes as hex text, each 32-bit word that is an address in a region as its offset.
std::string Words(const std::string &hex, const Regions &r) {
  return NameHexWords(hex, [&](uint32_t word) { return r.Offset(word); });
}

void OffsetsForAddresses(nlohmann::json &boot, const Regions &r) {
  const auto number = [&](nlohmann::json &v) {
    if (v.is_number_unsigned() && !r.Offset(v.get<uint64_t>()).empty()) v = r.Offset(v.get<uint64_t>());
  };
  if (boot.contains("registry")) {
    number(boot["registry"]["address"]);
    for (auto &slot : boot["registry"]["slots"]) number(slot);
  }
  for (auto &mm7 : boot["mm7"]) number(mm7);
  for (auto &hob : boot["hobs"])
    if (hob["data"].is_string()) hob["data"] = Words(hob["data"].get<std::string>(), r);
}

// Runs `name` on a new board; with `junk`, fills both regions with a pattern that moves
// with the offset from `seed` (0: zero) once each boot has been looked at.
SeenBoots BootOnLeftovers(const std::string &name, bool junk, uint8_t seed) {
  const sim::Scenario scenario = *sim::BuiltInScenario(name);
  sim::Board board(scenario.board);
  SeenBoots seen;
  sim::RunScenario(
      scenario, board,
      [&](uint32_t number, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
        const pei::FoundationConfig &config = firmware.pei().Config;
        nlohmann::json report = boardsim::JsonReport(boardsim::CollectBootReport(number, firmware, b, outcome));
        const Regions regions{Arch::PointerToAddress(config.TemporaryMemory), config.TemporarySize,
                              Arch::PointerToAddress(config.PermanentMemory), config.PermanentSize};
        OffsetsForAddresses(report, regions);
        // The whole HOB list too: the PHIT's fields, every HOB's header and padding.
        std::string list;
        char byte[3];
        for (uint8_t v : firmware.HobListBytes()) list += (std::snprintf(byte, sizeof byte, "%02x", v), byte);
        report["hobList"] = Words(list, regions);
        seen.reports.push_back(report.dump(1));
        std::string trace;
        for (const sim::Access &a : b.machine().Trace()) trace += AccessText(a);
        seen.traces.push_back(std::move(trace));
        if (!junk) return;
        for (auto [base, size] : {std::pair{config.TemporaryMemory, config.TemporarySize},
                                  std::pair{config.PermanentMemory, config.PermanentSize}})
          for (uint32_t i = 0; i < size; ++i) base[i] = seed == 0 ? 0 : static_cast<uint8_t>(seed + i * 7);
      });
  return seen;
}

class MemoryLeftoversTest : public testing::TestWithParam<const char *> {};

TEST_P(MemoryLeftoversTest, ABoardFullOfAnotherBootsBytesBootsAsOneThatReadsZero) {
  const SeenBoots reference = BootOnLeftovers(GetParam(), false, 0);
  BootOnLeftovers(GetParam(), true, 0x3C);  // each boot after the first finds junk
  const SeenBoots after = BootOnLeftovers(GetParam(), true, 0xC5);
  BootOnLeftovers(GetParam(), true, 0);
  ASSERT_EQ(after.traces.size(), reference.traces.size());
  for (size_t i = 0; i < reference.traces.size(); ++i) {
    EXPECT_EQ(after.reports[i], reference.reports[i]) << "boot " << i + 1 << "'s report";
    EXPECT_TRUE(after.traces[i] == reference.traces[i]) << "boot " << i + 1 << "'s bus trace differs";
  }
}

// A boot that runs to its end, a recovery cycle (a warm reset from training, before
// PEI moved, into the boot that reports), an S3 resume, and the TPM's state save.
INSTANTIATE_TEST_SUITE_P(Scenarios, MemoryLeftoversTest,
                         testing::Values("healthy", "dimm-failure", "s3-resume", "tpm-state-save"));

}  // namespace
