// SPDX-License-Identifier: BSD-2-Clause-Patent
// boardsim's TPM section: what a person sees of the TPM after a boot.
#include <gtest/gtest.h>

#include "scenario/Scenario.h"
#include "scenario/Scenarios.h"
#include "boardsim/BootReport.h"
#include "boardsim/TpmReport.h"
#include "firmware/tpm/TpmFixture.h"

namespace {

// Checks the TPM section of the boot report at three depths. The first test runs a whole reported
// boot and reads the section out of the full JSON report. The second drives a rig by hand through
// driver, reset request and hook, then collects the section straight from the board and renders it
// as JSON and text. The third needs no board: it hands raw command and response bytes to the
// naming functions.
TEST(TpmReport, DefaultBoardShowsATpmThatWasOnlyStarted) {
  sim::Board board;
  const boardsim::BootReport boot = boardsim::RunReportedBoot(board, sim::DefaultFirmwareSetup(), 1);
  const nlohmann::json j = boardsim::JsonReport(boot)["tpm"];
  EXPECT_EQ(j["family"], "TPM 2.0");
  EXPECT_EQ(j["interface"], "PTP FIFO");
  EXPECT_EQ(j["backend"], "model");
  // The TPM driver started it; no reset was pending, so slot 4 sent nothing.
  ASSERT_EQ(j["commands"].size(), 1u);
  EXPECT_EQ(j["commands"][0]["command"], "TPM2_Startup(TPM_SU_CLEAR)");
  EXPECT_TRUE(j["acpi_pm_writes"].empty());
}

TEST(TpmReport, ASaveBeforeResetShowsTheCommandsAnswersAndPortWrites) {
  TpmRig t;
  t.UseTpm20();
  ASSERT_EQ(t.StartWithTpmDriver(), EFI_SUCCESS);
  t.SetResetRequest(4);
  t.CallHook(4);
  const boardsim::TpmSection section = boardsim::CollectTpmSection(t.board());
  const nlohmann::json j = boardsim::TpmSectionJson(section);
  ASSERT_EQ(j["commands"].size(), 2u);
  EXPECT_EQ(j["commands"][0]["command"], "TPM2_Startup(TPM_SU_CLEAR)");
  EXPECT_EQ(j["commands"][0]["response"], "TPM_RC_SUCCESS");
  EXPECT_EQ(j["commands"][1]["command"], "TPM2_Shutdown(TPM_SU_CLEAR)");
  // Tag 80 01, size 0x0c (12 bytes), command code 0x145, then the two-byte shutdown type 00 00 for
  // clear.
  EXPECT_EQ(j["commands"][1]["command_bytes"], "80 01 00 00 00 0c 00 00 01 45 00 00");
  EXPECT_EQ(j["commands"][1]["response_bytes"], "80 01 00 00 00 0a 00 00 00 00");
  EXPECT_EQ(j["phase"], "operational");
  EXPECT_EQ(j["shutdown_type"], "TPM_SU_CLEAR");
  EXPECT_EQ(j["tis_state"], "ready");
  ASSERT_EQ(j["acpi_pm_writes"].size(), 3u);
  EXPECT_EQ(j["acpi_pm_writes"][0]["port"], 0x500);
  EXPECT_EQ(j["acpi_pm_writes"][2]["port"], 0x57C);
  const std::string text = boardsim::TpmSectionText(section);
  EXPECT_NE(text.find("TPM2_Shutdown(TPM_SU_CLEAR) -> TPM_RC_SUCCESS"), std::string::npos) << text;
  // The text pads each value to its port's width: four hex digits for the two 16-bit writes, eight
  // for the 32-bit one.
  EXPECT_NE(text.find("0x500<-0x0100 0x502<-0x0000 0x57c<-0x00000000"), std::string::npos) << text;

  // The next boot starts with an empty list: the TPM is back in post-init.
  t.board().Reset(sim::BootEnd::WarmReset);
  const nlohmann::json next = boardsim::TpmSectionJson(boardsim::CollectTpmSection(t.board()));
  EXPECT_TRUE(next["commands"].empty());
  EXPECT_TRUE(next["acpi_pm_writes"].empty());
  EXPECT_EQ(next["phase"], "post-init (waiting for start-up)");
}

// s3-resume sends TPM2_Shutdown(TPM_SU_STATE) twice: the operating system before
// it suspends, slot 4 on the resume. Each line says who sent it.
TEST(TpmReport, EachCommandNamesItsSender) {
  const auto scenario = sim::BuiltInScenario("s3-resume");
  ASSERT_TRUE(scenario);
  const auto boots = boardsim::RunScenarioReports(*scenario);
  ASSERT_EQ(boots.size(), 2u);
  std::vector<std::vector<std::string>> sent;
  for (const auto &boot : boots) {
    sent.emplace_back();
    const nlohmann::json report = boardsim::JsonReport(boot);
    for (const auto &c : report["tpm"]["commands"])
      sent.back().push_back(c["sender"].get<std::string>() + ": " + c["command"].get<std::string>());
  }
  EXPECT_EQ(sent[0], (std::vector<std::string>{"the TPM driver module: TPM2_Startup(TPM_SU_CLEAR)",
                                               "the operating system: TPM2_Shutdown(TPM_SU_STATE)"}));
  EXPECT_EQ(sent[1], (std::vector<std::string>{"the TPM driver module: TPM2_Startup(TPM_SU_STATE)",
                                               "slot 4 (TpmSaveStateHook): TPM2_Shutdown(TPM_SU_STATE)"}));
  const std::string text = boardsim::TpmSectionText(boots[1].tpm);
  EXPECT_NE(text.find("\n  slot 4 (TpmSaveStateHook): TPM2_Shutdown(TPM_SU_STATE) -> TPM_RC_SUCCESS   [80 01"),
            std::string::npos)
      << text;
  EXPECT_EQ(boardsim::TpmSenderName(sim::TPM_SENDER_FIRMWARE), "firmware outside the hooks");
}

TEST(TpmReport, CommandAndAnswerNamesOfBothFamilies) {
  // The tag in the first two bytes tells the families apart, and the code sits in bytes 6 to 9: 00
  // C1 with 0x98 is a 1.2 save, 80 01 with 0x145 a 2.0 shutdown.
  EXPECT_EQ(boardsim::TpmCommandName({0x00, 0xC1, 0, 0, 0, 0x0A, 0, 0, 0, 0x98}), "TPM_SaveState");
  EXPECT_EQ(boardsim::TpmCommandName({0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 2}), "TPM_Startup(TPM_ST_STATE)");
  EXPECT_EQ(boardsim::TpmCommandName({0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 1, 0x45, 0, 1}), "TPM2_Shutdown(TPM_SU_STATE)");
  EXPECT_EQ(boardsim::TpmResponseName({0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x26}), "TPM_INVALID_POSTINIT");
  EXPECT_EQ(boardsim::TpmResponseName({0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 1, 0x00}), "TPM_RC_INITIALIZE");
  EXPECT_EQ(boardsim::TpmResponseName({}), "no response");
}

}  // namespace
