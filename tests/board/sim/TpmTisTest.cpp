// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's TPM as hardware: the TIS state machine and burst counts seen through
// its registers, what the TPM model answers, and what a reset does to it.
#include <gtest/gtest.h>

#include "scenario/Board.h"

namespace {

using sim::TisState;
using sim::TpmTis;

// Drives the TPM through one-byte memory-mapped accesses. Delays such as readyDelayNs and
// executionNs pass because a test calls Elapse, which moves the board's virtual clock, so a helper
// that starts something slow has to be followed by the matching wait.
class TpmTisTest : public ::testing::Test {
 protected:
  explicit TpmTisTest(sim::TpmFamily family = sim::TpmFamily::Tpm12) {
    config.tpm.family = family;
    config.tpm.interface = sim::TpmInterfaceKind::Tis;
    // The small burst makes the cap visible: a ten-byte answer is longer than four bytes, so
    // Burst() reads 4 until fewer than four bytes are left.
    config.tpm.burstSize = 4;
  }
  // Builds the board from config on the first call and returns the same one afterwards. Read,
  // Write, Burst and Elapse all come through here, so a test has to finish editing config before
  // it uses any of them; later fault changes go through board().tpm().faults().
  sim::Board &board() {
    if (!board_) board_ = std::make_unique<sim::Board>(config);
    return *board_;
  }
  uint8_t Read(uint32_t offset) { return static_cast<uint8_t>(board().machine().MmioRead(TpmTis::BASE + offset, 1)); }
  void Write(uint32_t offset, uint8_t v) { board().machine().MmioWrite(TpmTis::BASE + offset, 1, v); }
  // Joins two one-byte reads, low byte first: 0x04 and then 0x00 give 4.
  uint16_t Burst() { return static_cast<uint16_t>(Read(TpmTis::BURST_COUNT) | (Read(TpmTis::BURST_COUNT + 1) << 8)); }
  void Elapse(uint64_t ns) { board().machine().clock().Advance(ns); }
  // Requests the ready state and waits out the delay. Without the wait the status register does
  // not yet show commandReady.
  void MakeReady() {
    Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
    Elapse(config.tpm.readyDelayNs);
  }
  // One whole exchange through the FIFO; returns the response bytes.
  std::vector<uint8_t> Exchange(const std::vector<uint8_t> &command) {
    // Works from idle as well as after an earlier exchange, so calls can follow one another
    // without a reset.
    MakeReady();
    for (uint8_t b : command) Write(TpmTis::DATA_FIFO, b);
    Write(TpmTis::STS, TpmTis::STS_GO);
    // The answer becomes available once the execution time has passed. Without this step the loop
    // below would find dataAvail clear and return an empty vector.
    Elapse(config.tpm.executionNs);
    std::vector<uint8_t> out;
    while (Read(TpmTis::STS) & TpmTis::STS_DATA_AVAIL) out.push_back(Read(TpmTis::DATA_FIFO));
    // Ends the exchange by giving up the answer and putting the TPM back to ready for the next
    // command.
    Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
    return out;
  }
  sim::BoardConfig config;
  std::unique_ptr<sim::Board> board_;
};

// TPM 1.2 commands are big-endian: a two-byte tag (0x00C1), a four-byte total size and a four-byte
// ordinal. Here the size is 0x0A, the ten bytes listed, and the ordinal 0x98 is TPM_SaveState.
const std::vector<uint8_t> SAVE_STATE = {0x00, 0xC1, 0, 0, 0, 0x0A, 0, 0, 0, 0x98};
// TPM_Startup, ordinal 0x99, carries a two-byte start-up type, which makes the size 0x0C. Type 1
// starts clear; type 2 in the next constant resumes from saved state.
const std::vector<uint8_t> STARTUP_CLEAR = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 1};
const std::vector<uint8_t> STARTUP_STATE = {0x00, 0xC1, 0, 0, 0, 0x0C, 0, 0, 0, 0x99, 0, 2};
// A bare TPM 1.2 answer: tag 0x00C4, size 10 and the result in the last byte, so it can express
// codes up to 0xFF.
std::vector<uint8_t> Answer12(uint8_t code) { return {0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, code}; }

