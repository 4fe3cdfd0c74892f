// SPDX-License-Identifier: BSD-2-Clause-Patent
// ME register and message answers, through slot 0: the management engine's status
// fields, its time to ready, its answer to the kind query (or a malformed one, or
// none), the disable indication, a saved status HOB, the environment type, the boot
// mode and the setup bytes that stand in for the ME's flag on resume.
//
// Input: present, the state while starting and when ready, the error, mode and
// status-3 fields, the time to ready (i16 ms, negative: never), the flag bit, the
// kind code and detail, the answer's form (mod 4), a flags byte (bit 0 the ME is
// disabled, bit 1 no ME message PPI, bit 2 environment type 2, bit 3 a saved status
// HOB follows, bits 4..5 the boot mode: full, S3, S4 resume), MeRcConfiguration bytes
// 0x73 and 0x7F, the saved status HOB's 32 bytes; then an answer plan (bit 0 the ME
// answers with the input's dwords, bit 1 its length register reads the input's
// length, bit 2 the message call is the harness's, not the mailbox stand-in's), the
// dwords (count byte mod 17, u32 each), the length (u32), and the harness's message
// call: its status (mod 8 of a table), the length it reports (u32) and the bytes it
// hands back (length byte, bytes).
//
// Whatever the answers:
//  - slot 0 returns 0 within 2 s of virtual time (500 polls of 1 ms at most) and the
//    boot does not end;
//  - of MemorySettings only the ME flag byte changes, and it holds 0 or 1;
//  - the kind is one of 1, 3, 7, 0x0F, absent or undetermined, and at most one
//    MeBootInfo HOB exists, whole;
//  - where the ME's state holds still over slot 0, the kind is what the rules give:
//    absent when disabled, 7 for status register 3's field 0, absent in state 4, else the
//    answer's, and only from a well-formed one (a successful call, 8 bytes, the
//    response flag, group 0xF0, command 0x11); undetermined otherwise;
//  - and the ME flag byte is set exactly when the rules give the flag 1 for a kind-1
//    ME: byte 0x73 on S3/S4 resume; in a full boot, an ME ready without error and
//    not in state 2, byte 0x73 when byte 0x7F is set, else the second interface's
//    flag bit clear.
#include <cstring>
#include <utility>

#include "EnvironmentInfo.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "MePpis.h"
#include "MemorySettings.h"
#include "SetupCache.h"
#include "scenario/Scenario.h"
#include "me/MeReadiness.h"
#include "memcore/MemoryInitCore.h"
#include "services/PeiServicesAccess.h"

namespace {

constexpr uint8_t FLAG_ME_DISABLED = 1u << 0;
constexpr uint8_t FLAG_NO_MESSAGE_PPI = 1u << 1;
constexpr uint8_t FLAG_ENVIRONMENT_2 = 1u << 2;
constexpr uint8_t FLAG_SAVED_STATUS = 1u << 3;
constexpr uint64_t SLOT_0_LIMIT_NS = 2ull * 1000 * 1000 * 1000;
constexpr uint32_t ME_FLAG_SETUP_BYTE = 0x73;
constexpr uint32_t ME_FLAG_SWITCH_SETUP_BYTE = 0x7F;

// The message call of an ME module of another make: whatever it hands back.
struct HarnessMessage {
  EFI_STATUS status = EFI_SUCCESS;
  uint32_t reportedLength = 0;
  std::vector<uint8_t> answer;
  uint8_t got[8] = {};  // what the call left in the caller's buffer
  uint32_t calls = 0;
} message;

EFI_STATUS EFIAPI HarnessSendReceive(const ME_MESSAGE_PPI *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                     const void *, uint32_t, void *response, uint32_t *responseLength, uint32_t,
                                     uint32_t) {
  ++message.calls;
  const size_t n = std::min<size_t>(message.answer.size(), *responseLength);
  if (n != 0) std::memcpy(response, message.answer.data(), n);
  std::memset(message.got, 0, sizeof message.got);
  if (n != 0) std::memcpy(message.got, message.answer.data(), std::min<size_t>(n, sizeof message.got));
  *responseLength = message.reportedLength;
  return message.status;
}

const ME_MESSAGE_PPI HARNESS_MESSAGE = {HarnessSendReceive};
const EFI_PEI_PPI_DESCRIPTOR HARNESS_MESSAGE_DESCRIPTOR = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &ME_MESSAGE_PPI_GUID,
    const_cast<ME_MESSAGE_PPI *>(&HARNESS_MESSAGE)};

const EFI_STATUS MESSAGE_STATUSES[] = {EFI_SUCCESS,          EFI_TIMEOUT,   EFI_DEVICE_ERROR, EFI_INVALID_PARAMETER,
                                       EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND, EFI_UNSUPPORTED,  EFI_ABORTED};

