// SPDX-License-Identifier: BSD-2-Clause-Patent
// What boardsim shows of flash write protection for a boot of each kind.
#include <gtest/gtest.h>

#include "scenario/FlashProtectScenarios.h"
#include "scenario/Scenario.h"
#include "boardsim/BootReport.h"

namespace {

// The sample boot of boardsim on a board set up as the named row says.
boardsim::BootReport BootRow(const char *row, sim::BoardConfig config = {}) {
  // The row may change both the board and the firmware setup, so it is applied before the board is
  // built from config. The config is a copy, which leaves the caller's own untouched. An unknown
  // row is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
  sim::FirmwareSetup setup = sim::DefaultFirmwareSetup();
  EXPECT_TRUE(sim::ApplyFlashProtectRow(row, config, setup));
  sim::Board board(config);
  return boardsim::RunReportedBoot(board, setup, 1);
}

TEST(FlashProtectReport, AProtectedBootShowsLockedSocketsDigestAndTheDecodedHob) {
  sim::BoardConfig config;
  // Two parts of 16 and 8 MiB, which the HOB must report as one flash of 24 MiB.
  config.spiFlash.partSizes = {16u << 20, 8u << 20};
  const boardsim::BootReport boot = BootRow("wanted-unlocked", config);
  const nlohmann::json j = boardsim::JsonReport(boot);

  EXPECT_EQ(j["end"], "completed");
  ASSERT_EQ(j["msrs"].size(), 2u);
  for (const auto &s : j["msrs"]) EXPECT_EQ(s["0x110"], "0x0000000000000003") << s["socket"];
  EXPECT_FALSE(j["msrs"][0]["uniform"]) << "the digest reaches the boot processor only, not its neighbour";
  EXPECT_TRUE(j["msrs"][1]["uniform"]);
  EXPECT_NE(j["msrs"][0]["0x111"], "0x0000000000000000") << "the digest on the boot processor";
  const auto &fp = j["flash_protect"];
  ASSERT_FALSE(fp["hob"].is_null());
  EXPECT_EQ(fp["hob"]["table_size"], 0xD8);
  EXPECT_EQ(fp["hob"]["ranges"].size(), 6u);
  EXPECT_EQ(fp["hob"]["ranges"][0][0], "0xff210000");
  EXPECT_EQ(fp["hob"]["flash_size_mib"], 24);
  EXPECT_EQ(fp["required_hob_region_size"], 17);
  // 32 bytes written as hexadecimal digits.
  EXPECT_EQ(fp["digest"].get<std::string>().size(), 64u);

  // Without this flag the loop would pass on a boot that lists no such HOB.
  bool listed = false;
  for (const auto &h : j["hobs"])
    if (h["guid"] == "66f0c42d-0d0e-4c23-93c0-2d5295dc5e21") {
      listed = true;
      // The length counts the 24 bytes of HOB header and GUID ahead of 0x318 bytes of data, and
      // the data is shown as two digits a byte.
      EXPECT_EQ(h["length"], 0x330);
      EXPECT_EQ(h["data"].get<std::string>().size(), 2u * 0x318);
    }
  EXPECT_TRUE(listed);

  const std::string text = boardsim::TextReport(boot, boardsim::AllSections());
  EXPECT_NE(text.find("Flash protection:"), std::string::npos);
  EXPECT_NE(text.find("(locked, enabled)"), std::string::npos);
  EXPECT_NE(text.find("flash 24 MiB"), std::string::npos);
}

// This boot ends in a reset before any HOB exists, so the report must show null for the HOB and
// the digest rather than leave out the keys or fail.
TEST(FlashProtectReport, AWrongLockShowsTheColdResetAndNoHob) {
  const boardsim::BootReport boot = BootRow("unwanted-locked-enabled");
  const nlohmann::json j = boardsim::JsonReport(boot);
  EXPECT_EQ(j["end"], "cold reset");
  EXPECT_TRUE(j["flash_protect"]["hob"].is_null());
  EXPECT_TRUE(j["flash_protect"]["digest"].is_null());
  EXPECT_EQ(j["msrs"][1]["0x110"], "0x0000000000000003") << "as the boot found it, before the reset";
  EXPECT_NE(boardsim::TextReport(boot, boardsim::AllSections()).find("FlashProtectHob: not built"), std::string::npos);
}

}  // namespace
