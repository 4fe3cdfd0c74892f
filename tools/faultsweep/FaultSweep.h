// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fault sweeps. A scenario is booted cleanly, then once per cell with one fault
// in one boot, each run checked against the invariants a board must keep under any
// such fault, its outcome written in words that the committed tables keep:
// - foundation: every foundation call of every boot failing in turn (once, or with
//   every later one for the allocations), and every PPI the firmware locates absent;
// - power loss: the power cut right after each write the board sees, then the board
//   powered on again, the scenario's later boots and as many more as recovery needs;
// - device faults: every fault plan of the device models, in one boot, from power-on
//   and (for the kinds that can set in mid-boot) from each of the device's writes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scenario/Scenarios.h"

namespace faultsweep {

enum class SweepKind : uint8_t { Foundation, PowerLoss, DeviceFaults };
inline constexpr SweepKind ALL_SWEEPS[] = {SweepKind::Foundation, SweepKind::PowerLoss, SweepKind::DeviceFaults};
const char *SweepKindName(SweepKind kind);  // foundation, power-loss, device-faults
std::optional<SweepKind> SweepKindByName(const std::string &name);
// docs/<this> holds the sweep's table.
std::string DocFileName(SweepKind kind);
// What the table is and how to read it.
std::string DocHead(SweepKind kind);

// One run of the sweep: which fault, in which boot, and what became of it.
struct Cell {
  size_t index = 0;                 // in the scenario's full list of cells
  uint32_t boot = 0;                // 1-based
  std::string fault;                // "AllocatePool #3 on", "write 412: CMOS 0x50 = 0xec", "TPM absent from write 3"
  std::string outcome;              // how the boots ended and what the firmware did, against the clean run
  std::vector<std::string> broken;  // invariants this run broke
};

struct ScenarioSweep {
  SweepKind kind = SweepKind::Foundation;
  std::string scenario;
  std::string cleanSummary;  // per boot: how the clean run ended and what it did
  std::vector<std::string> cleanBroken;
  std::vector<Cell> cells;
  uint32_t cellsPossible = 0;  // before sampling and sharding
  std::string sampling;        // empty: every cell ran
  uint32_t shard = 1, shards = 1;
  double seconds = 0;
};

struct SweepOptions {
  // Samples, each the same cells on every run (the first, the last and an even
  // spread between); 0: every cell.
  uint32_t perService = 0;  // foundation: calls of each service in each boot
  uint32_t perBoot = 0;     // power loss: writes of each boot besides the CMOS record writes
  uint32_t perPlan = 0;     // device faults: onsets of each mid-boot plan in each boot
  // Worker processes the cells are spread over.
  uint32_t jobs = 1;
  // Host seconds a worker may spend per cell before it is taken for hung.
  unsigned hostSecondsPerCell = 30;
  // Shard K of N (1-based): the cells whose index is K - 1 modulo N.
  uint32_t shard = 1, shards = 1;
  // Where the cell being run is named, for a report that ends the process.
  char *currentCell = nullptr;
  size_t currentCellSize = 0;
};

ScenarioSweep SweepScenario(SweepKind kind, const sim::Scenario &scenario, const SweepOptions &options);

// The Markdown section of one scenario, as the sweep's table holds it.
std::string MarkdownSection(const ScenarioSweep &sweep);

// A shard's results as text a merge reads back; sections of several scenarios and
// sweeps follow one another.
std::string PartText(const ScenarioSweep &sweep);
// Reads the sections of part files; false with `error` set on a malformed one.
bool ReadParts(const std::string &text, std::vector<ScenarioSweep> &out, std::string &error);
// The sections of several shards of one scenario's sweep as one section, cells in order.
// Fails when a shard is missing or twice there.
bool MergeShards(std::vector<ScenarioSweep> shards, ScenarioSweep &merged, std::string &error);

}  // namespace faultsweep
