// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ME kind and the readiness wait against the ME model: the MeBootInfo record,
// what the kind query's answers give, each way the wait ends, and its budget counted
// in polls and stalls.
#include "MePpis.h"
#include "firmware/me/MeFixture.h"
#include "EnvironmentInfo.h"
#include "me/MeReadiness.h"
#include "services/PeiServicesAccess.h"

namespace {

// The HOB in which later ME modules find the kind this module recorded.
constexpr EFI_GUID ME_BOOT_INFO_HOB = Guid("c0bc8ed5-078c-49c7-9cf9-f873ffe55081");

using Answer = sim::MeBehaviour::Answer;

class MeReadinessTest : public MeTest {
 protected:
  const void *Record() {
    EFI_HOB_GUID_TYPE *hob = FindGuidHob(ME_BOOT_INFO_HOB);
    return hob == nullptr ? nullptr : GuidHobData(hob);
  }
  uint32_t RecordedKind() { return ReadField32(Record(), 0x00); }
  uint32_t Stalls() { return pei().ServiceCalls[static_cast<uint32_t>(pei::Service::Stall)]; }
  EFI_STATUS Wait(uint32_t &flagClear) {
    flagClear = 0xEE;
    return MeReadinessWait(&flagClear);
  }
  void SetMeRc(uint32_t byte, uint8_t value) {
    sim::SetSetupByte(firmwareSetup, setup_store::ME_RC_CONFIGURATION, byte, value);
  }
};

TEST_F(MeReadinessTest, AKind1MeIsWaitedForAndItsFlagPassedOn) {
  struct Case {
    const char *name;
    bool flagBit;
    uint8_t override, stored;
    uint32_t flagClear;
  };
  const Case cases[] = {
      {"flag bit set: the flag is 0", true, 0, 0, 1},
      {"flag bit clear: the flag is 1", false, 0, 0, 0},
      {"setup overrides with 0", false, 1, 0, 1},
      {"setup overrides with 5", true, 1, 5, 0},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.me.flagBitSet = c.flagBit;
    config.me.readyAfterMs = 20;
    firmwareSetup = sim::DefaultFirmwareSetup();
    SetMeRc(0x7F, c.override);
    SetMeRc(0x73, c.stored);
    sim::Board board(config);
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), EFI_SUCCESS) << c.name;
    EXPECT_EQ(flagClear, c.flagClear) << c.name;
    // Ready 20 ms after the ME started with the board, a few ms of which the boot
    // spent before the wait: fewer than 20 polls of 1 ms, but most of them.
    const uint32_t stalls = firmware.pei().ServiceCalls[static_cast<uint32_t>(pei::Service::Stall)];
    EXPECT_GE(stalls, 15u) << c.name;
    EXPECT_LE(stalls, 20u) << c.name;
  }
}

TEST_F(MeReadinessTest, TheKindIsFoundOnceAndRecorded) {
  Boot();
  EXPECT_EQ(MeGetKind(), 0x01u);
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(RecordedKind(), 0x01u);
  EXPECT_EQ(ReadField8(Record(), 0x04), 2);
  EXPECT_EQ(ReadField8(Record(), 0x05), 0);
  EXPECT_EQ(FindGuidHob(ME_BOOT_INFO_HOB)->Header.HobLength, 32) << "30 bytes, rounded by the foundation";
  const uint32_t queries = board().me().QueriesAnswered();
  EXPECT_EQ(MeGetKind(), 0x01u);
  EXPECT_EQ(board().me().QueriesAnswered(), queries) << "the record answers";
}

