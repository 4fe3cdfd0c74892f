// SPDX-License-Identifier: BSD-2-Clause-Patent
// TPM_SaveState and TPM2_Shutdown as commands: what reaches the TPM through each
// interface, what it answers, and the status the board's firmware gets.
#include <gtest/gtest.h>

#include <optional>

#include "BaseMemory.h"
#include "TpmFixture.h"
#include "tpm/TpmSaveState.h"

namespace {

using sim::TpmFamily;
using sim::TpmInterfaceKind;

TEST(Tpm12SaveState, EachInterfaceAndAnswerGivesItsStatus) {
  struct Case {
    const char *what;
    TpmFamily family;
    TpmInterfaceKind interface;
    // Empty values leave the board's own setting in place of an override.
    std::optional<uint32_t> id, cap;
    bool absent;
    bool started;
    std::optional<uint16_t> tag;
    // Added to the normal ten-byte response, so 4 makes the answer 14 bytes long and the call
    // returns EFI_BUFFER_TOO_SMALL.
    uint32_t extra;
    EFI_STATUS status;
    // Separate from status because a command can reach the TPM and still end in an error, as with
    // the response tag 80 01.
    bool sent;
  };
  const Case cases[] = {
      {"started TIS TPM", TpmFamily::Tpm12, TpmInterfaceKind::Tis, {}, {}, false, true, {}, 0, EFI_SUCCESS, true},
      {"TPM not started: TPM_INVALID_POSTINIT",
       TpmFamily::Tpm12,
       TpmInterfaceKind::Tis,
       {},
       {},
       false,
       false,
       {},
       0,
       EFI_DEVICE_ERROR,
       true},
      {"PTP FIFO interface",
       TpmFamily::Tpm12,
       TpmInterfaceKind::Tis,
       0x00002000,
       0x30000000,
       false,
       true,
       {},
       0,
       EFI_SUCCESS,
       true},
      {"CRB interface", TpmFamily::Tpm20, TpmInterfaceKind::Crb, {}, {}, false, true, {}, 0, EFI_DEVICE_ERROR, false},
      {"no TPM", TpmFamily::Tpm12, TpmInterfaceKind::Tis, {}, {}, true, true, {}, 0, EFI_DEVICE_ERROR, false},
      {"an interface of another kind",
       TpmFamily::Tpm12,
       TpmInterfaceKind::Tis,
       0x00000002,
       {},
       false,
       true,
       {},
       0,
       EFI_DEVICE_ERROR,
       false},
      {"TPM 2.0 on FIFO answers a 1.2 command with TPM_RC_BAD_TAG",
       TpmFamily::Tpm20,
       TpmInterfaceKind::PtpFifo,
       {},
       {},
       false,
       true,
       {},
       0,
       EFI_DEVICE_ERROR,
       true},
      {"response tag 80 01",
       TpmFamily::Tpm12,
       TpmInterfaceKind::Tis,
       {},
       {},
       false,
       true,
       0x8001,
       0,
       EFI_UNSUPPORTED,
       true},
      {"response size 14",
       TpmFamily::Tpm12,
       TpmInterfaceKind::Tis,
       {},
       {},
       false,
       true,
       {},
       4,
       EFI_BUFFER_TOO_SMALL,
       true},
  };
  for (const auto &c : cases) {
    TpmRig t;
    // The whole configuration is filled in before the first board() call, so the board comes up
    // with this row's values.
    t.boardConfig.tpm.family = c.family;
    t.boardConfig.tpm.interface = c.interface;
    t.boardConfig.tpm.interfaceId = c.id;
    t.boardConfig.tpm.intfCapability = c.cap;
    t.boardConfig.tpmFaults.absent = c.absent;
    t.boardConfig.tpmFaults.responseTag = c.tag;
    t.boardConfig.tpmFaults.extraResponseBytes = c.extra;
    if (c.started) t.board().tpm().model()->SetStarted();
    t.board();

    EXPECT_EQ(Tpm12SendSaveState(), c.status) << c.what;
    const auto &commands = t.board().tpm().Commands();
    if (c.sent) {
      // Fatal on a mismatch, because the next check indexes commands[0].
      ASSERT_EQ(commands.size(), 1u) << c.what;
      EXPECT_EQ(commands[0], TPM12_SAVE_STATE_BYTES) << c.what;
      EXPECT_EQ(t.StatusWrites().back(), tis::STS_COMMAND_READY) << c.what << ": TPM left ready";
    } else {
      EXPECT_TRUE(commands.empty()) << c.what;
      // Only writes are ruled out; reads made to identify the interface are allowed.
      EXPECT_FALSE(t.TpmWritten()) << c.what << ": no TIS register written";
    }
    // A malformed answer does not undo what the TPM did.
    const bool saved = c.family == TpmFamily::Tpm12 && c.sent && c.started;
    // The row that was never started has its command sent but saves nothing, while the 80 01 row
    // returns EFI_UNSUPPORTED and has still saved.
    EXPECT_EQ(t.board().tpm().model()->stateSaved(), saved) << c.what;
  }
}

// ---- TPM2_Shutdown through a submit function this test provides -----------------

struct SubmitRecord {
  uint32_t inputSize = 0;
  std::vector<uint8_t> input;
  uint32_t outputSizeOnEntry = 0;
  std::vector<uint8_t> answer;
  EFI_STATUS status = EFI_SUCCESS;
  std::optional<uint32_t> reportedSize;  // empty: the answer's size
  int calls = 0;
};
// The submit signature has no context argument, so the record has to be reached through a global.
SubmitRecord *g_submit = nullptr;

EFI_STATUS EFIAPI RecordingSubmit(uint32_t inputSize, const uint8_t *input, uint32_t *outputSize, uint8_t *output) {
  g_submit->calls++;
  g_submit->inputSize = inputSize;
  g_submit->input.assign(input, input + inputSize);
  g_submit->outputSizeOnEntry = *outputSize;
  // The call is recorded before this point, so a failing submit still counts; it leaves the output
  // buffer and its size untouched.
  if (EFI_ERROR(g_submit->status)) return g_submit->status;
  // Copies the whole answer without comparing it to *outputSize, so a test's answer must fit the
  // caller's ten bytes.
  CopyMem(output, g_submit->answer.data(), g_submit->answer.size());
  *outputSize = g_submit->reportedSize.value_or(static_cast<uint32_t>(g_submit->answer.size()));
  return EFI_SUCCESS;
}

class Tpm2ShutdownTest : public TpmBoardTest {
 protected:
  void SetUp() override {
    // Comes before the firmware starts, so the family PCD is among those the session begins with.
    UseTpm20();
    session().StartFirmware();
    g_submit = &record;
  }
  void TearDown() override { g_submit = nullptr; }
  void PublishInterface(TPM2_SUBMIT_COMMAND submit) {
    void *data = BuildGuidHob(Guid("349cf818-c0ba-4c43-929a-c8a1b1b3d255"), TPM2_DEVICE_INTERFACE_SIZE);
    ASSERT_NE(data, nullptr);
    // Leaves zero in each field but the submit pointer stored next.
    ZeroMem(data, TPM2_DEVICE_INTERFACE_SIZE);
    CopyMem(static_cast<uint8_t *>(data) + Tpm2DeviceInterfaceField::Tpm2Submit, &submit, sizeof submit);
  }
  SubmitRecord record;
};

TEST_F(Tpm2ShutdownTest, WithoutTheDeviceInterfaceNothingIsSent) {
  EXPECT_EQ(Tpm2SendShutdown(TPM_SU_CLEAR), EFI_UNSUPPORTED);
  // Counts reads as well as writes, so the TPM is not even probed.
  EXPECT_TRUE(TpmAccesses().empty());
}

TEST_F(Tpm2ShutdownTest, AnInterfaceWithoutSubmitFunctionIsUnsupported) {
  PublishInterface(nullptr);
  EXPECT_EQ(Tpm2SendShutdown(TPM_SU_CLEAR), EFI_UNSUPPORTED);
}

TEST_F(Tpm2ShutdownTest, SubmitGetsTheCommandAndATenByteBuffer) {
  PublishInterface(RecordingSubmit);
  struct Case {
    uint16_t type;
    std::vector<uint8_t> answer;
    EFI_STATUS submitStatus;
    EFI_STATUS status;
    // With six bytes written and 10 reported, the response code in bytes 6 to 9 was never
    // supplied, and the call must not take that for success.
    std::optional<uint32_t> reportedSize = {};  // bytes it says it wrote, beyond those it did
  };
  // Tag in bytes 0 and 1, big-endian size 10 in bytes 2 to 5, response code in bytes 6 to 9.
  const std::vector<uint8_t> ok = {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0};
  const std::vector<uint8_t> initialize = {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0x01, 0x00};
  // Only the last byte of the code is nonzero, so a check that skipped it would report success.
  const std::vector<uint8_t> lowByte = {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0x01};
  const Case cases[] = {
      {TPM_SU_CLEAR, ok, EFI_SUCCESS, EFI_SUCCESS},
      {TPM_SU_STATE, ok, EFI_SUCCESS, EFI_SUCCESS},
      {TPM_SU_CLEAR, initialize, EFI_SUCCESS, EFI_DEVICE_ERROR},
      {TPM_SU_CLEAR, lowByte, EFI_SUCCESS, EFI_DEVICE_ERROR},
      {TPM_SU_CLEAR, ok, EFI_TIMEOUT, EFI_TIMEOUT},
      {0x1234, ok, EFI_SUCCESS, EFI_SUCCESS},
      // A driver that says EFI_SUCCESS but hands back less than a header: no code, no success.
      {TPM_SU_CLEAR, {0x80, 0x01}, EFI_SUCCESS, EFI_DEVICE_ERROR},
      {TPM_SU_CLEAR, {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0}, EFI_SUCCESS, EFI_DEVICE_ERROR},
      {TPM_SU_CLEAR, {0x80, 0x01, 0, 0, 0, 0x0A}, EFI_SUCCESS, EFI_DEVICE_ERROR, 10},
      {TPM_SU_CLEAR, {0x80}, EFI_SUCCESS, EFI_DEVICE_ERROR, 10},
  };
  for (const auto &c : cases) {
    // Starts the call count again for each row; g_submit stays valid because the record is
    // assigned in place.
    record = SubmitRecord{};
    record.answer = c.answer;
    record.status = c.submitStatus;
    record.reportedSize = c.reportedSize;
    EXPECT_EQ(Tpm2SendShutdown(c.type), c.status);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.inputSize, 12u);
    // The type goes out big-endian and unchecked: 0x1234 ends the command with 12 34.
    EXPECT_EQ(record.input, (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x45,
                                                  static_cast<uint8_t>(c.type >> 8), static_cast<uint8_t>(c.type)}));
    EXPECT_EQ(record.outputSizeOnEntry, 10u);
  }
}

