// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TPM state save against a real TPM: a swtpm emulator behind the board's TPM
// interface, started and stopped for each test by its process id and listening on 127.0.0.1
// only. What is checked is the TPM's own answer to each command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/SwtpmProcess.h"
#include "firmware/tpm/TpmFixture.h"
#include "tpm/TpmSaveState.h"

namespace {

class SwtpmTest : public TpmBoardTest {
 protected:
  void Start(sim::TpmFamily family) {
    if (sim::SwtpmProcess::Binary().empty()) GTEST_SKIP() << "swtpm is not installed (scripts/setup installs it)";
    swtpm_ = std::make_unique<sim::SwtpmProcess>(family);
    ASSERT_NE(swtpm_->port(), 0) << swtpm_->error();
    if (family == sim::TpmFamily::Tpm12)
      UseTpm12();
    else
      UseTpm20();
    boardConfig.tpm.swtpmPort = swtpm_->port();
    board();
    ASSERT_EQ(board().tpm().model(), nullptr) << "the emulator, not the model, answers";
  }
  std::vector<uint8_t> LastAnswer() {
    const auto &r = board().tpm().Responses();
    return r.empty() ? std::vector<uint8_t>{} : r.back();
  }
  void TearDown() override {
    // The board (and its link) goes before the emulator it talks to.
    ResetRig();
    swtpm_.reset();
  }
  std::unique_ptr<sim::SwtpmProcess> swtpm_;
};

TEST_F(SwtpmTest, Tpm12RefusesSaveStateBeforeStartupAndSavesAfterIt) {
  Start(sim::TpmFamily::Tpm12);
  if (IsSkipped()) return;
  EXPECT_EQ(Tpm12SendSaveState(), EFI_DEVICE_ERROR);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x26})) << "TPM_INVALID_POSTINIT";

  // The TPM driver starts it; with a reset pending slot 4 then saves its state.
  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_Startup";
  SetResetRequest(4);
  ForgetTraffic();
  CallHook(4);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(board().tpm().Commands().back(), TPM12_SAVE_STATE_BYTES);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_SaveState";
  EXPECT_EQ(StatusWrites().back(), tis::STS_COMMAND_READY);

  // After a platform reset the saved state lets TPM_Startup(ST_STATE) resume.
  board().Reset(sim::BootEnd::WarmReset);
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  const uint8_t resume[12] = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 2};
  EXPECT_EQ(ppis::Tpm2Submit(sizeof resume, resume, &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0x00})) << "TPM_Startup(ST_STATE)";
}

TEST_F(SwtpmTest, Tpm20RefusesShutdownBeforeStartupAndShutsDownAfterIt) {
  Start(sim::TpmFamily::Tpm20);
  if (IsSkipped()) return;
  const std::vector<uint8_t> shutdown = Tpm2ShutdownBytes(0x00);
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(12, shutdown.data(), &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0x01, 0x00})) << "TPM_RC_INITIALIZE";

  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0})) << "TPM2_Startup";
  SetResetRequest(4);
  ForgetTraffic();
  CallHook(4);
  EXPECT_TRUE(SameWrites(PmWrites(), PM_QUIETING));
  EXPECT_EQ(board().tpm().Commands().back(), shutdown);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0})) << "TPM2_Shutdown(CLEAR)";

  // _TPM_Init through the emulator's control port: the TPM wants TPM2_Startup again.
  board().Reset(sim::BootEnd::ColdReset);
  size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(12, shutdown.data(), &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0x01, 0x00}));
}

TEST_F(SwtpmTest, Tpm20ResumeShutsDownWithState) {
  Start(sim::TpmFamily::Tpm20);
  if (IsSkipped()) return;
  firmwareSetup.bootMode = BOOT_ON_S4_RESUME;
  ASSERT_EQ(StartWithTpmDriver(), EFI_SUCCESS);
  CallHook(4);
  EXPECT_EQ(board().tpm().Commands().back(), Tpm2ShutdownBytes(0x01));
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0}));
  // What TPM2_Shutdown(STATE) kept is what TPM2_Startup(STATE) resumes from.
  board().Reset(sim::BootEnd::WarmReset);
  const uint8_t resume[12] = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 1};
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  EXPECT_EQ(ppis::Tpm2Submit(sizeof resume, resume, &size, response), EFI_SUCCESS);
  EXPECT_EQ(LastAnswer(), (std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0}));
}

}  // namespace