TEST_F(MeReadinessTest, TheKindQuerysAnswers) {
  struct Case {
    const char *name;
    uint8_t code, detail;
    Answer answer;
    uint32_t kind;
    bool recorded;
    std::vector<uint32_t> words = {};     // Answer::Words: the answer's dwords
    std::optional<uint32_t> length = {};  // what the length register reads
  };
  const Case cases[] = {
      {"0x19: kind 0x0F", 1, 3, Answer::Normal, 0x0Fu, true},
      {"0x02: kind 1", 2, 0, Answer::Normal, 0x01u, true},
      {"code 1, detail 2: kind 1", 1, 2, Answer::Normal, 0x01u, true},
      {"0x03: kind 3", 3, 0, Answer::Normal, 0x03u, true},
      {"0x04: no kind", 4, 0, Answer::Normal, 0xEEu, false},
      {"response flag clear", 2, 0, Answer::ResponseFlagClear, 0xEEu, false},
      {"twelve bytes back", 2, 0, Answer::WrongLength, 0xEEu, false},
      {"no answer", 2, 0, Answer::None, 0xEEu, false},
      {"the header's upper half is not looked at", 2, 0, Answer::Words, 0x01u, true, {0xFFFF91F0, 2}},
      {"another command", 2, 0, Answer::Words, 0xEEu, false, {0x000092F0, 2}},
      {"another group", 2, 0, Answer::Words, 0xEEu, false, {0x000091F1, 2}},
      {"8 bytes said, one dword there: its data reads 0", 2, 0, Answer::Words, 0xEEu, false, {0x000091F0}, 8},
      {"a length of 6", 2, 0, Answer::Normal, 0xEEu, false, {}, 6},
      {"a length past the mailbox", 2, 0, Answer::Normal, 0xEEu, false, {}, 68},
      {"a length of all ones", 2, 0, Answer::Normal, 0xEEu, false, {}, 0xFFFFFFFF},
  };
  for (const auto &c : cases) {
    sim::BoardConfig config;
    config.me.kindCode = c.code;
    config.me.kindDetail = c.detail;
    config.me.answer = c.answer;
    config.me.answerWords = c.words;
    config.me.answerLength = c.length;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    EXPECT_EQ(MeGetKind(), c.kind) << c.name;
    EXPECT_EQ(firmware.FindHob(ME_BOOT_INFO_HOB) != nullptr, c.recorded) << c.name;
    if (c.recorded) {
      const void *record = GuidHobData(firmware.FindHob(ME_BOOT_INFO_HOB));
      EXPECT_EQ(ReadField8(record, 0x04), c.code) << c.name;
      EXPECT_EQ(ReadField8(record, 0x05), c.detail) << c.name;
    }
    uint32_t flagClear = 0xEE;
    if (c.kind != 0x01u) {
      EXPECT_EQ(MeReadinessWait(&flagClear), EFI_UNSUPPORTED) << c.name;
      EXPECT_EQ(flagClear, 0xEEu) << c.name;
    }
  }
}

// Only an ME in operating mode 0, 4 or 0x0F is asked; every other mode, the ones
// next to them included, gets no message and no record.
TEST_F(MeReadinessTest, OnlyOperatingModes0And4And0xFAreAsked) {
  struct Case {
    uint8_t modeField;  // status register 1 bits 19:16
    uint8_t mode;
    bool asked;
    uint8_t state = 5;  // status register 1 bits 3:0; 0xF forces mode 0x0F
  };
  const Case cases[] = {{0, 0, true},    {1, 6, false},  {2, 2, false},       {3, 3, false},
                        {4, 4, true},    {5, 4, true},   {6, 6, false},       {7, 7, false},
                        {0xE, 6, false}, {0xF, 0, true}, {1, 0x0F, true, 0xF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode field " << int(c.modeField) << ", mode " << int(c.mode));
    sim::BoardConfig config;
    config.me.modeField = c.modeField;
    if (c.state != 5) config.me.stateWhileStarting = config.me.stateWhenReady = c.state;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    EXPECT_EQ(MeGetKind(), c.asked ? 0x01u : 0xEEu);
    EXPECT_EQ(firmware.FindHob(ME_BOOT_INFO_HOB) != nullptr, c.asked);
    EXPECT_EQ(board.me().QueriesAnswered(), c.asked ? 1u : 0u);
  }
}

TEST_F(MeReadinessTest, StatusRegister3FieldZeroIsKind7WithoutAQuery) {
  me().status3Field = 0;
  Boot();
  uint32_t flagClear;
  EXPECT_EQ(Wait(flagClear), EFI_UNSUPPORTED);
  EXPECT_EQ(RecordedKind(), 0x07u);
  EXPECT_EQ(ReadField8(Record(), 0x04), 1);
  EXPECT_EQ(ReadField8(Record(), 0x05), 7);
  EXPECT_EQ(board().me().QueriesAnswered(), 0u);
  // Asked on its own, the query gives the same without a message.
  uint8_t code = 0, detail = 0;
  EXPECT_EQ(MeQueryKind(&code, &detail), 0x07u);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(detail, 7);
  EXPECT_EQ(board().me().QueriesAnswered(), 0u);
}

// State 4 at the first look: absent, recorded as {0xFF, 0xFF, 0}, no query. A record
// that cannot be created leaves the kind undetermined for the next call to try again.
TEST_F(MeReadinessTest, TheFirstLookRecordsAnAbsentMeAndNothingWithoutAHob) {
  {
    sim::BoardConfig config;
    config.me.stateWhileStarting = 4;
    config.me.stateWhenReady = 4;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    EXPECT_EQ(MeGetKind(), 0xFFu);
    const void *record = GuidHobData(firmware.FindHob(ME_BOOT_INFO_HOB));
    EXPECT_EQ(ReadField32(record, 0x00), 0xFFu);
    EXPECT_EQ(ReadField8(record, 0x04), 0xFF);
    EXPECT_EQ(ReadField8(record, 0x05), 0);
    EXPECT_EQ(board.me().QueriesAnswered(), 0u);
  }
  Boot();
  pei::PeiFailService(&pei(), pei::Service::CreateHob, EFI_OUT_OF_RESOURCES, 0, 1);
  EXPECT_EQ(MeGetKind(), 0xEEu);
  EXPECT_EQ(Record(), nullptr);
  EXPECT_EQ(MeGetKind(), 0x01u) << "the next call records it";
}

TEST_F(MeReadinessTest, TheDisabledMeIsAbsentWhateverTheRecordSays) {
  Boot();
  ASSERT_EQ(MeGetKind(), 0x01u);
  board().pmc().SetMeDisabled(true);
  EXPECT_EQ(MeGetKind(), 0xFFu);
  EXPECT_EQ(RecordedKind(), 0x01u) << "the record is not changed";
  uint32_t flagClear;
  EXPECT_EQ(Wait(flagClear), EFI_ABORTED);
  EXPECT_EQ(flagClear, 0xEEu);
}

TEST_F(MeReadinessTest, StateFourTurnsARecordedKindAbsentForGoodButNot3Or7) {
  for (const uint8_t code : {uint8_t{2}, uint8_t{3}, uint8_t{7}}) {
    sim::BoardConfig config;
    config.me.kindCode = code == 7 ? 2 : code;
    if (code == 7) config.me.status3Field = 0;  // kind 7, found without a query
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    const uint32_t kind = MeGetKind();
    board.me().SetState(4, 4);
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), EFI_UNSUPPORTED);
    const void *record = GuidHobData(firmware.FindHob(ME_BOOT_INFO_HOB));
    EXPECT_EQ(ReadField32(record, 0x00), kind == 0x01u ? 0xFFu : kind) << int(code);
    board.me().SetState(1, 5);
    EXPECT_EQ(MeGetKind(), kind == 0x01u ? 0xFFu : kind) << "for good";
  }
}

