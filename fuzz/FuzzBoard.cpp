// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "FuzzBoard.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "scenario/Scenario.h"
#include "serial/SerialPort.h"

namespace fuzz {

void Fail(const std::string &what) {
  std::fprintf(stderr, "\n==== property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// The default set-up, built once: the setup variables' names and contents are most
// of the allocations an input's fixed part makes, each one dear under
// AddressSanitizer. Their 37 KB are copied with CopyBytes.
struct DefaultSetup {
  sim::FirmwareSetup small;  // without its variables
  std::vector<sim::VariableSetting> variables;
};

const DefaultSetup &Default() {
  static const DefaultSetup setup = [] {
    DefaultSetup d{sim::DefaultFirmwareSetup(), {}};
    d.variables = std::move(d.small.variables);
    d.small.variables.clear();
    // CoreHost alone is 356 KiB; the other records, the setup cache, the HOBs and
    // the module's pool and pages fit in the rest.
    d.small.temporaryMemorySize = 640u << 10;
    d.small.permanentMemorySize = 640u << 10;
    return d;
  }();
  return setup;
}

std::optional<sim::FirmwareSetup> &Kept() {
  thread_local std::optional<sim::FirmwareSetup> kept;
  return kept;
}

}  // namespace

sim::FirmwareSetup SmallFirmwareSetup() {
  const DefaultSetup &d = Default();
  std::vector<sim::VariableSetting> variables;
  sim::FirmwareSetup setup;
  if (Kept()) {
    variables = std::move(Kept()->variables);
    setup = std::move(*Kept());
    Kept().reset();
  }
  setup = d.small;  // assigned over the kept storage
  variables.resize(d.variables.size());
  for (size_t i = 0; i < variables.size(); ++i) {
    const sim::VariableSetting &from = d.variables[i];
    sim::VariableSetting &to = variables[i];
    to.name = from.name;
    to.guid = from.guid;
    to.attributes = from.attributes;
    CopyBytes(to.data, from.data.data(), from.data.size());
  }
  setup.variables = std::move(variables);
  return setup;
}

void KeepFirmwareSetup(sim::FirmwareSetup setup) { Kept() = std::move(setup); }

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
