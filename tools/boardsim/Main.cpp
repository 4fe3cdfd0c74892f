// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim: boots the simulated two-socket board with the memhooks module, boot after
// boot as a scenario says, and shows what a person at the machine would see, as
// text or, with --json, as one JSON object.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <set>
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

// A name or path as a message shows it: control characters as \xNN, cut after 80
// characters, so that what was typed cannot drive the terminal.
std::string Shown(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 80; ++i) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, compare below
    // 0x20 and be escaped as a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      // An escape takes five bytes with its terminator: backslash, x, two digits, NUL.
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The limit counts bytes of input, not of output: 80 line feeds come out as 320 characters, and
  // a text of exactly 80 bytes gets no dots.
  return text.size() > 80 ? out + "..." : out;
}

// A built-in name, or the path of a scenario file.
std::optional<sim::Scenario> LoadScenario(const std::string &which, std::string &error) {
  // A built-in name wins over a file of the same name in the working directory.
  if (auto builtIn = sim::BuiltInScenario(which)) return builtIn;
  std::error_code ignored;
  // Asked before opening, because on Linux a folder can be opened as a stream and only fails when
  // read, which would surface as a confusing JSON error. A path that does not exist answers false
  // here and fails at the open below.
  if (std::filesystem::is_directory(which, ignored)) {
    error = "\"" + Shown(which) + "\" is a folder, not a scenario file (or a built-in scenario, see --list-scenarios)";
    return std::nullopt;
  }
  std::ifstream file(which);
  if (!file) {
    error = "\"" + Shown(which) + "\" is neither a built-in scenario (see --list-scenarios) nor a readable file";
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto scenario = sim::ScenarioFromJson(text.str(), error);
  // The parser fills `error` without knowing the file, so the file's name is put in front here.
  if (!scenario) error = Shown(which) + ": " + error;
  return scenario;
}

// A report that did not reach its reader (a full disk, a closed output) is a failed
// run, not a quiet success.
int Delivered() {
  // Output is buffered, so a full disk may only show once the buffer is written; without the flush
  // the stream could still look good at the test.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "boardsim: could not write the report to standard output\n";
    return 1;
  }
  return 0;
}

// Draws one boot's picture at a path.
using DrawBoot = std::function<bool(const std::string &path, const boardsim::BootReport &boot, std::string &error)>;

// Writes each boot's picture as DIR/PREFIXN.png. Each is drawn under a name of its
// own and renamed into place, so that a reader (or a second run into the same
// folder) never meets half a picture; then the PREFIXN.png this run did not draw
// (an earlier run's, with more boots) go, so that the folder shows one run. Says on
// standard error which files it wrote and removed.
bool WritePictures(const std::string &dir, const std::string &prefix, const std::vector<boardsim::BootReport> &boots,
                   const DrawBoot &draw) {
  namespace fs = std::filesystem;
  // Passing an error code selects the filesystem overloads that report failure through it instead
  // of throwing.
  std::error_code ignored;
  // A folder that cannot be made shows up as the picture that cannot be written.
  fs::create_directories(dir, ignored);
  std::set<std::string> drawn;
  std::string wrote;
  for (const auto &boot : boots) {
    const std::string name = prefix + std::to_string(boot.number) + ".png";
    const std::string path = dir + "/" + name;
    // For boot 2 and process 4711 this gives DIR/.boot-2-4711.png. It lies in the target folder so
    // that the rename stays within one file system, and the process number keeps two runs apart.
    // The leading dot keeps it from matching the cleanup pattern further down.
    const std::string partial =
        dir + "/." + prefix + std::to_string(boot.number) + "-" + std::to_string(getpid()) + ".png";
    std::string error;
    if (!draw(partial, boot, error)) {
      fs::remove(partial, ignored);
      // The drawing code only knows the temporary name, so its message is rewritten to show the
      // path the user expects. The final path is shorter than the temporary one, so each
      // replacement shrinks the text and the loop ends.
      for (size_t at = error.find(partial); at != std::string::npos; at = error.find(partial))
        error.replace(at, partial.size(), path);
      std::cerr << "boardsim: " << error << "\n";
      return false;
    }
    // Replaces a picture of that name from an earlier run. A successful call clears the error
    // code, so the test below concerns the rename alone, whatever create_directories left in it.
    fs::rename(partial, path, ignored);
    if (ignored) {
      fs::remove(partial, ignored);
      std::cerr << "boardsim: could not write " << path << "\n";
      return false;
    }
    drawn.insert(name);
    wrote += " " + path;
  }
  std::string removed;
  // Reached only after every picture was written; a run that fails earlier leaves the older
  // pictures in place.
  for (const auto &entry : fs::directory_iterator(dir, ignored)) {
    const std::string name = entry.path().filename().string();
    // Accepts only prefix, digits and ".png". For "boot-12.png" the first non-digit after the
    // prefix is at 7, which is 11 - 4, so it matches; "boot-.png" fails on length and
    // "boot-1a.png" on the digit test. A "timeline-boot-1.png" does not start with "boot-", so
    // both kinds of picture can share a folder.
    const bool ours = name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
                      name.compare(name.size() - 4, 4, ".png") == 0 &&
                      name.find_first_not_of("0123456789", prefix.size()) == name.size() - 4;
    // Only files really deleted are reported, since a failed removal returns false.
    if (ours && drawn.count(name) == 0 && fs::remove(entry.path(), ignored)) removed += " " + entry.path().string();
  }
  std::cerr << "boardsim: wrote" << wrote << "\n";
  if (!removed.empty()) std::cerr << "boardsim: removed what an earlier run left:" << removed << "\n";
  return true;
}