// The fault plan's dataAvail ahead of stsValid: for the window after execution the
// status shows dataAvail alone and the FIFO floats; then the answer reads whole.
TEST_F(TpmTisTest, DataAvailAheadOfStsValidHoldsTheResponseBack) {
  config.tpmFaults.dataAvailBeforeValidNs = 100'000;
  // Marks the model as started without sending TPM_Startup. Otherwise the command would be
  // answered with 0x26 instead of success.
  board().tpm().model()->SetStarted();
  MakeReady();
  for (uint8_t b : SAVE_STATE) Write(TpmTis::DATA_FIFO, b);
  Write(TpmTis::STS, TpmTis::STS_GO);
  Elapse(config.tpm.executionNs);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_DATA_AVAIL);
  // This read comes before stsValid and must not consume a byte; the full comparison at the end
  // would otherwise miss the leading 0x00 of the tag.
  EXPECT_EQ(Read(TpmTis::DATA_FIFO), 0xFF);
  Elapse(100'000);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID | TpmTis::STS_DATA_AVAIL);
  std::vector<uint8_t> out;
  while (Read(TpmTis::STS) & TpmTis::STS_DATA_AVAIL) out.push_back(Read(TpmTis::DATA_FIFO));
  EXPECT_EQ(out, Answer12(0x00)) << "no byte lost to the early reads";
}

TEST_F(TpmTisTest, CommandStateMachineRunsOnVirtualTime) {
  EXPECT_EQ(board().tpm().State(), TisState::Idle);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID);
  EXPECT_EQ(Burst(), 0u);

  Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
  EXPECT_EQ(Read(TpmTis::STS) & TpmTis::STS_COMMAND_READY, 0) << "the TPM takes its time to get ready";
  Elapse(config.tpm.readyDelayNs);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID | TpmTis::STS_COMMAND_READY);
  EXPECT_EQ(Burst(), 4u);

  board().tpm().model()->SetStarted();
  // Expect stays set until the byte count reaches the command's own size field: after bytes one to
  // nine the TPM wants more, and after the tenth it shows stsValid alone.
  for (size_t i = 0; i < SAVE_STATE.size(); ++i) {
    Write(TpmTis::DATA_FIFO, SAVE_STATE[i]);
    const bool last = i + 1 == SAVE_STATE.size();
    EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID | (last ? 0 : TpmTis::STS_EXPECT)) << "byte " << i;
  }
  EXPECT_EQ(board().tpm().State(), TisState::Reception);
  Write(TpmTis::STS, TpmTis::STS_GO);
  EXPECT_EQ(board().tpm().State(), TisState::Execution);
  EXPECT_EQ(Read(TpmTis::STS), 0) << "stsValid is low while the TPM works";
  Elapse(config.tpm.executionNs);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID | TpmTis::STS_DATA_AVAIL);

  std::vector<uint8_t> response;
  std::vector<uint16_t> bursts;
  while (Read(TpmTis::STS) & TpmTis::STS_DATA_AVAIL) {
    // The burst count is sampled before the read that takes a byte. With 10 down to 4 bytes left
    // it is capped at 4, seven times in all, and then it follows the remainder: 3, 2, 1.
    bursts.push_back(Burst());
    response.push_back(Read(TpmTis::DATA_FIFO));
  }
  EXPECT_EQ(response, Answer12(0));
  EXPECT_EQ(bursts, (std::vector<uint16_t>{4, 4, 4, 4, 4, 4, 4, 3, 2, 1})) << "what is left, at most a burst";
  EXPECT_EQ(Read(TpmTis::DATA_FIFO), 0xFF) << "an empty FIFO floats";

  // The FIFO has been read to its end here, so the retry has to rewind to the first byte, the 0x00
  // that opens tag 0x00C4.
  Write(TpmTis::STS, TpmTis::STS_RESPONSE_RETRY);
  EXPECT_EQ(Read(TpmTis::DATA_FIFO), 0x00) << "responseRetry gives the answer again";
  Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
  EXPECT_EQ(board().tpm().State(), TisState::Ready);
}

