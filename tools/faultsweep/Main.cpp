// SPDX-License-Identifier: BSD-2-Clause-Patent
// faultsweep: the foundation, power-loss and device-fault sweeps of scenarios, each
// run checked against the board's invariants, the outcomes written as the tables in
// docs/ or held against them; shards of a sweep written as parts and merged.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "scenario/Scenarios.h"
#include "faultsweep/FaultSweep.h"

namespace {

// Runs the chosen sweeps over the chosen scenarios, or rebuilds earlier results from part files,
// then tallies, writes and compares the outcomes. Both ways fill the same sweep results, scenario
// list, sampled flag and broken count, so the code after them does not care where the results came
// from. Tables are compared by parsing the committed Markdown and the new Markdown with the same
// row reader. This buffer is the state shared with the hang and sanitizer reports: main names the
// sweep and scenario in it and lends it to the sweep through the options, so both handlers have to
// be installed before the first sweep starts.
char currentCell[256] = "";

// Runs inside a signal handler, where stdio could deadlock or find its buffers half changed. It
// therefore uses plain write calls to descriptor 2 and leaves with _exit, which runs no exit
// handlers and flushes no stdio buffers. Status 3 tells a hang from the statuses main returns.
void OnAlarm(int) {
  const char text[] = "faultsweep: hang (no end within the host time bound) in ";
  (void)!write(2, text, sizeof text - 1);
  (void)!write(2, currentCell, std::strlen(currentCell));
  (void)!write(2, "\n", 1);
  _exit(3);
}

#if defined(__SANITIZE_ADDRESS__)
void OnSanitizerDeath() { std::fprintf(stderr, "faultsweep: the sanitizer report above came from %s\n", currentCell); }
#endif

// Rows of a committed table: "scenario | boot N | fault" -> outcome cell text.
std::map<std::string, std::string> TableRows(const std::string &text) {
  std::map<std::string, std::string> rows;
  std::istringstream in(text);
  std::string line, scenario;
  while (std::getline(in, line)) {
    // Rows do not name their scenario, so the last "## " heading seen supplies it for the rows
    // below.
    if (line.rfind("## ", 0) == 0) scenario = line.substr(3);
    // Drops prose and the column heading; a rule line such as |---| already fails the first test
    // because no space follows its bar.
    if (line.rfind("| ", 0) != 0 || line.rfind("| boot", 0) == 0) continue;
    // For "| 2 | AllocatePool #3 on | halted |", a is 3 and b is 24: the boot is "2", the fault is
    // the 18 characters from 6, and the outcome starts at 27. Its length, 35 - 24 - 5 = 6, leaves
    // off the closing " |". An outcome may itself hold " | ", since only the first two separators
    // split the row.
    const auto a = line.find(" | ");
    const auto b = line.find(" | ", a + 3);
    if (a == std::string::npos || b == std::string::npos) continue;
    rows[scenario + " | boot " + line.substr(2, a - 2) + " | " + line.substr(a + 3, b - a - 3)] =
        line.substr(b + 3, line.size() - b - 5);
  }
  return rows;
}

// Returns false only when the file cannot be opened, and then leaves `text` as it was. An empty
// file gives an empty text and true.
bool ReadFile(const std::string &path, std::string &text) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Replaces a file that is already there. The folder has to exist, because opening a stream creates
// no directories.
bool WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// Rows of the doc that differ from the committed table at `path`: changed, new, and
// (when every cell of a scenario ran) gone. Prints each.
size_t Compare(const std::string &doc, const std::string &path, const std::vector<std::string> &scenarios, bool sampled,
               bool &unreadable) {
  std::string text;
  // With no committed table the count returned is 0, so the caller has to look at `unreadable`
  // before it takes 0 to mean no change.
  unreadable = !ReadFile(path, text);
  if (unreadable) return 0;
  const auto committed = TableRows(text);
  const auto now = TableRows(doc);
  size_t changed = 0;
  // Maps iterate in the order of their string keys, so the report is sorted by scenario and then
  // as text: boot 10 comes before boot 2.
  for (const auto &[key, outcome] : now) {
    const auto it = committed.find(key);
    if (it == committed.end()) {
      std::printf("new:     %s\n         + %s\n", key.c_str(), outcome.c_str());
      ++changed;
    } else if (it->second != outcome) {
      std::printf("changed: %s\n         - %s\n         + %s\n", key.c_str(), it->second.c_str(), outcome.c_str());
      ++changed;
    }
  }
  // A sampled sweep runs only some of the committed rows; a row of a scenario it
  // did not sweep is not gone either.
  for (const auto &[key, outcome] : committed)
    if (!sampled && std::find(scenarios.begin(), scenarios.end(), key.substr(0, key.find(" | "))) != scenarios.end() &&
        now.count(key) == 0) {
      std::printf("gone:    %s\n         - %s\n", key.c_str(), outcome.c_str());
      ++changed;
    }
  std::printf("%zu outcomes differ from %s\n", changed, path.c_str());
  return changed;
}

// Prints each broken invariant to stderr and returns how many there were. It counts invariants,
// not cells: a cell that broke two adds 2. The clean run counts too.
size_t BrokenOf(const faultsweep::ScenarioSweep &sweep) {
  size_t broken = 0;
  const char *kind = faultsweep::SweepKindName(sweep.kind);
  for (const auto &b : sweep.cleanBroken) {
    std::cerr << kind << ", " << sweep.scenario << ": clean run: BROKEN: " << b << "\n";
    ++broken;
  }
  for (const auto &c : sweep.cells)
    for (const auto &b : c.broken) {
      std::cerr << kind << ", " << sweep.scenario << ": boot " << c.boot << ", " << c.fault << ": BROKEN: " << b
                << "\n";
      ++broken;
    }
  return broken;
}

}  // namespace

