// What boardsim reports for one boot of the default board.
#include <gtest/gtest.h>

#include "boardsim/BootReport.h"
#include "boardsim/HookCatalog.h"
#include "board/Scenario.h"

namespace {

TEST(BoardsimReport, DefaultBoardShowsEverySlotRegistryAndMm7) {
  sim::Board board;
  const boardsim::BootReport boot = boardsim::RunSampleBoot(board, sim::DefaultFirmwareSetup(), 1);
  const nlohmann::json j = boardsim::JsonReport(boot);

  EXPECT_EQ(j["end"], "completed");
  ASSERT_EQ(j["hooks"].size(), 29u);
  const int defaults[29] = {-1, 0,  0,  11, -1, -1, 1,  11, -1, 11, 0,  -1, -1, -1, 11,
                            11, 11, -1, -1, 0,  11, 11, 11, 11, 0,  -1, 0,  11, -1};
  for (uint32_t slot = 0; slot < 29; ++slot) {
    const auto &h = j["hooks"][slot];
    EXPECT_EQ(h["slot"], slot);
    EXPECT_EQ(h["args"].size(), 6u);
    if (defaults[slot] < 0)
      EXPECT_TRUE(h["result"].is_null()) << "slot " << slot;
    else
      EXPECT_EQ(h["result"], defaults[slot]) << "slot " << slot;
  }

  EXPECT_EQ(j["registry"]["hob_length"], 344);
  ASSERT_EQ(j["registry"]["slots"].size(), 16u);
  for (uint32_t slot : {0u, 2u, 3u, 8u}) EXPECT_FALSE(j["registry"]["slots"][slot].is_null()) << slot;
  EXPECT_TRUE(j["registry"]["slots"][1].is_null());

  const uint64_t registry = j["registry"]["address"];
  ASSERT_EQ(j["mm7"].size(), board.machine().Processors().size());
  for (const auto &mm7 : j["mm7"]) EXPECT_EQ(mm7, registry) << "every processor holds the moved registry";

  bool hooksPublished = false;
  for (const auto &g : j["ppis"]) hooksPublished |= g == "e7a19242-a532-210f-7d3a-42bc17189421";
  EXPECT_TRUE(hooksPublished);

  const std::string text = boardsim::TextReport(boot);
  EXPECT_NE(text.find("[not built yet]"), std::string::npos);
  EXPECT_NE(text.find("MemoryInitHooks"), std::string::npos);
}

}  // namespace
