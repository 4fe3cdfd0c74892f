// boardsim: boots the simulated two-socket board with the memhooks module, boot after
// boot as a scenario says, and shows what a person at the machine would see, as
// text or, with --json, as one JSON object.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "BootReport.h"
#include "FwCfgScenario.h"
#include "ScreenPng.h"
#include "Timeline.h"
#include "scenario/Scenarios.h"

namespace {

// A built-in name, or the path of a scenario file.
std::optional<sim::Scenario> LoadScenario(const std::string &which, std::string &error) {
  if (auto builtIn = sim::BuiltInScenario(which)) return builtIn;
  std::ifstream file(which);
  if (!file) {
    error = "\"" + which + "\" is neither a built-in scenario (see --list-scenarios) nor a readable file";
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto scenario = sim::ScenarioFromJson(text.str(), error);
  if (!scenario) error = which + ": " + error;
  return scenario;
}

// A report that did not reach its reader (a full disk, a closed output) is a failed
// run, not a quiet success.
int Delivered() {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "boardsim: could not write the report to standard output\n";
    return 1;
  }
  return 0;
}

constexpr const char *EXIT_STATUSES =
    "Exit status:\n"
    "  0    the scenario ran (whatever its boots did: a reset or a dead loop is a result, not an error)\n"
    "  1    an output could not be written: the report (a full disk, a closed output), --png, --timeline, --fw-cfg\n"
    "  2    the scenario could not be had: no such built-in, an unreadable file, a malformed scenario file\n"
    "  105  a value was refused (--cmos, --cpuid, --show); the message names it\n"
    "  109  an argument boardsim does not know\n"
    "  114  an option without its value, or with more than it takes";

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"boardsim: the memhooks module on a simulated two-socket server board"};
  bool json = false;
  bool list = false;
  std::string scenarioName = sim::DEFAULT_SCENARIO;
  std::vector<std::string> cmos;
  std::string pngDir;
  std::string cpuid;
  app.footer(EXIT_STATUSES);
  app.add_flag("--json", json, "print one JSON object instead of text (every section)");
  bool full = false;
  std::vector<std::string> show;
  std::string timelineDir;
  std::string sectionHelp = "also show these sections of each boot, comma-separated:";
  for (const auto &info : boardsim::Sections()) sectionHelp += std::string("\n  ") + info.name + ": " + info.what;
  sectionHelp += "\n  all: every one of them (as --full)";
  app.add_flag("--full", full, "show every section of each boot, not only what happened");
  app.add_option("--show", show, sectionHelp)->type_name("SECTION,...")->check([](const std::string &text) {
    boardsim::SectionSet sections{};
    return boardsim::ParseSections(text, sections);
  });
  app.add_option("--timeline", timelineDir,
                 "draw each boot's virtual time line as DIR/timeline-boot-N.png (the entry point and the hook calls, "
                 "the device waits beneath them, the boot's end); DIR is created")
      ->type_name("DIR");
  std::string fwCfg;
  app.add_option("--fw-cfg", fwCfg, "also write the scenario as the QEMU image reads it through fw_cfg to FILE");
  app.add_flag("--list-scenarios", list, "list the built-in scenarios and exit");
  app.add_option("--scenario", scenarioName,
                 "a built-in scenario by name, or a scenario file (JSON; the format is in README.md); default " +
                     std::string(sim::DEFAULT_SCENARIO));
  app.add_option("--png", pngDir, "write each boot's VGA screen as DIR/boot-N.png (720 x 400); DIR is created");
  app.add_option("--cmos", cmos,
                 "a CMOS byte the board starts with, INDEX=VALUE: index 0..0x7F, value 0..0xFF, each in decimal or "
                 "0x hex (no sign, blanks or octal); e.g. --cmos 0x76=1 --cmos 0x77=3 for 9600 baud")
      ->check([](const std::string &text) {
        uint8_t i, v;
        return boardsim::ParseCmosSetting(text, i, v);
      });
  app.add_option("--cpuid", cpuid,
                 "CPUID leaf 1 EAX of the board's processors, decimal or 0x hex (e.g. 0xC06F0: family code 11, "
                 "layout 2 of the board configuration HOB)")
      ->check([](const std::string &text) {
        uint64_t v;
        return boardsim::ParseNumber(text, 0xFFFFFFFF, v);
      });
  CLI11_PARSE(app, argc, argv);

  if (list) {
    if (json) {
      nlohmann::json names = nlohmann::json::array();
      for (const auto &name : sim::BuiltInScenarioNames())
        names.push_back({{"name", name}, {"description", sim::BuiltInScenario(name)->description}});
      std::cout << names.dump(2) << "\n";
    } else {
      for (const auto &name : sim::BuiltInScenarioNames())
        std::cout << name << "\n  " << sim::BuiltInScenario(name)->description << "\n";
    }
    return Delivered();
  }
  boardsim::SectionSet sections{};
  if (full) sections = boardsim::AllSections();
  for (const auto &list : show) boardsim::ParseSections(list, sections);

  std::string error;
  std::optional<sim::Scenario> scenario = LoadScenario(scenarioName, error);
  if (!scenario) {
    std::cerr << "boardsim: " << error << "\n";
    return 2;
  }
  if (!cpuid.empty()) {
    uint64_t eax = 0;
    boardsim::ParseNumber(cpuid, 0xFFFFFFFF, eax);
    scenario->board.machine.cpuidLeaf1Eax = static_cast<uint32_t>(eax);
  }
  for (const auto &setting : cmos) {
    uint8_t index = 0, value = 0;
    boardsim::ParseCmosSetting(setting, index, value);
    scenario->board.cmos[index] = value;
  }

  if (!fwCfg.empty() && !boardsim::WriteFwCfgScenario(fwCfg, *scenario)) {
    std::cerr << "boardsim: could not write the fw_cfg scenario to " << fwCfg << "\n";
    return 1;
  }
  const std::vector<boardsim::BootReport> boots = boardsim::RunScenarioReports(*scenario);
  if (!pngDir.empty()) {
    // A folder that cannot be made shows up as the picture that cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(pngDir, ignored);
    for (const auto &boot : boots) {
      const std::string path = pngDir + "/boot-" + std::to_string(boot.number) + ".png";
      if (!boardsim::WriteScreenPng(path, boot.vgaCells, error)) {
        std::cerr << "boardsim: " << error << "\n";
        return 1;
      }
    }
  }

  if (!timelineDir.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(timelineDir, ignored);
    for (const auto &boot : boots) {
      const std::string path = timelineDir + "/timeline-boot-" + std::to_string(boot.number) + ".png";
      if (!boardsim::WriteTimelinePng(path, *scenario, boot, error)) {
        std::cerr << "boardsim: " << error << "\n";
        return 1;
      }
    }
  }

  if (json) {
    std::cout << boardsim::ScenarioJson(*scenario, boots).dump(2) << "\n";
  } else {
    std::cout << boardsim::ScenarioText(*scenario, boots, sections);
  }
  return Delivered();
}