TEST_F(Tpm2ShutdownTest, TheDriversSubmitReachesTheTpm) {
  ASSERT_EQ(pei::PeiDispatchModule(&pei(), ppis::TpmDriverEntryPoint), EFI_SUCCESS);
  EXPECT_EQ(board().tpm().model()->phase(), sim::TpmPhase::Operational);
  EXPECT_EQ(Tpm2SendShutdown(TPM_SU_STATE), EFI_SUCCESS);
  EXPECT_TRUE(board().tpm().model()->stateSaved());
  // Looks at the last command because the driver has already sent its own to start the TPM.
  EXPECT_EQ(board().tpm().Commands().back(), Tpm2ShutdownBytes(0x01));

  // After _TPM_Init the TPM wants TPM2_Startup first and answers TPM_RC_INITIALIZE.
  board().tpm().engine().Init();
  EXPECT_EQ(Tpm2SendShutdown(TPM_SU_CLEAR), EFI_DEVICE_ERROR);
  // The code 00 00 01 00 shows that the TPM itself refused, rather than the transport failing.
  EXPECT_EQ(board().tpm().Responses().back(),
            (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x00}));
}

TEST_F(Tpm2ShutdownTest, TheDriversSubmitReportsADeadTpm) {
  ASSERT_EQ(pei::PeiDispatchModule(&pei(), ppis::TpmDriverEntryPoint), EFI_SUCCESS);
  // Set after the driver has run, so only the shutdown command hangs.
  board().tpm().faults().neverCompletes = true;
  EXPECT_EQ(Tpm2SendShutdown(TPM_SU_CLEAR), EFI_TIMEOUT);
  // After the timeout the interface is back in Ready, not stuck in the unfinished command.
  EXPECT_EQ(board().tpm().State(), sim::TisState::Ready);
}

}  // namespace
