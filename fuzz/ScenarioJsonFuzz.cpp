// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's scenario files: the JSON text a person writes is the input.
//
// Whatever the text:
//  - reading it either gives a scenario or refuses it with a message that names
//    where it went wrong (a key path, or the JSON error), never both or neither,
//    and nothing escapes as an exception;
//  - a scenario of at most two boots is also run, on memory just large enough for
//    the core's records: every boot ends, none by a fault, in bounded virtual time,
//    and the machine sees no violation.
#include <string>

#include "FuzzBoard.h"
#include "scenario/Scenarios.h"

namespace {

constexpr size_t MAX_BOOTS_RUN = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::string error;
  std::optional<sim::Scenario> scenario;
  try {
    scenario = sim::ScenarioFromJson(text, error);
  } catch (const std::exception &e) {
    fuzz::Fail(std::string("reading a scenario threw: ") + e.what());
  }
  FUZZ_CHECK(scenario.has_value() != !error.empty(),
             scenario ? "a scenario with an error: " + error : std::string("a refusal without a message"));
  if (!scenario || scenario->boots.size() > MAX_BOOTS_RUN) return 0;

  for (auto &boot : scenario->boots) {
    const sim::FirmwareSetup small = fuzz::SmallFirmwareSetup();
    boot.temporaryMemorySize = small.temporaryMemorySize;
    boot.permanentMemorySize = small.permanentMemorySize;
  }
  sim::Board board(scenario->board);
  sim::RunScenario(*scenario, board, [&](uint32_t, sim::FirmwareSession &, sim::Board &b, const sim::BootOutcome &o) {
    fuzz::CheckBoot(b, o,
                    {sim::BootEnd::DeadLoop, sim::BootEnd::ColdReset, sim::BootEnd::WarmReset, sim::BootEnd::Shutdown});
  });
  return 0;
}
