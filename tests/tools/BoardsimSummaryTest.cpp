// SPDX-License-Identifier: BSD-2-Clause-Patent
// What boardsim leads with: per boot, how it ended, the screen rows that hold text,
// the SEL and CMOS records, the PCDs the module set, the memory channels enabled and
// trained, the reset; and each boot's time line.
#include <gtest/gtest.h>

#include <map>

#include "pei/BoardPcdDatabase.h"
#include "scenario/Scenario.h"
#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"

namespace {

struct Story {
  sim::Scenario scenario;
  std::vector<boardsim::BootReport> boots;
};

Story RunStory(const char *name) {
  Story story{*sim::BuiltInScenario(name), {}};
  story.boots = boardsim::RunScenarioReports(story.scenario);
  return story;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(BoardsimSummary, TheDefaultStoryLeadsWithWhatEachBootDid) {
  const Story story = RunStory(sim::DEFAULT_SCENARIO);
  ASSERT_EQ(story.boots.size(), 2u);
  const std::string first = boardsim::TextReport(story.boots[0]);
  const std::string second = boardsim::TextReport(story.boots[1]);

  // Boot 1 trains socket 0 up to the failing DIMM on channel F, records it and resets.
  EXPECT_TRUE(Has(first, "Memory channels enabled: socket 0 ABCDEFGH, socket 1 IJKLMNOP\n")) << first;
  EXPECT_TRUE(Has(first,
                  "Memory channels trained: socket 0 ABCDE---, socket 1 --------; training stopped at "
                  "channel F of socket 0\n"))
      << first;
  EXPECT_TRUE(Has(first, "record 1: memory, uncorrectable error (training) at socket 0 channel F DIMM 1"));
  EXPECT_TRUE(Has(first, "CMOS memory error records: records valid; recorded: P0_ChF(DIMM 1)"));
  EXPECT_TRUE(Has(first, "Reset: warm (port 0xCF9 written 0x06), asked for through ResetSystem2 (type 1)"));
  EXPECT_TRUE(Has(first, "PCDs set: PCD 0x3000000F = FALSE (CMOS-backed setting)\n"))
      << "the bad-DIMM PCD is the next boot's to set";

  // Boot 2 shows the report on both screens, publishes the bad DIMM in PCD 0x6F and
  // trains every enabled channel, F left out.
  EXPECT_TRUE(Has(second,
                  "Screen, rows with text (the VGA screen and the serial terminal show the same):\n"
                  "  18 |  Memory Error : Disable Channel P0_ChF\n"
                  "  19 |  Bad DIMM : P0_F1\n"))
      << second;
  EXPECT_TRUE(Has(second, "PCD 0x6F = 0x800 (bad DIMMs)"));
  EXPECT_TRUE(Has(second, "Memory channels enabled: socket 0 ABCDE-GH, socket 1 IJKLMNOP\n"));
  EXPECT_TRUE(Has(second, "Memory channels trained: socket 0 ABCDE-GH, socket 1 IJKLMNOP\n"));
  EXPECT_TRUE(Has(second, "record 2: POST memory resize: channels taken out of service"));
  EXPECT_TRUE(Has(second, "Reset: none: the boot ran to its end"));

  // The full screens, PPIs, registry, MSRs, devices and figures wait for --full.
  for (const char *detail : {"+-- VGA screen", "PPIs installed", "Pointer registry", "MM7 per processor",
                             "MSRs per socket", "Devices the firmware touched", "Figures of this boot"}) {
    EXPECT_FALSE(Has(second, detail)) << detail;
    EXPECT_TRUE(Has(boardsim::TextReport(story.boots[1], boardsim::AllSections()), detail)) << detail;
  }
}

TEST(BoardsimSummary, PcdSetsAndChannelsInJson) {
  const Story story = RunStory(sim::DEFAULT_SCENARIO);
  const nlohmann::json j = boardsim::ScenarioJson(story.scenario, story.boots);
  const auto &first = j["boots"][0];
  const auto &second = j["boots"][1];

  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(first["channels_enabled"][i].get<bool>()) << i;
    EXPECT_EQ(first["channels_trained"][i].get<bool>(), i < 5) << "boot 1 trains A..E and stops at F: " << i;
    EXPECT_EQ(second["channels_enabled"][i].get<bool>(), i != 5) << i;
    EXPECT_EQ(second["channels_trained"][i].get<bool>(), i != 5) << i;
  }

  ASSERT_EQ(second["pcds_set"].size(), 2u);
  const auto &cmosBacked = second["pcds_set"][0];
  EXPECT_EQ(cmosBacked["token"], 0x3000000Fu);
  EXPECT_EQ(cmosBacked["token_space"], "9cfc2a92-14aa-45f0-81a6-0fec108d884b");
  EXPECT_EQ(cmosBacked["size"], 1);
  const auto &badDimms = second["pcds_set"][1];
  EXPECT_EQ(badDimms["token"], 0x6F);
  EXPECT_TRUE(badDimms["token_space"].is_null()) << "a local token of the PCD PPI";
  EXPECT_EQ(badDimms["value"], 0x800);
  EXPECT_EQ(badDimms["status"], "EFI_SUCCESS");
  EXPECT_EQ(badDimms["name"], "bad DIMMs");
  EXPECT_EQ(first["pcds_set"].size(), 1u);
}

// Training goes socket by socket, channel by channel, and stops at the first DIMM
// that fails: what was trained is what came before it.
TEST(BoardsimSummary, TrainedChannelsStopAtTheFailingDimm) {
  struct Case {
    const char *scenario;
    size_t boot;
    const char *trained;
  };
  const Case cases[] = {
      {"dimm-failure", 0, "socket 0 ABCDE---, socket 1 --------; training stopped at channel F of socket 0"},
      {"socket1-failure", 0, "socket 0 ABCDEFGH, socket 1 IJK-----; training stopped at channel L of socket 1"},
      {"socket1-failure", 1, "socket 0 ABCDEFGH, socket 1 IJK-MNOP\n"},
      {"healthy", 0, "socket 0 ABCDEFGH, socket 1 IJKLMNOP\n"},
  };
  for (const auto &c : cases) {
    const Story story = RunStory(c.scenario);
    ASSERT_GT(story.boots.size(), c.boot) << c.scenario;
    const std::string text = boardsim::TextReport(story.boots[c.boot]);
    EXPECT_TRUE(Has(text, std::string("Memory channels trained: ") + c.trained))
        << c.scenario << " boot " << c.boot + 1 << ":\n"
        << text;
  }
}

// A PCD the board's database lacks is still a set the module made: shown, with the
// refusal.
TEST(BoardsimSummary, APcdTheDatabaseLacksShowsAsRefused) {
  sim::Board board;
  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  std::erase_if(setup.pcds, [](const pei::PcdEntry &p) { return p.Token == board_pcd::CMOS_BACKED_SETTING; });
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, setup, 1);
  EXPECT_TRUE(Has(boardsim::TextReport(boot),
                  "PCDs set: PCD 0x3000000F = FALSE (CMOS-backed setting), refused: "
                  "EFI_NOT_FOUND\n"));
}