// Exit status: 0 when all went well, 1 when an invariant broke or, with --strict, an outcome
// changed, 2 for a refused command line or a file that could not be read or written.
int main(int argc, char **argv) {
  CLI::App app{
      "faultsweep: every foundation call, every moment of power loss and every device fault of a "
      "scenario's boots, each run checked against the board's invariants"};
  std::vector<std::string> names, files, sweepNames, mergeParts;
  std::string writePath, checkPath, writeDocs, checkDocs, shardText, partPath;
  faultsweep::SweepOptions options;
  bool strict = false, sample = false;
  app.add_option("scenario", names, "built-in scenarios to sweep (default: every one)");
  app.add_option("--scenario", files, "a scenario file (JSON) to sweep as well (repeatable)");
  // One name per --sweep, so that a scenario name after it stays a scenario.
  app.add_option("--sweep", sweepNames, "foundation, power-loss or device-faults (repeatable; default: all three)")
      ->allow_extra_args(false);
  app.add_option("--write", writePath, "with one sweep: write its outcome table (Markdown) to this file");
  app.add_option("--check", checkPath, "with one sweep: compare the outcomes with this committed table");
  app.add_option("--write-docs", writeDocs, "write each sweep's table into this folder (fault-sweep.md, ...)");
  app.add_option("--check-docs", checkDocs, "compare each sweep's outcomes with its table in this folder");
  // Without this flag changed outcomes are printed but leave the exit status alone.
  app.add_flag("--strict", strict, "with a check: a changed outcome fails too");
  app.add_option("--per-service", options.perService, "foundation sample: calls of each service in each boot");
  app.add_option("--per-boot", options.perBoot, "power-loss sample: writes of each boot besides the CMOS records'");
  app.add_option("--per-plan", options.perPlan, "device-fault sample: onsets of each mid-boot plan in each boot");
  app.add_flag("--sample", sample, "the faults test's sample: --per-service 3 --per-boot 8 --per-plan 2");
  app.add_option("--jobs", options.jobs, "worker processes (at least 1)")->check(CLI::Range(1u, 1024u));
  app.add_option("--shard", shardText, "K/N: run only shard K of N (the cells whose number is K-1 modulo N)");
  app.add_option("--write-part", partPath, "write this run's results as a part file for --merge");
  app.add_option("--merge", mergeParts, "rebuild the tables from these part files (with --write-docs or --check-docs)")
      ->expected(1, -1);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return std::string("faultsweep: ") + e.what() + "\nRun with --help for more information.\n";
  });
  try {
    // --help also leaves parse as an exception, one whose exit code is 0, which is why the handler
    // below tells 0 from the other codes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // A refused command line ends as the sweep's own refusals do, with status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (sample) {
    // Sizes given on the command line win: --sample --per-boot 20 ends as 3, 20 and 2. An explicit
    // 0 looks the same as an option not given, so it gets the sample's number.
    options.perService = options.perService == 0 ? 3 : options.perService;
    options.perBoot = options.perBoot == 0 ? 8 : options.perBoot;
    options.perPlan = options.perPlan == 0 ? 2 : options.perPlan;
  }
  if (!shardText.empty()) {
    unsigned k = 0, n = 0;
    char rest = 0;
    // The trailing %c matches only if something follows N. "2/4" converts two items and passes,
    // "2/4x" converts three and "2" only one, so both are refused.
    if (std::sscanf(shardText.c_str(), "%u/%u%c", &k, &n, &rest) != 2 || n == 0 || k == 0 || k > n) {
      std::cerr << "faultsweep: --shard takes K/N with 1 <= K <= N, not \"" << shardText << "\"\n";
      return 2;
    }
    options.shard = k;
    options.shards = n;
  }
  std::vector<faultsweep::SweepKind> kinds;
  for (const std::string &n : sweepNames) {
    const auto k = faultsweep::SweepKindByName(n);
    if (!k) {
      std::cerr << "faultsweep: \"" << n << "\" is not a sweep (foundation, power-loss, device-faults)\n";
      return 2;
    }
    kinds.push_back(*k);
  }
  if (kinds.empty()) kinds.assign(std::begin(faultsweep::ALL_SWEEPS), std::end(faultsweep::ALL_SWEEPS));
  // A single path can hold one sweep's table; with several sweeps each would overwrite the one
  // before.
  if ((!writePath.empty() || !checkPath.empty()) && kinds.size() != 1) {
    std::cerr << "faultsweep: --write and --check take one sweep (--sweep NAME); --write-docs and --check-docs all\n";
    return 2;
  }

  // The default action of SIGALRM would end the process without saying which cell hung.
  std::signal(SIGALRM, OnAlarm);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(OnSanitizerDeath);
