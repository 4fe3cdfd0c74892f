// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scenario files as a person writes them: the README's example as printed, comments,
// and the mistakes a file can hold (a key twice, one DIMM slot twice, a value nested
// without end, keys that contradict each other, names no terminal should print),
// each refused with a message that says where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"

namespace {

// The first ```json block of the README's "Your own board" section, as printed.
std::string ReadmeScenarioExample() {
  const auto readme = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
  std::ifstream in(readme);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t section = all.find("## Your own board");
  if (section == std::string::npos) return {};
  const size_t begin = all.find("```json\n", section);
  if (begin == std::string::npos) return {};
  const size_t end = all.find("```", begin + 8);
  return all.substr(begin + 8, end - begin - 8);
}

TEST(ScenarioFile, TheReadmeExampleRunsAsPrinted) {
  const std::string example = ReadmeScenarioExample();
  ASSERT_NE(example.find("//"), std::string::npos) << "the example carries its comments";
  std::string error;
  const auto s = sim::ScenarioFromJson(example, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->name, "my-board");
  EXPECT_EQ(s->boots.size(), 2u);
  EXPECT_EQ(s->boots[1].bootMode, BOOT_ON_S3_RESUME);
  // The DIMMs lie in one array, eight channels to a socket and two slots to a channel: socket 0,
  // channel 5, slot 1 is entry 11.
  EXPECT_TRUE(s->board.dimms[(0 * 8 + 5) * 2 + 1].failing);
}

TEST(ScenarioFile, CommentsOfBothKindsAreIgnored) {
  std::string error;
  const auto s =
      sim::ScenarioFromJson("// a board\n{\"boots\": 2, /* two */ \"cmos\": {\"0x76\": 1} // 9600\n}", error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->boots.size(), 2u);
  EXPECT_EQ(s->board.cmos.at(0x76), 1);
}

// A parser that simply fills a map would keep one of the two values without a word. Keys are
// compared within one object only: in the third case both DIMMs have a socket, and only the second
// is refused, for giving its own twice.
TEST(ScenarioFile, AKeyGivenTwiceIsRefusedByName) {
  struct Case {
    const char *json;
    const char *message;
  } cases[] = {
      {R"({"boots": 2, "boots": 3})", "boots: the key is given twice"},
      {R"({"me": {"kind_code": 1, "kind_code": 2}})", "me.kind_code: the key is given twice"},
      {R"({"dimms": [{"socket": 0, "channel": 1, "slot": 0}, {"socket": 0, "socket": 1}]})",
       "dimms[1].socket: the key is given twice"},
      {R"({"cmos": {"0x76": 1, "0x76": 3}})", "cmos.0x76: the key is given twice"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(c.json, error)) << c.json;
    EXPECT_EQ(error, c.message) << c.json;
  }
}

// Slots are compared by value, not as written, so channel "0x5" is the same as 5. The middle entry
// shares channel and slot but sits on another socket, and must not be blamed.
TEST(ScenarioFile, TwoEntriesForOneDimmSlotAreRefusedNamingTheSlot) {
  std::string error;
  EXPECT_FALSE(sim::ScenarioFromJson(R"({"dimms": [{"socket": 0, "channel": 5, "slot": 1, "failing": true},
                                                   {"socket": 1, "channel": 5, "slot": 1},
                                                   {"socket": 0, "channel": "0x5", "slot": 1, "present": false}]})",
                                     error));
  EXPECT_EQ(error, "dimms[2]: socket 0, channel 5, slot 1 is given twice (first in dimms[0])");
}

TEST(ScenarioFile, DeepNestingIsRefusedWithAMessageAndEchoesAreCutShort) {
  // 65 is the first depth past the bound; 20000 shows that the refusal comes as a message even for
  // nesting that could exhaust the stack of a recursive reader.
  for (size_t levels : {65u, 1000u, 20000u}) {
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    for (const std::string &text : {deep, "{\"dimms\": [" + deep + "]}"}) {
      std::string error;
      EXPECT_FALSE(sim::ScenarioFromJson(text, error)) << levels << " levels";
      EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error.substr(0, 200);
      // The message must not carry the whole input back to the user, however long that is.
      EXPECT_LT(error.size(), 200u) << error.substr(0, 200);
    }
  }
  // Within the bound the value is read, refused for what it is, and shown cut short.
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  // The long strings cover the other places where input is echoed: a value that is no known word,
  // a value that is no usable number, and a key.
  for (const std::string &text :
       {nested, "{\"dimms\": " + nested + "}", "{\"restart\": \"" + std::string(5000, 'x') + "\"}",
        "{\"boots\": \"" + std::string(5000, '7') + "\"}", "{\"cmos\": {\"" + std::string(5000, 'z') + "\": 1}}"}) {
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(text, error)) << text.substr(0, 80);
    EXPECT_NE(error.find("..."), std::string::npos) << error.substr(0, 200);
    EXPECT_LT(error.size(), 200u) << error.substr(0, 200);
  }
}

