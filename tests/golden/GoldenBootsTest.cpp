// Every built-in scenario boots exactly as it did when its expected output was
// written: each boot's report (boardsim's JSON: end, virtual time, hooks, screens,
// CMOS, figures, ...) and the bus trace of each boot (every access: kind, width,
// address, value, virtual time, processor, claimed), compared byte for byte with
// tests/golden/. A change that makes the simulator faster must leave both alone.
//
// scripts/golden rewrites the expected files (MEMHOOKS_GOLDEN_WRITE=1) and, with
// MEMHOOKS_GOLDEN_DUMP=DIR, writes each boot's whole trace as text to DIR for a diff;
// the committed files keep a trace as its access count and SHA-256, and the report
// gzip-compressed (zcat shows it).
//
// Host addresses are not the board's: the foundation's regions lie wherever the host
// maps them, and a PPI or function pointer wherever the host loaded the program.
// So in the report's pointer fields (the registry, MM7, the words of each HOB's
// data) an address in a boot's temporary or permanent region reads as `T+offset` or
// `P+offset`, and an address anywhere else the process has mapped as `host`. The
// test runs with address-space randomisation off, so that a word that only looks
// like an address is always read the same way.
//
// Keys the expected report does not have are left out of the comparison, so that a
// report which gains a key still matches until the files are written again; every
// key it has must match in full.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/personality.h>
#include <unistd.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <optional>
#include <vector>

#include "Arch.h"

#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"
#include "HexWords.h"

namespace {

// The built-ins, and the healthy board with its console at 9600 baud (the slowest
// line the CMOS setting picks: the most polls per character).
struct GoldenCase {
  std::string file;  // under tests/golden/
  std::string scenario;
  std::vector<std::pair<uint8_t, uint8_t>> cmos;
};

std::vector<GoldenCase> Cases() {
  std::vector<GoldenCase> cases;
  for (const auto &name : sim::BuiltInScenarioNames()) cases.push_back({name, name, {}});
  cases.push_back({"healthy-9600-baud", "healthy", {{0x76, 1}, {0x77, 3}}});
  return cases;
}

std::filesystem::path GoldenDir() { return std::filesystem::path(MEMHOOKS_SOURCE_DIR) / "tests" / "golden"; }

std::string TraceLine(const sim::Access &a) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %u 0x%" PRIX32 " 0x%" PRIX64 " %" PRIu64 " cpu%u %s\n",
                sim::AccessKindName(a.kind), a.width, a.address, a.value, a.timeNs, a.cpu,
                a.claimed ? "claimed" : "unclaimed");
  return line;
}

std::string Sha256Hex(const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return boardsim::HexBytes(digest, length);
}

// Address ranges of the host process: the boot's two regions, and everything mapped.
struct HostRanges {
  uint64_t temporary = 0, temporarySize = 0, permanent = 0, permanentSize = 0;
  std::vector<std::pair<uint64_t, uint64_t>> mapped;  // [begin, end)
};

// The program, its libraries, heap and stack: where a host pointer in a board record
// can lead. Anonymous mappings (the sanitizers' shadow covers a good part of the
// address space) would take ordinary data words for addresses.
std::vector<std::pair<uint64_t, uint64_t>> MappedRanges() {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long begin = 0, end = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &begin, &end, &pathAt) < 2) continue;
    const std::string path = line.substr(static_cast<size_t>(pathAt));
    if (path.starts_with("/") || path == "[heap]" || path == "[stack]") ranges.emplace_back(begin, end);
  }
  return ranges;
}

// An address as the board sees it, or nothing for a value that is not one.
std::optional<std::string> BoardAddress(uint64_t value, const HostRanges &r) {
  char text[32];
  if (value - r.temporary < r.temporarySize) {
    std::snprintf(text, sizeof text, "T+0x%llX", static_cast<unsigned long long>(value - r.temporary));
    return std::string(text);
  }
  if (value - r.permanent < r.permanentSize) {
    std::snprintf(text, sizeof text, "P+0x%llX", static_cast<unsigned long long>(value - r.permanent));
    return std::string(text);
  }
  if (value == 0) return std::nullopt;
  for (const auto &[begin, end] : r.mapped)
    if (value >= begin && value < end) return std::string("host");
  return std::nullopt;
}

void NormaliseNumber(nlohmann::json &v, const HostRanges &r) {
  if (!v.is_number_unsigned()) return;
  if (auto a = BoardAddress(v.get<uint64_t>(), r)) v = *a;
}

// The hex text of a HOB's data, word by word.
void NormaliseHexWords(nlohmann::json &v, const HostRanges &r) {
  if (!v.is_string()) return;
  v = NameHexWords(v.get<std::string>(), [&](uint32_t word) {
    const auto a = BoardAddress(word, r);
    return a ? *a : std::string();
  });
}

void NormaliseBoot(nlohmann::json &boot, const HostRanges &r) {
  if (boot.contains("registry")) {
    NormaliseNumber(boot["registry"]["address"], r);
    for (auto &slot : boot["registry"]["slots"]) NormaliseNumber(slot, r);
  }
  for (auto &mm7 : boot["mm7"]) NormaliseNumber(mm7, r);
  for (auto &hob : boot["hobs"]) NormaliseHexWords(hob["data"], r);
}

// Re-runs the test program with address-space randomisation off, once.
void WithoutAddressRandomisation() {
  const int persona = personality(0xFFFFFFFF);
  if (persona == -1 || (persona & ADDR_NO_RANDOMIZE) != 0) return;
  if (personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) return;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
}