// "--cpuid 1 2": the word left over follows an option's one value. That is an option
// given more than it takes (status 114), not a word boardsim does not know.
bool OneValueTooMany(const CLI::App &app, int argc, char **argv, std::string &message) {
  const std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return false;
  // Looks for three words in a row: an option, its value, and the first leftover. With "--cpuid 1
  // 2", i is 1 and argv[3] is the leftover "2".
  for (int i = 1; i + 2 < argc; ++i) {
    const std::string word = argv[i];
    // A word with "=" already carries its value, so the word after it is not that value and the
    // pattern does not apply.
    if (word.rfind("--", 0) != 0 || word.find('=') != std::string::npos || argv[i + 2] != extras.front()) continue;
    const CLI::Option *option = app.get_option_no_throw(word);
    // Flags expect no value and list options such as --cmos accept several, so neither can have
    // exactly one too many.
    if (option == nullptr || option->get_items_expected_max() != 1) continue;
    message = word + " takes one value, got \"" + argv[i + 1] + "\" and then \"" + extras.front() + "\"";
    return true;
  }
  // No option explains the leftover word, so main reports it as an unknown argument.
  return false;
}

// Shown at the end of --help. Statuses 0 to 2 are main's own returns, while 105, 109 and 114 are
// CLI11's exit codes for validation errors, extra arguments and argument mismatches; the text has
// to be kept in step with both by hand.
constexpr const char *EXIT_STATUSES =
    "Exit status:\n"
    "  0    the scenario ran (whatever its boots did: a reset or a dead loop is a result, not an error)\n"
    "  1    an output could not be written: the report (a full disk, a closed output), --png, --timeline, --fw-cfg\n"
    "  2    the scenario could not be had: no such built-in, an unreadable file, a malformed scenario file, a\n"
    "       scenario that cannot be (the message names the keys), a swtpm that ends as it starts\n"
    "  105  a value was refused (--cmos, --cpuid, --show); the message names it\n"
    "  109  an argument boardsim does not know\n"
    "  114  an option without its value, or with more than it takes";

}  // namespace