// Another module's MeBootInfo too short for the record: the module records the kind
// once after it and finds its own record from then on.
TEST_F(MeReadinessTest, AShortMeBootInfoOfAnotherModuleIsPassedOver) {
  for (const size_t dataSize : {size_t{0}}) {  // HOB lengths are whole multiples of 8: 24 is the one short length
    firmwareSetup = sim::DefaultFirmwareSetup();
    firmwareSetup.hobs.push_back({ME_BOOT_INFO_HOB, std::vector<uint8_t>(dataSize, 0x01)});
    sim::Board board;
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    EXPECT_EQ(MeGetKind(), 0x01u) << dataSize;
    EXPECT_EQ(MeGetKind(), 0x01u) << dataSize;
    EXPECT_EQ(board.me().QueriesAnswered(), 1u) << dataSize;
    std::vector<uint16_t> lengths;
    void *hobList = nullptr;
    const EFI_PEI_SERVICES **ps = GetPeiServices();
    ASSERT_EQ((*ps)->GetHobList(ps, &hobList), EFI_SUCCESS);
    for (EFI_HOB_GUID_TYPE *h = FindGuidHobInList(hobList, ME_BOOT_INFO_HOB); h != nullptr;
         h = FindGuidHobInList(NextHob(&h->Header), ME_BOOT_INFO_HOB))
      lengths.push_back(h->Header.HobLength);
    EXPECT_EQ(lengths, (std::vector<uint16_t>{static_cast<uint16_t>(24 + dataSize), 32})) << dataSize;
  }
}

TEST_F(MeReadinessTest, OnResumeTheFlagComesFromSetupWithoutPolling) {
  struct Case {
    EFI_BOOT_MODE mode;
    uint8_t stored;
    uint32_t flagClear;
  };
  for (const Case c : {Case{BOOT_ON_S3_RESUME, 0, 1}, Case{BOOT_ON_S3_RESUME, 5, 0}, Case{BOOT_ON_S4_RESUME, 1, 0}}) {
    firmwareSetup = sim::DefaultFirmwareSetup();
    firmwareSetup.bootMode = c.mode;
    SetMeRc(0x73, c.stored);
    sim::Board board;
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), EFI_SUCCESS);
    EXPECT_EQ(flagClear, c.flagClear);
    EXPECT_EQ(firmware.pei().ServiceCalls[static_cast<uint32_t>(pei::Service::Stall)], 0u) << "no poll";
  }
  // MeRcConfiguration missing or too long: S4 says not found, S3 passes the read's
  // error on.
  struct Failing {
    EFI_BOOT_MODE mode;
    bool tooLong;
    EFI_STATUS status;
  };
  for (const Failing &c :
       {Failing{BOOT_ON_S4_RESUME, false, EFI_NOT_FOUND}, Failing{BOOT_ON_S3_RESUME, false, EFI_NOT_FOUND},
        Failing{BOOT_ON_S4_RESUME, true, EFI_NOT_FOUND}, Failing{BOOT_ON_S3_RESUME, true, EFI_BUFFER_TOO_SMALL}}) {
    const EFI_BOOT_MODE mode = c.mode;
    const EFI_STATUS status = c.status;
    firmwareSetup = sim::DefaultFirmwareSetup();
    firmwareSetup.bootMode = mode;
    if (c.tooLong)
      firmwareSetup.variables.back().data.push_back(0);
    else
      firmwareSetup.variables.pop_back();  // MeRcConfiguration
    sim::Board board;
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), status);
    EXPECT_EQ(flagClear, 0xEEu);
  }
}

