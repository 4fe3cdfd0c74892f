// SPDX-License-Identifier: BSD-2-Clause-Patent
// bench: how fast the simulated board boots, in one process: healthy boots of one
// board one after the other, whole recovery cycles (a failing DIMM: record, reset,
// report) each on a new board, and what each fuzz harness spends on an input before
// the input changes anything (its fixed part: the harness run on an empty input).
// Each figure is the median of several runs; the machine's load average is printed
// beside it, since the host is shared.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scenario/Scenarios.h"

// The harnesses of fuzz/, built into this program with their entry points renamed.
#define MEMHOOKS_BENCH_HARNESS(name) extern "C" int BenchFuzz_##name(const uint8_t *data, size_t size);
#include "BenchHarnesses.h"
#undef MEMHOOKS_BENCH_HARNESS

namespace {

using Clock = std::chrono::steady_clock;

struct Harness {
  const char *name;
  int (*run)(const uint8_t *, size_t);
};
const Harness HARNESSES[] = {
#define MEMHOOKS_BENCH_HARNESS(name) {#name, BenchFuzz_##name},
#include "BenchHarnesses.h"
#undef MEMHOOKS_BENCH_HARNESS
};

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// Units (boots, cycles, inputs) per second of one run of about `seconds`.
template <typename Run>
double Rate(double seconds, Run run) {
  uint64_t units = 0;
  double elapsed = 0;
  const auto start = Clock::now();
  do {
    units += run();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(units) / elapsed;
}

struct Median {
  double rate;
  std::string loads;
};

template <typename Run>
Median MedianRate(int runs, double seconds, Run run) {
  std::vector<double> rates;
  std::string loads;
  for (int i = 0; i < runs; ++i) {
    loads += (i ? " " : "") + Load();
    rates.push_back(Rate(seconds, run));
  }
  std::sort(rates.begin(), rates.end());
  return {rates[rates.size() / 2], loads};
}

// 34122 as "34,122".
std::string Grouped(double value) {
  std::string digits = std::to_string(static_cast<uint64_t>(value + 0.5));
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

bool g_markdown = false;

void Print(const char *what, const char *unit, const Median &m) {
  if (g_markdown)
    std::printf("| %s | %s %s/s | %.1f us | %s |\n", what, Grouped(m.rate).c_str(), unit, 1e6 / m.rate,
                m.loads.c_str());
  else
    std::printf("%-44s %9.0f %s/s %9.1f us each   (load %s)\n", what, m.rate, unit, 1e6 / m.rate, m.loads.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  // --markdown first: the figures as the rows of a table, as docs/simulated-board.md
  // shows them.
  if (argc > 1 && std::string(argv[1]) == "--markdown") {
    g_markdown = true;
    --argc;
    ++argv;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // A third argument picks one figure: healthy, cycle, or a harness's name.
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const std::string &name) { return only.empty() || only == name; };
  if (g_markdown)
    std::printf(
        "| figure (median of %d runs of %.1f s) | rate | each | 1-minute load at each run |\n|---|---:|---:|---|\n",
        runs, seconds);
  else
    std::printf("median of %d runs of %.1f s each, on one core of a machine whose 1-minute load is shown\n", runs,
                seconds);

  const sim::Scenario healthy = *sim::BuiltInScenario("healthy");
  sim::Board board(healthy.board);
  if (wanted("healthy"))
    Print("healthy board, boot after boot", "boots",
          MedianRate(runs, seconds, [&] { return sim::RunScenario(healthy, board).size(); }));

  const sim::Scenario cycle = *sim::BuiltInScenario(sim::DEFAULT_SCENARIO);
  if (wanted("cycle"))
    Print("dimm-failure cycle (2 boots, new board)", "cycles", MedianRate(runs, seconds, [&] {
            sim::Board fresh(cycle.board);
            sim::RunScenario(cycle, fresh);
            return 1;
          }));

  for (const Harness &h : HARNESSES) {
    if (!wanted(h.name)) continue;
    const std::string what = g_markdown ? "fixed part of `" + std::string(h.name) + "`"
                                        : "fuzz harness " + std::string(h.name) + ", fixed part";
    Print(what.c_str(), "inputs", MedianRate(runs, seconds / 4, [&] {
            h.run(nullptr, 0);
            return 1;
          }));
  }
  return 0;
}
