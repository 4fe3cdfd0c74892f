// SPDX-License-Identifier: BSD-2-Clause-Patent
// The TIS FIFO transport against the board's TPM: interface detection, the status
// and burst-count waits and their time-outs, and one TPM_SaveState exchange.
#include <gtest/gtest.h>

#include "TpmFixture.h"
#include "tpm/TisTransport.h"

namespace {

using sim::TisState;
using sim::TpmFamily;
using sim::TpmInterfaceKind;

class TisTransportTest : public TpmBoardTest {
 protected:
  void SetUp() override {
    boardConfig.tpm.family = TpmFamily::Tpm12;
    boardConfig.tpm.interface = TpmInterfaceKind::Tis;
  }
  // TPM_SaveState through TisExecute with a 10-byte response buffer.
  EFI_STATUS SaveState(std::vector<uint8_t> *response = nullptr, uint32_t *size = nullptr) {
    uint8_t buffer[10] = {};
    uint32_t responseSize = sizeof buffer;
    const EFI_STATUS status = TisExecute(TPM12_SAVE_STATE_BYTES.data(), buffer, &responseSize);
    if (response) response->assign(buffer, buffer + sizeof buffer);
    if (size) *size = responseSize;
    return status;
  }
  uint64_t NowNs() { return machine().clock().NowNs(); }
};

TEST_F(TisTransportTest, DetectsTheInterfaceFromIdAndCapability) {
  struct Case {
    const char *what;
    std::optional<uint32_t> id, cap;
    uint32_t expected;
  };
  const Case cases[] = {
      {"PTP FIFO", 0x00002000, 0x30000000, TIS_INTERFACE_FIFO},
      {"CRB active with CRB capability", 0x00004011, 0x30000000, TIS_INTERFACE_CRB},
      {"TIS 1.3 without the ID register", 0xFFFFFFFF, 0x20000000, TIS_INTERFACE_TIS},
      {"FIFO capability but a TIS 1.3 version", 0x00002000, 0x20000000, TIS_INTERFACE_NONE},
      {"FIFO active without the FIFO capability", 0x00000000, 0x30000000, TIS_INTERFACE_NONE},
      {"CRB type without the CRB capability", 0x00000011, 0x30000000, TIS_INTERFACE_NONE},
      {"type 0xF whatever else", 0x0000000F, 0x00000000, TIS_INTERFACE_TIS},
      // FIFO is type 0 and version 0 together: either field set is another interface.
      {"FIFO capability, type 1 version 0", 0x00002001, 0x30000000, TIS_INTERFACE_NONE},
      {"FIFO capability, type 0 version 1", 0x00002010, 0x30000000, TIS_INTERFACE_NONE},
      {"FIFO capability, type 0 version 0xF", 0x000020F0, 0x30000000, TIS_INTERFACE_NONE},
      {"FIFO with other id bits above 7 set", 0x00FF2100, 0x30000000, TIS_INTERFACE_FIFO},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.tpm.interfaceId = c.id;
    config.tpm.intfCapability = c.cap;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    EXPECT_EQ(TisDetectInterface(), c.expected) << c.what;
  }
}

TEST_F(TisTransportTest, BoardInterfacesAreDetectedAsWhatTheyAre) {
  const std::pair<TpmInterfaceKind, uint32_t> cases[] = {{TpmInterfaceKind::Tis, TIS_INTERFACE_TIS},
                                                         {TpmInterfaceKind::PtpFifo, TIS_INTERFACE_FIFO},
                                                         {TpmInterfaceKind::Crb, TIS_INTERFACE_CRB}};
  for (const auto &[kind, expected] : cases) {
    sim::BoardConfig config;
    config.tpm.interface = kind;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    EXPECT_EQ(TisDetectInterface(), expected) << sim::TpmInterfaceName(kind);
  }
}

TEST_F(TisTransportTest, NoTpmIsSeenFromAccessAloneAndNothingElseIsRead) {
  boardConfig.tpmFaults.absent = true;
  board();
  EXPECT_EQ(TisDetectInterface(), TIS_INTERFACE_NONE);
  const auto accesses = TpmAccesses();
  ASSERT_EQ(accesses.size(), 1u);
  EXPECT_EQ(accesses[0].address, tis::ACCESS);
}

TEST_F(TisTransportTest, SaveStateReachesAStartedTpmAndLeavesItReady) {
  board().tpm().model()->SetStarted();
  std::vector<uint8_t> response;
  uint32_t size = 0;
  EXPECT_EQ(SaveState(&response, &size), EFI_SUCCESS);
  EXPECT_EQ(response, std::vector<uint8_t>({0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(board().tpm().Commands().size(), 1u);
  EXPECT_EQ(board().tpm().Commands()[0], TPM12_SAVE_STATE_BYTES);
  EXPECT_TRUE(board().tpm().model()->stateSaved());
  EXPECT_EQ(board().tpm().State(), TisState::Ready);
  EXPECT_EQ(StatusWrites().back(), tis::STS_COMMAND_READY);
  EXPECT_EQ(board().tpm().IgnoredWrites(), 0u);
  // Locality 0 is the TPM driver's: it is neither requested nor released.
  EXPECT_TRUE(WritesTo(tis::ACCESS).empty());
}

TEST_F(TisTransportTest, SmallBurstsCarryTheCommandAndResponseInPieces) {
  for (uint16_t burst : {1, 3, 4, 9, 10, 64}) {
    sim::BoardConfig config = boardConfig;
    config.tpm.burstSize = burst;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    board.tpm().model()->SetStarted();
    uint8_t response[10] = {};
    uint32_t size = sizeof response;
    EXPECT_EQ(TisExecute(TPM12_SAVE_STATE_BYTES.data(), response, &size), EFI_SUCCESS) << "burst " << burst;
    ASSERT_EQ(board.tpm().Commands().size(), 1u);
    EXPECT_EQ(board.tpm().Commands()[0], TPM12_SAVE_STATE_BYTES) << "burst " << burst;
    EXPECT_TRUE(board.tpm().model()->stateSaved());
    EXPECT_EQ(board.tpm().IgnoredWrites(), 0u) << "no byte written past a burst";
  }
}

TEST_F(TisTransportTest, ResponseHeaderDecidesTheResult) {
  struct Case {
    const char *what;
    bool started;
    std::optional<uint16_t> tag;
    uint32_t extra;
    EFI_STATUS status;
    std::vector<uint8_t> answer = {};  // the TPM's answer as it stands, when given
  };
  const Case cases[] = {
      {"a started TPM saves", true, std::nullopt, 0, EFI_SUCCESS},
      {"before TPM_Startup the TPM answers TPM_INVALID_POSTINIT, still a good response", false, std::nullopt, 0,
       EFI_SUCCESS},
      {"a TPM 2.0 tag", true, 0x8001, 0, EFI_UNSUPPORTED},
      {"an authorised-response tag", true, 0x00C5, 0, EFI_SUCCESS},
      {"a response tag of two authorisation sessions", true, 0x00C6, 0, EFI_SUCCESS},
      {"the tag one past them", true, 0x00C7, 0, EFI_UNSUPPORTED},
      {"the tag one before them", true, 0x00C3, 0, EFI_UNSUPPORTED},
      {"a 14-byte response", true, std::nullopt, 4, EFI_BUFFER_TOO_SMALL},
      {"a size field below the header's 10 bytes",
       true,
       std::nullopt,
       0,
       EFI_DEVICE_ERROR,
       {0x00, 0xC4, 0, 0, 0, 0x09, 0, 0, 0, 0}},
      {"a size field of 0", true, std::nullopt, 0, EFI_DEVICE_ERROR, {0x00, 0xC4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a size field of 10 on a response that runs dry after 8 bytes",
       true,
       std::nullopt,
       0,
       EFI_DEVICE_ERROR,
       {0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0}},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config = boardConfig;
    config.tpmFaults.responseTag = c.tag;
    config.tpmFaults.extraResponseBytes = c.extra;
    if (!c.answer.empty()) config.tpmFaults.answers[0] = c.answer;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    if (c.started) board.tpm().model()->SetStarted();
    uint8_t response[10] = {};
    uint32_t size = sizeof response;
    EXPECT_EQ(TisExecute(TPM12_SAVE_STATE_BYTES.data(), response, &size), c.status) << c.what;
    EXPECT_EQ(board.tpm().State(), TisState::Ready) << c.what << ": left ready";
    const auto sts = board.machine().TraceOf(sim::AccessKind::MmioWrite, 0xFED40018);
    ASSERT_FALSE(sts.empty());
    EXPECT_EQ(sts.back().value, tis::STS_COMMAND_READY) << c.what;
  }
}

// A TPM whose dataAvail runs ahead of stsValid: the response is read only once the
// status is valid, so the bytes are the TPM's answer and not the floating FIFO.
TEST_F(TisTransportTest, TheResponseWaitsForStsValidBesideDataAvail) {
  sim::BoardConfig config = boardConfig;
  config.tpmFaults.dataAvailBeforeValidNs = 400'000;
  sim::Board board(config);
  sim::ScopedMachine scoped(board.machine());
  board.tpm().model()->SetStarted();
  uint8_t response[10] = {};
  uint32_t size = sizeof response;
  EXPECT_EQ(TisExecute(TPM12_SAVE_STATE_BYTES.data(), response, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::vector<uint8_t>(response, response + 10),
            (std::vector<uint8_t>{0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(board.tpm().State(), TisState::Ready);
}

TEST_F(TisTransportTest, PostInitAnswerCarriesItsCode) {
  board();
  std::vector<uint8_t> response;
  EXPECT_EQ(SaveState(&response), EFI_SUCCESS);
  EXPECT_EQ(response, std::vector<uint8_t>({0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x26}));
  EXPECT_FALSE(board().tpm().model()->stateSaved());
}

// Each wait that can run out, with the status it ends in, the virtual time it took
// and what was written to TPM_STS_0: commandReady closes every path after the
// first wait.
TEST_F(TisTransportTest, EveryWaitGivesUpAfterItsTimeOut) {
  struct Case {
    const char *what;
    sim::TpmTisFaults faults;
    EFI_STATUS status;
    uint64_t waitNs;
    std::vector<uint64_t> statusWrites;
  };
  sim::TpmTisFaults neverReady, stuckBurst, expectStuck, neverCompletes;
  neverReady.neverReady = true;
  stuckBurst.burstCountStuckZero = true;
  expectStuck.expectStuck = true;
  neverCompletes.neverCompletes = true;
  const Case cases[] = {
      {"never ready", neverReady, EFI_DEVICE_ERROR, 2'000'000'000ull, {0x40}},
      {"burst count stuck at 0", stuckBurst, EFI_DEVICE_ERROR, 750'000'000ull, {0x40, 0x40}},
      {"command never accepted", expectStuck, EFI_BUFFER_TOO_SMALL, 750'000'000ull, {0x40, 0x40}},
      {"no response", neverCompletes, EFI_DEVICE_ERROR, 2'000'000'000ull, {0x40, 0x20, 0x40}},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config = boardConfig;
    config.tpmFaults = c.faults;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    board.tpm().model()->SetStarted();
    uint8_t response[10] = {};
    uint32_t size = sizeof response;
    const uint64_t start = board.machine().clock().NowNs();
    EXPECT_EQ(TisExecute(TPM12_SAVE_STATE_BYTES.data(), response, &size), c.status) << c.what;
    const uint64_t took = board.machine().clock().NowNs() - start;
    EXPECT_GE(took, c.waitNs) << c.what;
    EXPECT_LT(took, c.waitNs + c.waitNs / 10) << c.what;
    std::vector<uint64_t> writes;
    for (const auto &a : board.machine().TraceOf(sim::AccessKind::MmioWrite, tis::STS)) writes.push_back(a.value);
    EXPECT_EQ(writes, c.statusWrites) << c.what;
    EXPECT_TRUE(board.tpm().Commands().empty() || c.faults.neverCompletes) << c.what;
  }
}

TEST_F(TisTransportTest, StatusWaitPollsOncePer30MicrosecondsOfItsTimeOut) {
  boardConfig.tpmFaults.neverReady = true;
  board();
  Arch::MmioWrite8(tis::STS, tis::STS_COMMAND_READY);
  const std::pair<uint32_t, size_t> cases[] = {{0, 0}, {1, 1}, {30, 1}, {31, 2}, {60, 2}, {2'000'000, 66'667}};
  for (const auto &[timeout, polls] : cases) {
    machine().ClearTrace();
    EXPECT_EQ(TisWaitStatus(tis::STS, tis::STS_COMMAND_READY, 0, timeout), EFI_TIMEOUT) << timeout;
    EXPECT_EQ(machine().TraceOf(sim::AccessKind::MmioRead, tis::STS).size(), polls) << timeout;
  }
}

TEST_F(TisTransportTest, StatusWaitNeedsEverySetBitAndNoClearBit) {
  board().tpm().model()->SetStarted();
  Arch::MmioWrite8(tis::STS, tis::STS_COMMAND_READY);
  EXPECT_EQ(TisWaitStatus(tis::STS, tis::STS_COMMAND_READY, 0, 2'000'000), EFI_SUCCESS);
  Arch::MmioWrite8(tis::DATA_FIFO, 0x00);  // reception: the TPM now expects the rest
  machine().ClearTrace();
  EXPECT_EQ(TisWaitStatus(tis::STS, tis::STS_VALID, tis::STS_EXPECT, 300), EFI_TIMEOUT);
  EXPECT_EQ(machine().TraceOf(sim::AccessKind::MmioRead, tis::STS).size(), 10u);
  EXPECT_EQ(TisWaitStatus(tis::STS, tis::STS_VALID | tis::STS_EXPECT, 0, 300), EFI_SUCCESS);
}

TEST_F(TisTransportTest, BurstCountIsTwoByteReadsLowFirstAndGivesUpAfter25000Polls) {
  board();
  uint16_t count = 0xBEEF;
  EXPECT_EQ(TisReadBurstCount(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(TpmAccesses().empty());

  EXPECT_EQ(TisReadBurstCount(&count), EFI_TIMEOUT);  // idle TPM: no room, nothing to give
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(machine().TraceOf(sim::AccessKind::MmioRead, tis::BURST_COUNT_LOW).size(), 25'000u);
  EXPECT_EQ(machine().TraceOf(sim::AccessKind::MmioRead, tis::BURST_COUNT_HIGH).size(), 25'000u);

  sim::BoardConfig config;
  config.tpm.burstSize = 0x1234;
  sim::Board wide(config);
  sim::ScopedMachine scoped(wide.machine());
  Arch::MmioWrite8(tis::STS, tis::STS_COMMAND_READY);
  wide.machine().ClearTrace();
  EXPECT_EQ(TisReadBurstCount(&count), EFI_SUCCESS);
  EXPECT_EQ(count, 0x1234u);
  const auto &trace = wide.machine().Trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2].address, tis::BURST_COUNT_LOW);
  EXPECT_EQ(trace.back().address, tis::BURST_COUNT_HIGH);
}

TEST_F(TisTransportTest, DelayIs30MicrosecondsOfTscWhateverTheRatio) {
  for (uint8_t ratio : {8, 20, 33}) {
    sim::BoardConfig config;
    config.machine.tscRatio = ratio;
    sim::Board board(config);
    sim::ScopedMachine scoped(board.machine());
    const uint64_t start = board.machine().clock().NowNs();
    DelayMicroseconds30();
    const uint64_t took = board.machine().clock().NowNs() - start;
    EXPECT_GE(took, 30'000u) << "ratio " << int(ratio);
    EXPECT_LT(took, 30'500u) << "ratio " << int(ratio);
    EXPECT_EQ(board.machine().TraceOf(sim::AccessKind::MsrRead, 0xCE).size(), 1u);
  }
}

}  // namespace
