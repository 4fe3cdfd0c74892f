// bench: how fast the simulated board boots, in one process: healthy boots of one
// board one after the other, and whole recovery cycles (a failing DIMM: record,
// reset, report) each on a new board. Prints boots per second and host time per boot.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/Scenarios.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  uint64_t boots = 0;
  double seconds = 0;
};

template <typename Run>
Figure Measure(double seconds, Run run) {
  Figure f;
  const auto start = Clock::now();
  do {
    f.boots += run();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (f.seconds < seconds);
  return f;
}

void Print(const char *what, const Figure &f) {
  std::printf("%-40s %8llu boots in %5.2f s: %9.0f boots/s, %8.1f us/boot\n", what,
              static_cast<unsigned long long>(f.boots), f.seconds, static_cast<double>(f.boots) / f.seconds,
              f.seconds * 1e6 / static_cast<double>(f.boots));
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

  const sim::Scenario healthy = *sim::BuiltInScenario("healthy");
  sim::Board board(healthy.board);
  Print("healthy board, boot after boot", Measure(seconds, [&] { return sim::RunScenario(healthy, board).size(); }));

  const sim::Scenario cycle = *sim::BuiltInScenario(sim::DEFAULT_SCENARIO);
  uint64_t cycles = 0;
  const Figure f = Measure(seconds, [&] {
    sim::Board fresh(cycle.board);
    ++cycles;
    return sim::RunScenario(cycle, fresh).size();
  });
  Print("dimm-failure cycle (2 boots, new board)", f);
  std::printf("%-40s %8llu cycles: %9.0f cycles/s\n", "", static_cast<unsigned long long>(cycles),
              static_cast<double>(cycles) / f.seconds);
  return 0;
}