// The kind a well-formed answer's data names, as the ME documents its codes.
uint32_t KindOfAnswer(uint32_t data) {
  const uint32_t code = data & 7, detail = (data >> 3) & 0xFF;
  if (code == 1) return detail == 3 ? 0x0F : 0x01;
  if (code == 2) return 0x01;
  if (code == 3) return 0x03;
  return 0xEE;
}
bool WellFormedHeader(uint32_t header) {
  return (header & 0x8000) != 0 && (header & 0xFF) == 0xF0 && ((header >> 8) & 0x7F) == 0x11;
}

uint32_t MeBootInfoHobs(sim::FirmwareSession &session, bool &whole) {
  uint32_t n = 0;
  whole = true;
  auto *hob = static_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<void *>(session.pei().HobList));
  while (hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && hob->HobLength != 0) {
    auto *guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
    if (hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && GuidEqual(guidHob->Name, ME_BOOT_INFO_HOB_GUID)) {
      ++n;
      whole = whole && hob->HobLength >= ME_BOOT_INFO_HOB_LENGTH;
    }
    hob = NextHob(hob);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  sim::BoardConfig boardConfig;
  sim::MeBehaviour &me = boardConfig.me;
  me.present = in.U8() & 1;
  me.stateWhileStarting = in.U8();
  me.stateWhenReady = in.U8();
  me.errorField = in.U8();
  me.modeField = in.U8();
  me.status3Field = in.U8();
  me.readyAfterMs = static_cast<int16_t>(in.U16());
  if (me.readyAfterMs < 0) me.readyAfterMs = -1;
  me.flagBitSet = in.U8() & 1;
  me.kindCode = in.U8();
  me.kindDetail = in.U8();
  me.answer = static_cast<sim::MeBehaviour::Answer>(in.U8() % 4);
  const uint8_t flags = in.U8();
  boardConfig.meDisabled = flags & FLAG_ME_DISABLED;
  const uint8_t flagByte = in.U8();
  const uint8_t switchByte = in.U8();
  const std::vector<uint8_t> saved = in.Bytes(ME_STATUS_HOB_DATA_SIZE);
  const uint8_t answerPlan = in.U8();
  std::vector<uint32_t> words(in.U8() % 17);
  for (uint32_t &w : words) w = in.U32();
  const uint32_t length = in.U32();
  const bool harnessMessage = answerPlan & 4;
  message.status = MESSAGE_STATUSES[in.U8() % 8];
  message.reportedLength = in.U32();
  message.answer = in.Bytes(in.U8());
  message.calls = 0;
  std::memset(message.got, 0, sizeof message.got);
  if (answerPlan & 1) {
    me.answer = sim::MeBehaviour::Answer::Words;
    me.answerWords = words;
  }
  if (answerPlan & 2) me.answerLength = length;

  // What the mailbox stand-in hands the caller for the ME's answer: the dwords the
  // ME gives, the length it reports.
  std::vector<uint32_t> mailbox;
  const uint32_t kindData = (uint32_t{me.kindCode} & 7) | uint32_t{me.kindDetail} << 3;
  switch (me.answer) {
    case sim::MeBehaviour::Answer::Normal:
      mailbox = {0x91F0, kindData};
      break;
    case sim::MeBehaviour::Answer::ResponseFlagClear:
      mailbox = {0x11F0, kindData};
      break;
    case sim::MeBehaviour::Answer::WrongLength:
      mailbox = {0x91F0, kindData, 0};
      break;
    case sim::MeBehaviour::Answer::None:
      break;
    case sim::MeBehaviour::Answer::Words:
      mailbox = words;
      break;
  }
  const uint32_t mailboxLength = me.answerLength.value_or(static_cast<uint32_t>(mailbox.size() * 4));
  mailbox.resize(2, 0);  // reads past the answer give 0
  // Whether the caller got a well-formed answer, and its data.
  bool wellFormed = false;
  uint32_t answerData = 0;
  if (!harnessMessage) {
    answerData = mailbox[1];
    wellFormed = mailboxLength == 8 && WellFormedHeader(mailbox[0]);
  }

  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  const bool messagePpi = !(flags & FLAG_NO_MESSAGE_PPI);
  setup.meMessage = messagePpi && !harnessMessage;
  const uint8_t modes[] = {0, 1, 2, 0};
  const EFI_BOOT_MODE bootModes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S3_RESUME, BOOT_ON_S4_RESUME};
  setup.bootMode = bootModes[modes[(flags >> 4) & 3]];
  if (flags & FLAG_ENVIRONMENT_2) setup.hobs.push_back({ENVIRONMENT_INFO_HOB_GUID, {0, ENVIRONMENT_TYPE_2}});
  if (flags & FLAG_SAVED_STATUS) setup.hobs.push_back({ME_STATUS_HOB_GUID, saved});
  sim::SetSetupByte(setup, SetupIndex::MeRcConfiguration, ME_FLAG_SETUP_BYTE, flagByte);
  sim::SetSetupByte(setup, SetupIndex::MeRcConfiguration, ME_FLAG_SWITCH_SETUP_BYTE, switchByte);
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        if (messagePpi && harnessMessage) {
          const EFI_PEI_SERVICES **ps = GetPeiServices();
          FUZZ_CHECK(!EFI_ERROR((*ps)->InstallPpi(ps, &HARNESS_MESSAGE_DESCRIPTOR)), "no room for the message PPI");
        }
        memcore::CoreRecords records{};
        FUZZ_CHECK(!EFI_ERROR(memcore::MemCoreLocateRecords(&records)), "the core's records are not published");
        // Kept from input to input, and copied with CopyBytes.
        static std::vector<uint8_t> settings;
        fuzz::CopyBytes(settings, records.MemorySettings, MEMORY_SETTINGS_SIZE);

        const bool readyBefore = board.me().Ready();
        const uint64_t start = board.machine().clock().NowNs();
        const uint32_t result = session.CallHook(0);
        const uint64_t took = board.machine().clock().NowNs() - start;
        const bool readyAfter = board.me().Ready();
        FUZZ_CHECK(result == 0, "slot 0 returned " + std::to_string(result));
        FUZZ_CHECK(took <= SLOT_0_LIMIT_NS, "slot 0 took " + std::to_string(took) + " ns of virtual time");

        // Every byte but the ME flag as it was.
        constexpr size_t FLAG = MemorySettingsField::MeFlag;
        fuzz::ForEachGap({{FLAG, FLAG + 1}}, 0, MEMORY_SETTINGS_SIZE, [&](size_t from, size_t to) {
          const size_t i =
              from + fuzz::FirstDifference(records.MemorySettings + from, settings.data() + from, to - from);
          FUZZ_CHECK(i == to, "slot 0 changed MemorySettings byte " + std::to_string(i));
        });
        const uint8_t flag = records.MemorySettings[MemorySettingsField::MeFlag];
        FUZZ_CHECK(flag == 0 || flag == 1, "the ME flag byte holds " + std::to_string(flag));

        const uint32_t kind = MeGetKind();
        FUZZ_CHECK(kind == ME_KIND_1 || kind == ME_KIND_3 || kind == ME_KIND_7 || kind == ME_KIND_F ||
                       kind == ME_KIND_ABSENT || kind == ME_KIND_UNDETERMINED,
                   "the ME kind is " + std::to_string(kind));
        bool whole = true;
        FUZZ_CHECK(MeBootInfoHobs(session, whole) <= 1 && whole, "MeBootInfo is not one whole HOB");

        // The rules, for a present ME whose state held still over slot 0 (its state
        // field the same before and after it became ready counts as still).
        const uint8_t before = me.stateWhileStarting & 0xF, after = me.stateWhenReady & 0xF;
        const bool still = readyBefore == readyAfter;
        if (!me.present || (!still && before != after)) return;
        const uint8_t state = readyAfter ? after : before;
        if (harnessMessage) {
          // What the call left in the caller's buffer (nothing, if it was not called).
          uint32_t header = 0;
          std::memcpy(&header, message.got, 4);
          std::memcpy(&answerData, message.got + 4, 4);
          wellFormed = message.status == EFI_SUCCESS && message.reportedLength == 8 && WellFormedHeader(header);
        }
        const uint8_t modeField = me.modeField & 0xF;
        const bool modeKnown = state == 0xF || modeField == 0 || modeField == 4 || modeField == 5 || modeField == 0xF;
        uint32_t expected = ME_KIND_UNDETERMINED;
        if (boardConfig.meDisabled)
          expected = ME_KIND_ABSENT;
        else if ((me.status3Field & 7) == 0)
          expected = ME_KIND_7;
        else if (state == 4)
          expected = ME_KIND_ABSENT;
        else if (messagePpi && modeKnown && wellFormed)
          expected = KindOfAnswer(answerData);
        FUZZ_CHECK(kind == expected, "the ME kind is " + std::to_string(kind) + ", the rules give " +
                                         std::to_string(expected) + (wellFormed ? "" : " for a malformed answer"));

        if (!still && setup.bootMode == BOOT_WITH_FULL_CONFIGURATION) return;
        bool flagSet = false;
        if (expected == ME_KIND_1) {
          if (setup.bootMode != BOOT_WITH_FULL_CONFIGURATION)
            flagSet = flagByte != 0;
          else if ((me.errorField & 0xF) == 0 && state != 2 && readyAfter)
            flagSet = switchByte != 0 ? flagByte != 0 : !me.flagBitSet;
        }
        const uint8_t want = settings[FLAG] | (flagSet ? 1 : 0);
        FUZZ_CHECK(flag == want,
                   "the ME flag byte is " + std::to_string(flag) + ", the rules give " + std::to_string(want));
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