struct GoldenRun {
  nlohmann::json report;
  std::string traceSummary;             // one line per boot: accesses and SHA-256
  std::vector<std::string> traceTexts;  // per boot, the whole trace
};

GoldenRun RunCase(const GoldenCase &c) {
  sim::Scenario scenario = *sim::BuiltInScenario(c.scenario);
  for (const auto &[index, value] : c.cmos) scenario.board.cmos[index] = value;
  GoldenRun run;
  sim::Board board(scenario.board);
  std::vector<boardsim::BootReport> reports;
  std::vector<HostRanges> ranges;
  sim::RunScenario(
      scenario, board,
      [&](uint32_t number, sim::FirmwareSession &firmware, sim::Board &b, const sim::BootOutcome &outcome) {
        reports.push_back(boardsim::CollectBootReport(number, firmware, b, outcome));
        const pei::FoundationConfig &config = firmware.pei().Config;
        ranges.push_back({Arch::PointerToAddress(config.TemporaryMemory), config.TemporarySize,
                          Arch::PointerToAddress(config.PermanentMemory), config.PermanentSize, MappedRanges()});
        std::string text;
        for (const sim::Access &a : b.machine().Trace()) text += TraceLine(a);
        run.traceSummary += "boot " + std::to_string(number) + ": " + std::to_string(b.machine().Trace().size()) +
                            " accesses, sha256 " + Sha256Hex(text) + "\n";
        run.traceTexts.push_back(std::move(text));
      });
  run.report = boardsim::ScenarioJson(scenario, reports);
  for (size_t i = 0; i < ranges.size() && i < run.report["boots"].size(); ++i)
    NormaliseBoot(run.report["boots"][i], ranges[i]);
  return run;
}

// `actual` cut down to the keys `expected` has, object by object.
nlohmann::json KeysOf(const nlohmann::json &actual, const nlohmann::json &expected) {
  if (actual.is_object() && expected.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, value] : expected.items()) {
      if (actual.contains(key)) out[key] = KeysOf(actual[key], value);
    }
    return out;
  }
  if (actual.is_array() && expected.is_array() && actual.size() == expected.size()) {
    nlohmann::json out = nlohmann::json::array();
    for (size_t i = 0; i < actual.size(); ++i) out.push_back(KeysOf(actual[i], expected[i]));
    return out;
  }
  return actual;
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadGzip(const std::filesystem::path &path) {
  std::string text;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return text;
  char buffer[65536];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  gzclose(in);
  return text;
}

void WriteGzip(const std::filesystem::path &path, const std::string &text) {
  gzFile out = gzopen(path.c_str(), "wb9");
  ASSERT_NE(out, nullptr) << path;
  ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size())) << path;
  ASSERT_EQ(gzclose(out), Z_OK) << path;
}

// Where two reports part, with a few lines of each around it: a whole report is
// thousands of lines, and the first changed line is what a reviewer looks for.
std::string FirstDifference(const std::string &actual, const std::string &expected) {
  std::istringstream a(actual), e(expected);
  std::vector<std::string> got, want;
  for (std::string line; std::getline(a, line);) got.push_back(line);
  for (std::string line; std::getline(e, line);) want.push_back(line);
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::ostringstream out;
  out << "first difference at line " << at + 1 << "\n";
  const size_t from = at < 3 ? 0 : at - 3;
  for (size_t i = from; i < at + 4 && i < want.size(); ++i) out << "  expected " << i + 1 << ": " << want[i] << "\n";
  for (size_t i = from; i < at + 4 && i < got.size(); ++i) out << "  actual   " << i + 1 << ": " << got[i] << "\n";
  return out.str();
}

bool Env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

TEST(GoldenBoots, EveryScenarioBootsAsItsExpectedFilesSay) {
  WithoutAddressRandomisation();
  const bool write = Env("MEMHOOKS_GOLDEN_WRITE");
  const char *dump = std::getenv("MEMHOOKS_GOLDEN_DUMP");
  for (const GoldenCase &c : Cases()) {
    SCOPED_TRACE(c.file);
    const GoldenRun run = RunCase(c);
    const auto reportPath = GoldenDir() / (c.file + ".report.json.gz");
    const auto tracePath = GoldenDir() / (c.file + ".trace");
    if (dump != nullptr && *dump != '\0') {
      std::filesystem::create_directories(dump);
      for (size_t i = 0; i < run.traceTexts.size(); ++i)
        WriteFile(std::filesystem::path(dump) / (c.file + ".boot-" + std::to_string(i + 1) + ".trace.txt"),
                  run.traceTexts[i]);
      WriteFile(std::filesystem::path(dump) / (c.file + ".report.json"), run.report.dump(2) + "\n");
    }
    if (write) {
      WriteGzip(reportPath, run.report.dump(2) + "\n");
      WriteFile(tracePath, run.traceSummary);
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(reportPath)) << reportPath << " is missing: run scripts/golden";
    const std::string expectedReport = ReadGzip(reportPath);
    const nlohmann::json expected = nlohmann::json::parse(expectedReport);
    const std::string report = KeysOf(run.report, expected).dump(2) + "\n";
    EXPECT_TRUE(report == expectedReport)
        << FirstDifference(report, expectedReport) << "the report differs; scripts/golden --dump DIR writes it whole";
    EXPECT_EQ(run.traceSummary, ReadFile(tracePath))
        << "the bus trace differs; scripts/golden --dump DIR writes each boot's trace as text";
  }
}

}  // namespace