// A board that cannot be: each refused with both keys (or the key and the bound).
TEST(ScenarioFile, WhatCannotBeIsRefusedNamingTheKeys) {
  struct Case {
    std::string json;
    const char *message;
  };
  const Case cases[] = {
      {R"({"dimms": [{"socket": 0, "channel": 1, "slot": 0, "present": false, "failing": true}]})",
       "dimms[0]: present: false and failing: true"},
      // The core writes no entry of a type it does not know: nothing for the handler to find.
      {R"({"dimms": [{"socket": 0, "channel": 1, "slot": 0, "failing": true, "entry_type": 99}]})",
       "dimms[0].entry_type: expected a warning-log entry type the core writes (1 to 10, 0x15, 0x19), got 99"},
      {R"({"dimms": [{"socket": 0, "channel": 1, "slot": 0, "failing": true, "entry_type": 0}]})",
       "dimms[0].entry_type: expected a warning-log entry type"},
      {R"({"tpm": {"family": "none", "backend": "swtpm"}})", "tpm.backend: swtpm with tpm.family \"none\""},
      {R"({"tpm": {"family": "none", "interface": "crb"}})", "tpm.interface: with tpm.family \"none\""},
      {R"({"boots": -1})", "boots: expected a number from 0 to 16, got -1"},
      {R"({"cpuid": -5})", "cpuid: expected a number from 0 to 4294967295, got -5"},
      {R"({"boots": 1.5})", "boots: expected a whole number no larger than 16, got 1.5"},
      {R"({"boots": -0.5})", "boots: expected a number from 0 to 16"},
      {R"({"boots": 2e3})", "boots: expected a number no larger than 16"},
      {R"({"boots": 1e300})", "boots: expected a"},
      {"{\"name\": \"" + std::string(65, 'n') + "\"}", "name: expected at most 64 characters, got 65"},
      {"{\"name\": \"" + std::string(100000, 'n') + "\"}", "name: expected at most 64 characters, got 100000"},
      {R"({"name": "a\u0000b"})", "name: a control character (0x00) at character 2"},
      {R"({"name": "\u001b[2J"})", "name: a control character (0x1B) at character 1"},
      {R"({"description": "one\nline"})", "description: a control character (0x0A) at character 4"},
      {"{\"description\": \"" + std::string(401, 'd') + "\"}", "description: expected at most 400 characters"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(sim::ScenarioFromJson(c.json, error)) << c.json.substr(0, 80);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.json.substr(0, 80) << " gave: " << error;
  }
}

// What stands beside the refusals: a whole number written with an exponent is that
// number, the bounds themselves are taken, and "none" leaves the board without a part.
TEST(ScenarioFile, WholeNumbersInAnyJsonSpellingAndTheBoundsAreTaken) {
  std::string error;
  auto s = sim::ScenarioFromJson("{\"boots\": 1e0, \"cpuid\": 4294967295.0, \"name\": \"" + std::string(64, 'n') +
                                     "\", \"dimms\": [" +
                                     R"({"socket": 0, "channel": 1, "slot": 0, "failing": true, "entry_type": "0x19"},
             {"socket": 0, "channel": 2, "slot": 0, "present": false}]})",
                                 error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->boots.size(), 1u);
  EXPECT_EQ(s->board.machine.cpuidLeaf1Eax, 0xFFFFFFFFu);
  EXPECT_EQ(s->board.dimms[(0 * 8 + 1) * 2].entryType, 0x19);
  s = sim::ScenarioFromJson(R"({"tpm": {"family": "none"}})", error);
  ASSERT_TRUE(s) << error;
  EXPECT_TRUE(s->board.tpmFaults.absent);
  EXPECT_FALSE(s->board.tpm.startSwtpm);
}

// The two settings the recovery depends on, as keys: the core's recovery switch
// (MemorySettings 0x8AA) and a setup cache that cannot be built. The default story's
// DIMM fails in both boots; with recovery the second boot completes without its
// channel, without it (or without the cache that carries the record into the report)
// the handler logs and the core halts in its dead loop.
TEST(ScenarioFile, TheRecoverySwitchAndTheSetupCacheAreKeys) {
  struct Case {
    const char *keys;
    sim::BootEnd first, second;
    size_t secondBootSel;
  };
  const Case cases[] = {
      {R"("recovery_switch": 1)", sim::BootEnd::WarmReset, sim::BootEnd::None, 1},
      {R"("recovery_switch": 0)", sim::BootEnd::DeadLoop, sim::BootEnd::DeadLoop, 1},
      {R"("recovery_switch": 2)", sim::BootEnd::DeadLoop, sim::BootEnd::DeadLoop, 1},
      {R"("setup_cache": "built")", sim::BootEnd::WarmReset, sim::BootEnd::None, 1},
      {R"("setup_cache": "no-variable-service")", sim::BootEnd::WarmReset, sim::BootEnd::DeadLoop, 1},
      {R"("setup_cache": "hob-refused")", sim::BootEnd::WarmReset, sim::BootEnd::DeadLoop, 1},
  };
  for (const auto &c : cases) {
    const std::string json = std::string(R"({"boots": 2, "dimms": [{"socket": 0, "channel": 5, "slot": 1,
                                                                   "failing": true}], )") +
                             c.keys + "}";
    std::string error;
    const auto s = sim::ScenarioFromJson(json, error);
    ASSERT_TRUE(s) << c.keys << ": " << error;
    const auto boots = boardsim::RunScenarioReports(*s);
    ASSERT_EQ(boots.size(), 2u);
    EXPECT_EQ(boots[0].outcome.end, c.first) << c.keys;
    EXPECT_EQ(boots[1].outcome.end, c.second) << c.keys;
    EXPECT_EQ(boots[1].sel.size(), c.secondBootSel) << c.keys;
  }
  std::string error;
  EXPECT_FALSE(sim::ScenarioFromJson(R"({"setup_cache": "maybe"})", error));
  EXPECT_EQ(error, "setup_cache: expected \"built\", \"no-variable-service\" or \"hob-refused\", got \"maybe\"");
  EXPECT_FALSE(sim::ScenarioFromJson(R"({"recovery_switch": 256})", error));
  EXPECT_EQ(error, "recovery_switch: expected a number no larger than 255, got 256");
}

}  // namespace