// With the serial copy off the report reaches only the VGA screen: both columns,
// the serial one empty on the report's rows.
TEST(BoardsimSummary, ScreensThatDifferStandSideBySide) {
  sim::BoardConfig config;
  config.cmos[0x50] = 0xEC;  // a DIMM recorded by an earlier boot: socket 0, channel F, DIMM 1
  config.cmos[0x52] = 0x08;
  sim::Board board(config);
  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  for (auto &p : setup.pcds)
    if (p.Token == board_pcd::SERIAL_COPY_SWITCH) p.Value = 0;
  const std::string text = boardsim::TextReport(boardsim::RunReportedBoot(board, setup, 1));
  EXPECT_TRUE(Has(text, "Screen, rows with text (the VGA screen and the serial terminal differ):\n")) << text;
  EXPECT_TRUE(Has(text, "  18 |  Memory Error : Disable Channel P0_ChF"));
  const size_t row = text.find("  18 |");
  const std::string line = text.substr(row, text.find('\n', row) - row);
  EXPECT_EQ(line.back(), '|') << "nothing on the serial terminal's row 18: " << line;
}

TEST(BoardsimSummary, SectionsAreNamedAsTheHelpNamesThem) {
  struct Case {
    const char *list;
    std::vector<boardsim::Section> shown;
    const char *complaint;
  };
  using S = boardsim::Section;
  const Case cases[] = {
      {"screens", {S::Screens}, ""},
      {"figures,devices", {S::Figures, S::Devices}, ""},
      {"msrs,ppis,registry", {S::Msrs, S::Ppis, S::Registry}, ""},
      {"screen", {}, "\"screen\" is not a section"},
      {"figures,", {}, "\"\" is not a section"},
      {"", {}, "\"\" is not a section"},
  };
  for (const auto &c : cases) {
    boardsim::SectionSet sections{};
    const std::string error = boardsim::ParseSections(c.list, sections);
    EXPECT_NE(error.find(c.complaint), std::string::npos) << c.list << ": " << error;
    if (*c.complaint != '\0') continue;
    EXPECT_TRUE(error.empty()) << c.list << ": " << error;
    boardsim::SectionSet expected{};
    for (S s : c.shown) expected[static_cast<size_t>(s)] = true;
    EXPECT_EQ(sections, expected) << c.list;
  }
  boardsim::SectionSet all{};
  EXPECT_TRUE(boardsim::ParseSections("all", all).empty());
  EXPECT_EQ(all, boardsim::AllSections());
}

