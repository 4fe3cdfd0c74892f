// boardsim: boots the simulated two-socket board with the memhooks module and shows
// what a person at the machine would see, as text or, with --json, as one JSON object.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "BootReport.h"
#include "board/Scenario.h"

namespace {

// "0x76=1" or "118=1": a CMOS byte the board arrives with.
bool ParseCmosSetting(const std::string &text, uint8_t &index, uint8_t &value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  try {
    size_t used = 0;
    const unsigned long i = std::stoul(text.substr(0, eq), &used, 0);
    if (used != eq || i > 0x7F) return false;
    const std::string v = text.substr(eq + 1);
    const unsigned long b = std::stoul(v, &used, 0);
    if (used != v.size() || b > 0xFF) return false;
    index = static_cast<uint8_t>(i);
    value = static_cast<uint8_t>(b);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"boardsim: the memhooks module on a simulated two-socket server board"};
  bool json = false;
  std::vector<std::string> cmos;
  app.add_flag("--json", json, "print one JSON object instead of text");
  app.add_option("--cmos", cmos, "a CMOS byte the board starts with, INDEX=VALUE (e.g. 0x76=1 0x77=3 for 9600 baud)")
      ->check([](const std::string &text) {
        uint8_t i, v;
        return ParseCmosSetting(text, i, v) ? std::string() : "expected INDEX=VALUE, index 0..0x7F, value 0..0xFF";
      });
  uint32_t cpuid = sim::MachineConfig{}.cpuidLeaf1Eax;
  app.add_option("--cpuid", cpuid, "CPUID leaf 1 EAX of the board's processors (e.g. 0xC06F0: family code 11)");
  CLI11_PARSE(app, argc, argv);

  sim::BoardConfig config;
  config.machine.cpuidLeaf1Eax = cpuid;
  for (const auto &setting : cmos) {
    uint8_t index = 0, value = 0;
    ParseCmosSetting(setting, index, value);
    config.cmos[index] = value;
  }
  sim::Board board(config);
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
