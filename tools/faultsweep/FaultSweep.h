// The foundation fault sweep: a scenario booted cleanly, then once more for every
// foundation call of every boot with that call failing, for every allocation with
// it and every later one failing, and for every PPI the firmware locates made
// absent. Each run is checked against the invariants a board must keep under any
// such fault, and its outcome is written in words that the committed table keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/Scenarios.h"

namespace faultsweep {

// One run of the sweep: which fault, in which boot, and what became of it.
struct Cell {
  uint32_t boot = 0;                // 1-based
  std::string fault;                // "AllocatePool #3", "AllocatePool #3..", "absent Stall PPI"
  std::string outcome;              // how the boot ended and what the firmware did, against the clean run
  std::vector<std::string> broken;  // invariants this run broke
};

struct ScenarioSweep {
  std::string scenario;
  std::string cleanSummary;  // per boot: how the clean run ended and its call counts
  std::vector<std::string> cleanBroken;
  std::vector<Cell> cells;
  uint32_t cellsPossible = 0;  // before sampling
  std::string sampling;        // empty: every cell ran
  double seconds = 0;
};

struct SweepOptions {
  // At most this many calls of each service in each boot (the first, the last and an
  // even spread between: the same cells on every run); 0: every call.
  uint32_t perService = 0;
  // Worker processes the cells are spread over.
  uint32_t jobs = 1;
  // Host seconds a worker may spend per cell before it is taken for hung.
  unsigned hostSecondsPerCell = 30;
  // Where the cell being run is named, for a report that ends the process.
  char *currentCell = nullptr;
  size_t currentCellSize = 0;
};

ScenarioSweep SweepScenario(const sim::Scenario &scenario, const SweepOptions &options);

// The Markdown section of one scenario, as docs/fault-sweep.md holds it.
std::string MarkdownSection(const ScenarioSweep &sweep);

}  // namespace faultsweep