TEST_F(TpmTisTest, GoWhileExpectingIsIgnoredAndCommandReadyAbandonsTheCommand) {
  MakeReady();
  // Six bytes are the tag and the whole size field, so the TPM already knows the command is ten
  // bytes long and is waiting for the other four.
  for (int i = 0; i < 6; ++i) Write(TpmTis::DATA_FIFO, SAVE_STATE[i]);
  Write(TpmTis::STS, TpmTis::STS_GO);
  EXPECT_EQ(board().tpm().State(), TisState::Reception);
  EXPECT_TRUE(board().tpm().Commands().empty());
  Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
  EXPECT_EQ(board().tpm().State(), TisState::Ready);
  Elapse(config.tpm.readyDelayNs);
  board().tpm().model()->SetStarted();
  EXPECT_EQ(Exchange(SAVE_STATE), Answer12(0));
  // The six abandoned bytes leave no trace: the log holds the one complete command, not a partial
  // one or a mixture of both.
  EXPECT_EQ(board().tpm().Commands(), std::vector<std::vector<uint8_t>>{SAVE_STATE});
}

TEST_F(TpmTisTest, BytesBeyondTheCommandAreDroppedAndCounted) {
  board().tpm().model()->SetStarted();
  MakeReady();
  for (uint8_t b : SAVE_STATE) Write(TpmTis::DATA_FIFO, b);
  // An eleventh byte after a command whose size field says ten. It is counted as an ignored write
  // and kept out of the recorded command.
  Write(TpmTis::DATA_FIFO, 0xAA);
  EXPECT_EQ(board().tpm().IgnoredWrites(), 1u);
  Write(TpmTis::STS, TpmTis::STS_GO);
  // No time has elapsed since go, so a command is logged when execution starts rather than when
  // its answer is ready.
  EXPECT_EQ(board().tpm().Commands(), std::vector<std::vector<uint8_t>>{SAVE_STATE});
}

TEST_F(TpmTisTest, GivingUpTheLocalityShutsTheInterface) {
  // Writing a one to activeLocality releases the locality. The bit then reads clear, the status
  // register floats at 0xFF, and the commandReady write below is counted as ignored instead of
  // changing the state.
  Write(TpmTis::ACCESS, TpmTis::ACCESS_ACTIVE_LOCALITY);
  EXPECT_EQ(Read(TpmTis::ACCESS), TpmTis::ACCESS_VALID | TpmTis::ACCESS_ESTABLISHMENT);
  EXPECT_EQ(Read(TpmTis::STS), 0xFF);
  Write(TpmTis::STS, TpmTis::STS_COMMAND_READY);
  EXPECT_EQ(board().tpm().State(), TisState::Idle);
  EXPECT_EQ(board().tpm().IgnoredWrites(), 1u);
  // The request is granted at once: activeLocality reads set again without any Elapse.
  Write(TpmTis::ACCESS, TpmTis::ACCESS_REQUEST_USE);
  EXPECT_EQ(Read(TpmTis::ACCESS), TpmTis::ACCESS_VALID | TpmTis::ACCESS_ACTIVE_LOCALITY | TpmTis::ACCESS_ESTABLISHMENT);
}

TEST_F(TpmTisTest, AbsentAndCrbTpmsShowNoFifo) {
  // Set before the first board() call, because the board is built from config at that point.
  config.tpmFaults.absent = true;
  EXPECT_EQ(board().machine().MmioRead(TpmTis::BASE, 1), 0xFFu);
  EXPECT_EQ(board().machine().MmioRead(TpmTis::BASE + TpmTis::INTERFACE_ID, 4), 0xFFFFFFFFu);

  sim::BoardConfig crb;
  crb.tpm.interface = sim::TpmInterfaceKind::Crb;
  // This local board hides the fixture's board() accessor for the rest of the test, so the checks
  // below concern the CRB part alone.
  sim::Board board(crb);
  EXPECT_EQ(board.machine().MmioRead(TpmTis::BASE + TpmTis::INTERFACE_ID, 4), 0x00004011u);
  board.machine().MmioWrite(TpmTis::BASE + TpmTis::STS, 1, TpmTis::STS_COMMAND_READY);
  // A CRB part reads 0 at the FIFO status offset, whereas the absent TPM above floats at all ones.
  // The write before it leaves the TIS state machine idle.
  EXPECT_EQ(board.machine().MmioRead(TpmTis::BASE + TpmTis::STS, 1), 0u);
  EXPECT_EQ(board.tpm().State(), TisState::Idle);
}

