// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's figures: what the module took from the foundation and how long the
// boot waited on each device.
#include <gtest/gtest.h>

#include "boardsim/BootReport.h"
#include "scenario/Scenario.h"

namespace {

TEST(BoardsimFigures, DefaultBoardShowsCacheAsRamUseAndWaits) {
  sim::Board board;
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, sim::DefaultFirmwareSetup(), 1);
  const nlohmann::json j = boardsim::JsonReport(boot);
  const nlohmann::json &f = j["figures"];

  EXPECT_EQ(f["boot_ns"], j["duration_ns"]);
  // The registry HOB (344 bytes) in the entry point; slot 26 takes the CpuIdentity
  // record (31 bytes, handed out as 32) and the layout-1 block's HOB (2840 + 24).
  EXPECT_EQ(f["module_took"]["entry"]["hob_bytes"], 344);
  EXPECT_EQ(f["module_took"]["entry"]["pool_bytes"], 0);
  EXPECT_EQ(f["module_took"]["hooks"]["26"]["pool_bytes"], 32);
  EXPECT_EQ(f["module_took"]["hooks"]["26"]["hob_bytes"], 2864);
  uint64_t hobs = f["module_took"]["entry"]["hob_bytes"], pool = 0, pages = 0;
  for (const auto &[slot, use] : f["module_took"]["hooks"].items()) {
    hobs += use["hob_bytes"].get<uint64_t>();
    pool += use["pool_bytes"].get<uint64_t>();
    pages += use["page_bytes"].get<uint64_t>();
  }
  EXPECT_EQ(f["module_took"]["hob_bytes"], hobs) << "the boot's total is its entry point's and its hooks'";
  EXPECT_EQ(f["module_took"]["pool_bytes"], pool);
  EXPECT_EQ(f["module_took"]["page_bytes"], pages);

  // The console's bytes leave at 115200 baud: the module waits on the UART. The TPM
  // driver polls the TPM's status before the module runs, and the platform init
  // hook asks the ME until it is ready: each wait stands in its own row, as the
  // device table has it.
  EXPECT_GT(f["wait_ns"]["uart"], 0);
  EXPECT_LT(f["wait_ns"]["uart"], f["boot_ns"]);
  EXPECT_GT(f["wait_ns"]["tpm"], 0);
  EXPECT_EQ(f["wait_ns"]["tpm"], f["devices"]["TPM"]["wait_ns"]);
  EXPECT_GT(f["wait_ns"]["me"], 0);
  EXPECT_EQ(f["wait_ns"]["me"], f["devices"]["ME"]["wait_ns"]);
  EXPECT_FALSE(f["devices"].contains("MeDevice")) << "the ME's functions and mailbox count as one device";
  EXPECT_FALSE(f["devices"].contains("Function"));
  EXPECT_EQ(f["wait_ns"]["cmos"], 0);
  EXPECT_EQ(f["devices"]["LpcBridge"]["pci"], 8) << "LPC decoding, read and written through mechanism 1";
  EXPECT_GT(f["devices"]["Uart16550"]["port"], 0);

  EXPECT_NE(boardsim::TextReport(boot, boardsim::AllSections()).find("hook slot 26: pool 32, pages 0, HOBs 2864 bytes"),
            std::string::npos);
}

TEST(BoardsimFigures, StuckRtcShowsAsCmosWaiting) {
  sim::BoardConfig config;
  config.rtcFaults.updateInProgressStuck = true;
  sim::Board board(config);
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, sim::DefaultFirmwareSetup(), 1);
  const nlohmann::json f = boardsim::JsonReport(boot)["figures"];
  EXPECT_GT(f["wait_ns"]["cmos"], 9'000'000) << "each CMOS access gives up after 10000 reads of register A";
}

}  // namespace
