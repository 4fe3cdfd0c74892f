// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's board configuration section: the HOB decoded as its consumers read it.
#include <gtest/gtest.h>

#include "boardsim/BootReport.h"
#include "scenario/Scenario.h"

namespace {

// Boots a simulated board for each of two processor IDs and checks that the JSON and the text
// report describe the same board configuration HOB. The same table bytes count as 3 and 2 records
// in layout 1 but as 1 and 1 in layout 2, so a decoder that knows one layout fails the other case.
// The second test covers a board that publishes no such HOB.
TEST(BoardConfigReport, DefaultBoardShowsLayoutAndRecordCounts) {
  struct Case {
    uint32_t cpuidEax;
    uint32_t layout, size, countA, countB;
  };
  // The default board's tables: 33 bytes of A, 214 of B.
  const Case cases[] = {{0x000A06D4, 1, 2840, 3, 2}, {0x000C06F0, 2, 3464, 1, 1}};
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.machine.cpuidLeaf1Eax = c.cpuidEax;
    sim::Board board(config);
    const boardsim::BootReport boot = boardsim::RunReportedBoot(board, sim::DefaultFirmwareSetup(), 1);
    const nlohmann::json j = boardsim::JsonReport(boot);
    ASSERT_EQ(j["board_config"].size(), 1u);
    EXPECT_EQ(j["board_config"][0],
              (nlohmann::json{{"layout", c.layout}, {"size", c.size}, {"count_a", c.countA}, {"count_b", c.countB}}));
    const std::string line = "layout " + std::to_string(c.layout) + " (" + std::to_string(c.size) +
                             " bytes): table A " + std::to_string(c.countA);
    EXPECT_NE(boardsim::TextReport(boot, boardsim::AllSections()).find(line), std::string::npos) << line;
  }
}

TEST(BoardConfigReport, BoardWithoutTheSettingShowsNoHob) {
  sim::Board board;
  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  // With no platform settings the JSON list is empty, but the text report still prints the HOB's
  // GUID, followed by none.
  setup.platformSettings.clear();
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, setup, 1);
  EXPECT_TRUE(boardsim::JsonReport(boot)["board_config"].empty());
  EXPECT_NE(boardsim::TextReport(boot, boardsim::AllSections()).find("aac08905-6700-48aa-b88c-ca1e53c55da0): none"),
            std::string::npos);
}

}  // namespace
