// boardsim: boots the simulated two-socket board with the memhooks module and shows
// what a person at the machine would see, as text or, with --json, as one JSON object.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "BootReport.h"
#include "board/Scenario.h"

int main(int argc, char **argv) {
  CLI::App app{"boardsim: the memhooks module on a simulated two-socket server board"};
  bool json = false;
  app.add_flag("--json", json, "print one JSON object instead of text");
  CLI11_PARSE(app, argc, argv);

  sim::Board board;
  const sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  boardsim::BootReport boot = boardsim::RunSampleBoot(board, setup, 1);

  if (json) {
    nlohmann::json out;
    out["boots"] = nlohmann::json::array({boardsim::JsonReport(boot)});
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << boardsim::TextReport(boot);
  }
  return 0;
}
