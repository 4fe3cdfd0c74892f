#include "FuzzBoard.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "board/Scenario.h"
#include "serial/SerialPort.h"

namespace fuzz {

void Fail(const std::string &what) {
  std::fprintf(stderr, "\n==== property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

sim::FirmwareSetup SmallFirmwareSetup() {
  // Built once: the setup variables' names and contents are most of the allocations
  // an input's fixed part makes, each one dear under AddressSanitizer. Their 37 KB are
  // copied with CopyBytes.
  static const auto [small, variables] = [] {
    sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
    std::vector<sim::VariableSetting> kept = std::move(setup.variables);
    setup.variables.clear();
    // CoreHost alone is 356 KiB; the other records, the setup cache, the HOBs and
    // the module's pool and pages fit in the rest.
    setup.temporaryMemorySize = 640u << 10;
    setup.permanentMemorySize = 640u << 10;
    return std::pair{setup, kept};
  }();
  sim::FirmwareSetup setup = small;
  setup.variables.reserve(variables.size());
  for (const sim::VariableSetting &v : variables) {
    sim::VariableSetting &copy = setup.variables.emplace_back(sim::VariableSetting{v.name, v.guid, v.attributes, {}});
    CopyBytes(copy.data, v.data.data(), v.data.size());
  }
  return setup;
}

void CheckBoot(sim::Board &board, const sim::BootOutcome &outcome, std::initializer_list<sim::BootEnd> allowed) {
  bool endAllowed = outcome.end == sim::BootEnd::None;
  for (sim::BootEnd end : allowed) endAllowed = endAllowed || outcome.end == end;
  FUZZ_CHECK(endAllowed, std::string("boot ended by ") + sim::BootEndName(outcome.end) + ": " + outcome.detail);
  FUZZ_CHECK(outcome.endNs - outcome.startNs <= MAX_BOOT_NS,
             "boot took " + std::to_string(outcome.endNs - outcome.startNs) + " ns of virtual time");
  FUZZ_CHECK(board.machine().TraceSize() <= MAX_BOOT_ACCESSES,
             "boot made " + std::to_string(board.machine().TraceSize()) + " device accesses");
  for (const auto &v : board.machine().Violations()) Fail("machine: " + v);
  FUZZ_CHECK(SerialUsable == 0 || SerialUsable == 1, "SerialUsable holds " + std::to_string(SerialUsable));
}

}  // namespace fuzz