#endif

  // The sweeps' results, per sweep in scenario order: from this run, or read from parts.
  std::map<faultsweep::SweepKind, std::vector<faultsweep::ScenarioSweep>> results;
  std::vector<std::string> swept;  // scenario names, in order
  size_t runs = 0, broken = 0;
  // Set by a single incomplete sweep and then kept for the whole run: it stops Compare from
  // reporting gone rows in any of the tables.
  bool sampled = false;
  const auto started = std::chrono::steady_clock::now();
  if (!mergeParts.empty()) {
    std::map<std::pair<faultsweep::SweepKind, std::string>, std::vector<faultsweep::ScenarioSweep>> shards;
    // The map sorts its keys, so this list keeps the order in which the parts first named each
    // sweep and scenario; the rebuilt tables follow it.
    std::vector<std::pair<faultsweep::SweepKind, std::string>> order;
    for (const std::string &path : mergeParts) {
      std::string text, error;
      std::vector<faultsweep::ScenarioSweep> parts;
      if (!ReadFile(path, text) || !faultsweep::ReadParts(text, parts, error)) {
        // `error` is still empty when the file could not be opened, because ReadParts is then not
        // called.
        std::cerr << "faultsweep: " << path << ": " << (error.empty() ? "cannot be read" : error) << "\n";
        return 2;
      }
      for (auto &p : parts) {
        const auto key = std::make_pair(p.kind, p.scenario);
        // Has to come before shards[key], which creates the entry and would make a new key look
        // known.
        if (shards.count(key) == 0) order.push_back(key);
        shards[key].push_back(std::move(p));
      }
    }
    for (const auto &key : order) {
      faultsweep::ScenarioSweep merged;
      std::string error;
      if (!faultsweep::MergeShards(shards[key], merged, error)) {
        std::cerr << "faultsweep: " << error << "\n";
        return 2;
      }
      // Shards taken from a sampled run merge to fewer cells than possible, so the merged result
      // counts as sampled as well.
      sampled = sampled || merged.cells.size() != merged.cellsPossible;
      broken += BrokenOf(merged);
      if (std::find(swept.begin(), swept.end(), key.second) == swept.end()) swept.push_back(key.second);
      results[key.first].push_back(std::move(merged));
    }
    // From here on the sweeps found in the parts replace the ones chosen by --sweep, so the loops
    // below visit exactly what was merged.
    kinds.clear();
    for (const auto &[kind, list] : results) kinds.push_back(kind);
  } else {
    std::vector<sim::Scenario> scenarios;
    // The built-in scenarios are the default only when nothing was named: with just --scenario
    // files, only those files are swept.
    if (names.empty() && files.empty()) names = sim::BuiltInScenarioNames();
    for (const std::string &name : names) {
      auto scenario = sim::BuiltInScenario(name);
      if (!scenario) {
        std::cerr << "faultsweep: \"" << name << "\" is not a built-in scenario\n";
        return 2;
      }
      // Scenarios are all loaded before the first sweep, so a wrong name or file ends the run
      // before time is spent on sweeping.
      scenarios.push_back(std::move(*scenario));
    }
    for (const std::string &path : files) {
      std::string text, error;
      if (!ReadFile(path, text)) {
        std::cerr << "faultsweep: cannot read " << path << "\n";
        return 2;
      }
      auto scenario = sim::ScenarioFromJson(text, error);
      if (!scenario) {
        std::cerr << "faultsweep: " << path << ": " << error << "\n";
        return 2;
      }
      scenarios.push_back(std::move(*scenario));
    }
    for (const faultsweep::SweepKind kind : kinds)
      for (const sim::Scenario &scenario : scenarios) {
        // Gives a report something to name before the sweep has put its first cell here. A long
        // scenario name is cut to fit the buffer and still ends in a zero byte.
        std::snprintf(currentCell, sizeof currentCell, "%s sweep, scenario %s", faultsweep::SweepKindName(kind),
                      scenario.name.c_str());
        options.currentCell = currentCell;
        options.currentCellSize = sizeof currentCell;
        faultsweep::ScenarioSweep sweep = faultsweep::SweepScenario(kind, scenario, options);
        // The extra one is the clean run that the cells are held against.
        runs += sweep.cells.size() + 1;
        sampled = sampled || sweep.cells.size() != sweep.cellsPossible;
        broken += BrokenOf(sweep);
        // The " of N" string is a temporary that lives until the whole printf call is done, so its
        // c_str() may be passed here.
        std::printf(
            "%-14s %-28s %5zu cells%s in %7.2f s (%.0f runs/s)\n", faultsweep::SweepKindName(kind),
            scenario.name.c_str(), sweep.cells.size(),
            sweep.cells.size() == sweep.cellsPossible ? "" : (" of " + std::to_string(sweep.cellsPossible)).c_str(),
            sweep.seconds, (sweep.cells.size() + 1) / sweep.seconds);
        // Shows progress at once even through a pipe, and gets the line out before a later hang
        // could end the process through _exit, which would lose buffered text.
        std::fflush(stdout);
        // Each sweep visits the same scenarios, so a name is added only the first time. Compare
        // uses this list to tell a gone row from one whose scenario was not run.
        if (std::find(swept.begin(), swept.end(), scenario.name) == swept.end()) swept.push_back(scenario.name);
        results[kind].push_back(std::move(sweep));
      }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("sweep: %zu runs in %.2f s, %.0f runs/s; %zu broken invariants\n", runs, seconds, runs / seconds,
                broken);
  }

  // Outcomes by end, for the figures.
  for (const faultsweep::SweepKind kind : kinds) {
    std::map<std::string, size_t> ends;
    for (const auto &sweep : results[kind])
      for (const auto &c : sweep.cells) {
        // Cuts the outcome down to its first phrase: "boot 2 halted; more" becomes "boot 2 halted"
        // and then "halted". The search for the space starts at 5, where the number begins, so
        // boot 12 works too. If nothing follows the number, npos + 1 wraps to 0 and the text stays
        // whole.
        std::string first = c.outcome.substr(0, c.outcome.find(';'));
        first = first.substr(0, first.find(" | "));
        if (first.rfind("boot ", 0) == 0) first = first.substr(first.find(' ', 5) + 1);
        // A cell that broke an invariant is counted under BROKEN alone, however its boot ended.
        ++ends[c.broken.empty() ? first : "BROKEN"];
      }
    std::printf("%s outcomes (the faulty boot's end):", faultsweep::SweepKindName(kind));
    for (const auto &[end, n] : ends) std::printf(" %s %zu;", end.c_str(), n);
    std::printf("\n");
  }

  if (!partPath.empty()) {
    std::string text;
    for (const faultsweep::SweepKind kind : kinds)
      for (const auto &sweep : results[kind]) text += faultsweep::PartText(sweep);
    if (!WriteFile(partPath, text)) {
      std::cerr << "faultsweep: cannot write " << partPath << "\n";
      return 2;
    }
  }
  size_t changed = 0;
  for (const faultsweep::SweepKind kind : kinds) {
    std::string doc = faultsweep::DocHead(kind);
    for (const auto &sweep : results[kind]) doc += faultsweep::MarkdownSection(sweep);
    // --write takes precedence over --write-docs; an empty string means that nothing is written.
    // The check path below is chosen the same way.
    const std::string write = !writePath.empty()  ? writePath
                              : writeDocs.empty() ? ""
                                                  : writeDocs + "/" + faultsweep::DocFileName(kind);
    // Writing comes before checking, so a check against the same path reads the table just
    // written.
    if (!write.empty() && !WriteFile(write, doc)) {
      std::cerr << "faultsweep: cannot write " << write << "\n";
      return 2;
    }
    const std::string check = !checkPath.empty()  ? checkPath
                              : checkDocs.empty() ? ""
                                                  : checkDocs + "/" + faultsweep::DocFileName(kind);
    if (!check.empty()) {
      bool unreadable = false;
      changed += Compare(doc, check, swept, sampled, unreadable);
      if (unreadable) {
        std::cerr << "faultsweep: cannot read " << check << "\n";
        return 2;
      }
    }
  }
  // Judged last, so a run with broken invariants still leaves its part file and tables behind.
  // They fail the run with or without --strict.
  if (broken != 0) return 1;
  return strict && changed != 0 ? 1 : 0;
}