// Leaves the stack below the caller's frame full of ones, as an earlier call could;
// the wait then runs from a frame further down, inside what was dirtied.
__attribute__((noinline)) void DirtyTheStack() {
  volatile uint8_t dirt[16384];
  for (auto &b : dirt) b = 0xFF;
}
__attribute__((noinline)) EFI_STATUS WaitBelowTheDirt(uint32_t *flagClear) {
  volatile uint8_t room[1024];
  room[0] = 0;
  const EFI_STATUS status = MeReadinessWait(flagClear);
  return room[0] == 0 ? status : EFI_ABORTED;
}

// A MeRcConfiguration that ends before its flag and override bytes: they read as 0,
// not as what the stack held, and the ME's own flag decides.
TEST_F(MeReadinessTest, AShortMeRcConfigurationLeavesTheMeFlagToTheMe) {
  firmwareSetup = sim::DefaultFirmwareSetup();
  firmwareSetup.variables.back().data.resize(0x10);
  me().flagBitSet = true;
  me().readyAfterMs = 0;
  Boot();
  uint32_t flagClear = 0xEE;
  DirtyTheStack();
  EXPECT_EQ(WaitBelowTheDirt(&flagClear), EFI_SUCCESS);
  EXPECT_EQ(flagClear, 1u) << "the ME's flag bit, not the stack's leftovers";
}

TEST_F(MeReadinessTest, AnMeThatNeverGetsReadyCostsTheBudgetExactly) {
  struct Case {
    const char *name;
    bool environment2;
    uint32_t stalls;
    uint32_t secondInterfaceReads;  // ready-bit tests plus the flag's reads
  };
  for (const Case &c : {Case{"500 polls", false, 500, 501 + 501}, Case{"environment type 2", true, 0, 3 + 3}}) {
    sim::BoardConfig config;
    config.me.readyAfterMs = -1;
    firmwareSetup = sim::DefaultFirmwareSetup();
    if (c.environment2)
      firmwareSetup.hobs.push_back({Guid("bea8d1f4-c2fd-4d74-bdf2-b7b54034d7c0"), {0, 2, 0, 0, 0, 0, 0, 0}});
    sim::Board board(config);
    sim::FirmwareSession firmware(board, firmwareSetup);
    firmware.StartFirmware();
    ASSERT_EQ(MeGetKind(), 0x01u) << c.name;
    const uint32_t before = board.me().SecondStatusReads();
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), EFI_TIMEOUT) << c.name;
    EXPECT_EQ(flagClear, 0xEEu) << c.name;
    EXPECT_EQ(firmware.pei().ServiceCalls[static_cast<uint32_t>(pei::Service::Stall)], c.stalls) << c.name;
    EXPECT_EQ(board.me().SecondStatusReads() - before, c.secondInterfaceReads) << c.name;
  }
}

TEST_F(MeReadinessTest, ErrorsAndLaterStatesEndTheWaitAtTheFirstPoll) {
  struct Case {
    const char *name;
    uint8_t state, error;
  };
  for (const Case &c : {Case{"state 5, not ready", 5, 0}, Case{"error field 3", 1, 3}, Case{"state 2", 2, 0}}) {
    sim::BoardConfig config;
    config.me.readyAfterMs = -1;
    config.me.stateWhileStarting = c.state;
    config.me.errorField = c.error;
    sim::Board board(config);
    sim::FirmwareSession firmware(board, sim::DefaultFirmwareSetup());
    firmware.StartFirmware();
    uint32_t flagClear = 0xEE;
    EXPECT_EQ(MeReadinessWait(&flagClear), EFI_UNSUPPORTED) << c.name;
    EXPECT_EQ(firmware.pei().ServiceCalls[static_cast<uint32_t>(pei::Service::Stall)], 0u) << c.name;
  }
}

}  // namespace
