// boardsim: boots the simulated two-socket board with the memhooks module and shows
// what a person at the machine would see, as text or, with --json, as one JSON object.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "BootReport.h"
#include "ScreenPng.h"
#include "board/Scenario.h"

int main(int argc, char **argv) {
  CLI::App app{"boardsim: the memhooks module on a simulated two-socket server board"};
  bool json = false;
  std::vector<std::string> cmos;
  std::string pngDir;
  app.add_flag("--json", json, "print one JSON object instead of text");
  app.add_option("--png", pngDir, "write each boot's VGA screen as DIR/boot-N.png (720 x 400); DIR is created");
  app.add_option("--cmos", cmos,
                 "a CMOS byte the board starts with, INDEX=VALUE: index 0..0x7F, value 0..0xFF, each in decimal or "
                 "0x hex (no sign, blanks or octal); e.g. --cmos 0x76=1 --cmos 0x77=3 for 9600 baud")
      ->check([](const std::string &text) {
        uint8_t i, v;
        return boardsim::ParseCmosSetting(text, i, v);
      });
  std::string cpuid;
  app.add_option("--cpuid", cpuid,
                 "CPUID leaf 1 EAX of the board's processors, decimal or 0x hex (e.g. 0xC06F0: family code 11, "
                 "layout 2 of the board configuration HOB)")
      ->check([](const std::string &text) {
        uint64_t v;
        return boardsim::ParseNumber(text, 0xFFFFFFFF, v);
      });
  CLI11_PARSE(app, argc, argv);

  sim::BoardConfig config;
  if (!cpuid.empty()) {
    uint64_t eax = 0;
    boardsim::ParseNumber(cpuid, 0xFFFFFFFF, eax);
    config.machine.cpuidLeaf1Eax = static_cast<uint32_t>(eax);
  }
  for (const auto &setting : cmos) {
    uint8_t index = 0, value = 0;
    boardsim::ParseCmosSetting(setting, index, value);
    config.cmos[index] = value;
  }
  sim::Board board(config);
  const sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  boardsim::BootReport boot = boardsim::RunSampleBoot(board, setup, 1);
  if (!pngDir.empty()) {
    std::string error;
    // A folder that cannot be made shows up as the picture that cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(pngDir, ignored);
    const std::string path = pngDir + "/boot-" + std::to_string(boot.number) + ".png";
    if (!boardsim::WriteScreenPng(path, boot.vgaCells, error)) {
      std::cerr << "boardsim: " << error << "\n";
      return 1;
    }
  }

  if (json) {
    nlohmann::json out;
    out["boots"] = nlohmann::json::array({boardsim::JsonReport(boot)});
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << boardsim::TextReport(boot);
  }
  // A report that did not reach its reader (a full disk, a closed output) is a
  // failed run, not a quiet success.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "boardsim: could not write the report to standard output\n";
    return 1;
  }
  return 0;
}