// The time line holds what the figures count: the module's code from its entry point
// to the call the boot ended in, and every wait, each within the boot.
TEST(BoardsimSummary, TheTimeLineHoldsTheEntryPointTheHookCallsAndEveryWait) {
  const Story story = RunStory(sim::DEFAULT_SCENARIO);
  const nlohmann::json boot = boardsim::JsonReport(story.boots[0]);
  const nlohmann::json &t = boot["timeline"];
  const uint64_t bootNs = t["boot_ns"];
  EXPECT_EQ(bootNs, boot["duration_ns"]);
  EXPECT_EQ(t["end"], "warm reset");

  const auto &code = t["code"];
  ASSERT_GE(code.size(), 2u);
  EXPECT_TRUE(code[0]["slot"].is_null()) << "the entry point runs first";
  EXPECT_TRUE(code[0]["returned"].get<bool>());
  const auto &last = code.back();
  EXPECT_EQ(last["slot"], 28) << "the fatal memory error handler resets the board";
  EXPECT_FALSE(last["returned"].get<bool>());
  EXPECT_EQ(last["end_ns"], bootNs) << "a call the boot ended in ends with the boot";
  uint64_t previousStart = 0;
  for (const auto &c : code) {
    EXPECT_LE(c["start_ns"].get<uint64_t>(), c["end_ns"].get<uint64_t>());
    EXPECT_LE(c["end_ns"].get<uint64_t>(), bootNs);
    EXPECT_GE(c["start_ns"].get<uint64_t>(), previousStart) << "in the order the calls started";
    previousStart = c["start_ns"];
  }
  std::vector<uint32_t> slots;
  for (const auto &c : code)
    if (!c["slot"].is_null() && c["depth"] == 0) slots.push_back(c["slot"]);
  std::vector<uint32_t> called;
  for (const auto &h : boot["hooks"]) called.push_back(h["slot"]);
  EXPECT_EQ(slots, called) << "one bar per hook call the core made";

  std::map<std::string, uint64_t> waited;
  for (const auto &w : t["waits"]) {
    EXPECT_LT(w["start_ns"].get<uint64_t>(), w["end_ns"].get<uint64_t>());
    EXPECT_LE(w["end_ns"].get<uint64_t>(), bootNs);
    waited[w["device"]] += w["end_ns"].get<uint64_t>() - w["start_ns"].get<uint64_t>();
  }
  for (const auto &[name, device] : boot["figures"]["devices"].items())
    EXPECT_EQ(waited[name], device["wait_ns"].get<uint64_t>()) << name;
  EXPECT_EQ(waited["TPM"], boot["figures"]["wait_ns"]["tpm"]);
}

// An ME that never gets ready costs the boot half a second of polling: the summary
// says so, and says nothing of an ME that got ready while the firmware waited.
TEST(BoardsimSummary, AnMeThatNeverGetsReadyIsSaidInTheSummary) {
  std::string error;
  const auto never = sim::ScenarioFromJson(R"({"me": {"ready_after_ms": "never"}})", error);
  ASSERT_TRUE(never) << error;
  const auto boots = boardsim::RunScenarioReports(*never);
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_TRUE(boots[0].me.NeverReady());
  const std::string text = boardsim::ScenarioText(*never, boots, {});
  EXPECT_TRUE(Has(text, "boot 1: completed     508.194 ms, the ME never got ready: polled 503 times over 504.465 ms\n"))
      << text;
  EXPECT_TRUE(Has(text, "\nME: never got ready: polled 503 times over 504.465 ms, and the boot went on without it\n"))
      << text;
  EXPECT_EQ(boardsim::JsonReport(boots[0])["me_wait"]["never_ready"], true);

  // The default story's ME gets ready 30 ms after power-on, while the firmware polls.
  const Story story = RunStory(sim::DEFAULT_SCENARIO);
  for (const auto &boot : story.boots) {
    EXPECT_GT(boot.me.polls, 0u);
    EXPECT_FALSE(boot.me.NeverReady());
  }
  EXPECT_FALSE(Has(boardsim::ScenarioText(story.scenario, story.boots, {}), "never got ready"));
}

}  // namespace