TEST_F(TpmTisTest, Tpm12AnswersAsARealPartDoes) {
  struct Step {
    std::vector<uint8_t> command;
    uint8_t code;
  };
  // The steps share one TPM, so their order matters. The failed resume in the second row leaves it
  // unstarted, which lets the third row succeed and makes the fourth fail. The last row saves the
  // state that the checks after the loop rely on.
  const Step steps[] = {
      {SAVE_STATE, 0x26},                                     // before TPM_Startup: TPM_INVALID_POSTINIT
      {STARTUP_STATE, 0x09},                                  // nothing saved to resume from: TPM_FAIL
      {STARTUP_CLEAR, 0x00},                                  //
      {STARTUP_CLEAR, 0x26},                                  // started once only
      {{0x00, 0xC1, 0, 0, 0, 0x0A, 0, 0, 0, 0x70}, 0x0A},     // TPM_BAD_ORDINAL
      {{0x00, 0xC1, 0, 0, 0, 0x0B, 0, 0, 0, 0x98, 0}, 0x19},  // TPM_BAD_PARAM_SIZE
      {{0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0x98}, 0x1E},     // TPM_BADTAG
      {SAVE_STATE, 0x00},
  };
  for (const auto &s : steps) EXPECT_EQ(Exchange(s.command), Answer12(s.code)) << int(s.code);
  EXPECT_TRUE(board().tpm().model()->stateSaved());

  // A reset is _TPM_Init: the saved state is what the next start-up resumes from.
  board().Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(board().tpm().model()->phase(), sim::TpmPhase::PostInit);
  EXPECT_EQ(board().tpm().State(), TisState::Idle);
  // The same command failed with 0x09 in the table above; it succeeds now because the saved state
  // outlived the reset. Resuming uses that state up, so stateSaved() is false afterwards.
  EXPECT_EQ(Exchange(STARTUP_STATE), Answer12(0x00));
  EXPECT_FALSE(board().tpm().model()->stateSaved());
}

// The fault plan in device terms: an exchange of the boot answered with the plan's
// bytes as they stand (counted from the reset), and status reads that show the
// plan's bits while the state machine goes on underneath.
TEST_F(TpmTisTest, PlannedAnswersAndStatusGlitchesAreTheTpmsUntilTheReset) {
  const std::vector<uint8_t> dry = {0x00, 0xC4, 0, 0, 0, 0x40, 0, 0};  // promises 64 bytes, gives 8
  // Exchanges count from 0 after a reset, so key 1 replaces the second answer and leaves the first
  // to the model.
  config.tpmFaults.answers[1] = dry;
  config.tpmFaults.responseTag = 0x8001;  // the plan's answer stands as it is
  // One status read passes untouched and the next two return the listed values. The test consumes
  // them by hand before calling Exchange, whose polling loop would stop early on a 0x00.
  config.tpmFaults.statusGlitchAfter = 1;
  config.tpmFaults.statusGlitches = {TpmTis::STS_DATA_AVAIL | TpmTis::STS_EXPECT, 0x00};
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID) << "the first read is the model's";
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_DATA_AVAIL | TpmTis::STS_EXPECT);
  EXPECT_EQ(Read(TpmTis::STS), 0x00);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID) << "then the model again";

  // The model has not been started, so its own answer carries 0x26. Only the tag changes, from
  // 0x00C4 to 0x8001.
  std::vector<uint8_t> first = Answer12(0x26);
  first[0] = 0x80, first[1] = 0x01;  // the tag fault on the exchange the plan leaves alone
  EXPECT_EQ(Exchange(SAVE_STATE), first);
  EXPECT_EQ(Exchange(SAVE_STATE), dry) << "the FIFO runs dry after the bytes there are";
  EXPECT_EQ(board().tpm().Responses().back(), dry);

  // Restarts both counts: the glitches show again after one status read, and the planned answer
  // again falls on the second exchange.
  board().Reset(sim::BootEnd::WarmReset);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_VALID);
  EXPECT_EQ(Read(TpmTis::STS), TpmTis::STS_DATA_AVAIL | TpmTis::STS_EXPECT) << "counted again from the reset";
  EXPECT_EQ(Read(TpmTis::STS), 0x00);
  std::vector<uint8_t> started = Answer12(0x00);
  started[0] = 0x80, started[1] = 0x01;
  EXPECT_EQ(Exchange(STARTUP_CLEAR), started);
  EXPECT_EQ(Exchange(SAVE_STATE), dry);

  // A size field of the plan's on every other answer, the bytes as they were.
  board().tpm().faults().responseSizeField = 5;
  std::vector<uint8_t> small = Answer12(0x00);
  // The size field claims 5 while all ten bytes still arrive. Only the field is altered, not the
  // length of the answer.
  small[0] = 0x80, small[1] = 0x01, small[5] = 5;
  EXPECT_EQ(Exchange(SAVE_STATE), small);
}