// Parses the options, loads the scenario, lays the command line's changes over it, then writes the
// fw_cfg blob, runs the boots, draws the pictures and prints the report last. The order matters:
// the blob and the run must both see the changed scenario, and any failure before the report
// leaves standard output empty.
int main(int argc, char **argv) {
  CLI::App app{"boardsim: the memhooks module on a simulated two-socket server board"};
  bool json = false;
  bool list = false;
  std::string scenarioName = sim::DEFAULT_SCENARIO;
  std::vector<std::string> cmos;
  std::string pngDir;
  std::string cpuid;
  app.footer(EXIT_STATUSES);
  // Disabling the override makes "--json=false" an error instead of a way to switch the flag off;
  // the ArgumentMismatch handler below words the message.
  app.add_flag("--json", json, "print one JSON object instead of text (every section)")->disable_flag_override();
  bool full = false;
  std::vector<std::string> show;
  std::string timelineDir;
  std::string sectionHelp = "also show these sections of each boot, comma-separated:";
  // Built from the section table, so a new section appears in the help without an edit here.
  for (const auto &info : boardsim::Sections()) sectionHelp += std::string("\n  ") + info.name + ": " + info.what;
  sectionHelp += "\n  all: every one of them (as --full)";
  app.add_flag("--full", full, "show every section of each boot, not only what happened")->disable_flag_override();
  // A CLI11 check returns the error message, or an empty string to accept. The set filled here is
  // thrown away; the texts are parsed again into the real one after the command line as a whole
  // has been accepted.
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
  app.add_flag("--list-scenarios", list, "list the built-in scenarios and exit")->disable_flag_override();
  std::string swtpmState;
  app.add_option("--swtpm-state", swtpmState,
                 "with tpm.backend swtpm: keep the TPM's state in DIR (created, empty) after the run, for tpm2-tools")
      ->type_name("DIR");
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
        // The limit of 32 bits is what lets the value be narrowed to uint32_t later without loss.
        return boardsim::ParseNumber(text, 0xFFFFFFFF, v);
      });
  // Every message says whose it is: boardsim runs inside scripts and pipelines.
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return std::string("boardsim: ") + e.what() + "\nRun with --help for more information.\n";
  });
  try {
    // The handlers run from specific to general: ExtrasError and ArgumentMismatch derive from
    // ParseError, so a ParseError handler placed first would swallow both.
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError &e) {
    std::string message;
    if (!OneValueTooMany(app, argc, argv, message)) return app.exit(e);
    std::cerr << "boardsim: " << message << "\nRun with --help for more information.\n";
    return static_cast<int>(CLI::ExitCodes::ArgumentMismatch);
  } catch (const CLI::ArgumentMismatch &e) {
    // CLI11 names a flag given a value ("--json=1") without its dashes.
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      // For "--json=1" this looks up "--json"; a word without "=" is looked up whole.
      const CLI::Option *flag = app.get_option_no_throw(word.substr(0, word.find('=')));
      if (word.rfind("--", 0) == 0 && word.find('=') != std::string::npos && flag != nullptr &&
          flag->get_items_expected_max() == 0) {
        std::cerr << "boardsim: " << word.substr(0, word.find('=')) << " is a flag and takes no value, got \"" << word
                  << "\"\nRun with --help for more information.\n";
        return static_cast<int>(CLI::ExitCodes::ArgumentMismatch);
      }
    }
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // A request for --help arrives here too, as CLI11 throws it as a ParseError; exit() then
    // prints the help and returns 0.
    return app.exit(e);
  }

  // Comes before anything is loaded or written, so the scenario and output options have no effect
  // on a listing.
  if (list) {
    if (json) {
      nlohmann::json names = nlohmann::json::array();
      // Each listed name has to resolve through BuiltInScenario, because the result is
      // dereferenced untested.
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
  // The result can be ignored since the option's check already refused bad text. The loop's `list`
  // hides the flag of the same name.
  for (const auto &list : show) boardsim::ParseSections(list, sections);

  std::string error;
  std::optional<sim::Scenario> scenario = LoadScenario(scenarioName, error);
  if (!scenario) {
    std::cerr << "boardsim: " << error << "\n";
    return 2;
  }
  // Empty means the option was not given, and the scenario keeps its own value.
  if (!cpuid.empty()) {
    uint64_t eax = 0;
    boardsim::ParseNumber(cpuid, 0xFFFFFFFF, eax);
    scenario->board.machine.cpuidLeaf1Eax = static_cast<uint32_t>(eax);
  }
  // Settings apply in the order given, so the last one for an index wins: 0x76=1 followed by
  // 0x76=3 leaves 3.
  for (const auto &setting : cmos) {
    uint8_t index = 0, value = 0;
    boardsim::ParseCmosSetting(setting, index, value);
    scenario->board.cmos[index] = value;
  }
  if (!swtpmState.empty()) {
    std::error_code ignored;
    if (!scenario->board.tpm.startSwtpm) {
      std::cerr << "boardsim: --swtpm-state: the scenario's TPM is the board's model, not swtpm (tpm.backend)\n";
      return 2;
    }
    // A missing path or an empty folder passes; a plain file, a folder with contents or one that
    // cannot be examined is refused before the run writes anything.
    if (std::filesystem::exists(swtpmState, ignored) &&
        (!std::filesystem::is_directory(swtpmState, ignored) || !std::filesystem::is_empty(swtpmState, ignored))) {
      std::cerr << "boardsim: --swtpm-state: " << swtpmState
                << " is not an empty folder (the run's TPM starts from nothing)\n";
      return 2;
    }
    scenario->board.tpm.swtpmStateDir = swtpmState;
  }

  // Written after the overrides, so the blob carries the --cmos and --cpuid values, and before the
  // run, so it exists even if the run is then refused.
  if (!fwCfg.empty() && !boardsim::WriteFwCfgScenario(fwCfg, *scenario)) {
    std::cerr << "boardsim: could not write the fw_cfg scenario to " << fwCfg << "\n";
    return 1;
  }
  std::string refusal;
  // A scenario that cannot run is reported through `refusal`, and its text alone decides: no
  // picture or report is made when it is set.
  const std::vector<boardsim::BootReport> boots = boardsim::RunScenarioReports(*scenario, &refusal);
  if (!refusal.empty()) {
    std::cerr << "boardsim: " << refusal << "\n";
    return 2;
  }
  if (!pngDir.empty() && !WritePictures(pngDir, "boot-", boots,
                                        [](const std::string &path, const boardsim::BootReport &boot, std::string &e) {
                                          return boardsim::WriteScreenPng(path, boot.vgaCells, e);
                                        }))
    return 1;
  // The time line needs the scenario as well as the boot; capturing by reference is fine because
  // WritePictures finishes with the callback before it returns.
  if (!timelineDir.empty() &&
      !WritePictures(timelineDir, "timeline-boot-", boots,
                     [&](const std::string &path, const boardsim::BootReport &boot, std::string &e) {
                       return boardsim::WriteTimelinePng(path, *scenario, boot, e);
                     }))
    return 1;

  // The section choice shapes only the text; the JSON object is built without it.
  if (json) {
    std::cout << boardsim::ScenarioJson(*scenario, boots).dump(2) << "\n";
  } else {
    std::cout << boardsim::ScenarioText(*scenario, boots, sections);
  }
  return Delivered();
}