class Tpm20TisTest : public TpmTisTest {
 protected:
  Tpm20TisTest() : TpmTisTest(sim::TpmFamily::Tpm20) {}
};

// Builds a twelve-byte TPM 2.0 command: tag 0x8001, size 12, a four-byte command code and a
// two-byte type. Command20(0x145, 1) ends in 0x00, 0x00, 0x01, 0x45, 0x00, 0x01. The upper half of
// the command code is fixed at zero.
std::vector<uint8_t> Command20(uint16_t code, uint16_t type) {
  return {0x80,
          0x01,
          0,
          0,
          0,
          0x0C,
          0,
          0,
          static_cast<uint8_t>(code >> 8),
          static_cast<uint8_t>(code),
          static_cast<uint8_t>(type >> 8),
          static_cast<uint8_t>(type)};
}
// The ten-byte answer without parameters; response code 0x1C4 fills the last two bytes as 0x01,
// 0xC4.
std::vector<uint8_t> Answer20(uint16_t code) {
  return {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

TEST_F(Tpm20TisTest, Tpm20AnswersAsARealPartDoes) {
  struct Step {
    std::vector<uint8_t> command;
    std::vector<uint8_t> answer;
  };
  // Order matters here too: the rows share one TPM, the third starts it, and the last stores the
  // state for the resume after the reset.
  const Step steps[] = {
      {Command20(0x145, 0), Answer20(0x100)},  // TPM2_Shutdown before TPM2_Startup: TPM_RC_INITIALIZE
      {Command20(0x144, 1), Answer20(0x1C4)},  // resume without saved state: TPM_RC_VALUE, parameter 1
      {Command20(0x144, 0), Answer20(0x000)}, {Command20(0x144, 0), Answer20(0x100)},  // started once only
      {Command20(0x145, 7), Answer20(0x1C4)}, {Command20(0x0FF, 0), Answer20(0x143)},  // no such command
      {SAVE_STATE, Answer12(0x1E)},  // a 1.2 command gets a 1.2-format TPM_RC_BAD_TAG
      {Command20(0x145, 1), Answer20(0x000)},
  };
  for (const auto &s : steps) EXPECT_EQ(Exchange(s.command), s.answer);
  EXPECT_TRUE(board().tpm().model()->stateSaved());
  EXPECT_EQ(board().tpm().model()->shutdownType(), sim::TPM_SU_STATE);
  board().Reset(sim::BootEnd::ColdReset);
  // The same start-up was refused with 0x1C4 in the second row. Saved state survives even a cold
  // reset.
  EXPECT_EQ(Exchange(Command20(0x144, 1)), Answer20(0x000)) << "TPM2_Startup(SU_STATE) resumes";
}

TEST(TpmRoutingRegister, ReadsAsStrappedAndIgnoresWrites) {
  sim::BoardConfig config;
  config.tpmRouting = 0x00070000;
  sim::Board board(config);
  board.machine().MmioWrite(sim::TpmRoutingRegister::ADDRESS, 4, 0);
  EXPECT_EQ(board.machine().MmioRead(sim::TpmRoutingRegister::ADDRESS, 4), 0x00070000u);
  // Byte lanes are little-endian: offset 2 holds bits 16 to 23 of 0x00070000, which is 0x07.
  EXPECT_EQ(board.machine().MmioRead(sim::TpmRoutingRegister::ADDRESS + 2, 1), 0x07u);
}

}  // namespace
