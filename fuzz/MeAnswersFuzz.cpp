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
// 0x73 and 0x7F, then the saved status HOB's 32 bytes.
//
// Whatever the answers:
//  - slot 0 returns within 2 s of virtual time (500 polls of 1 ms at most) and the
//    boot does not end;
//  - of MemorySettings only the ME flag byte changes, and it holds 0 or 1;
//  - the kind is one of 1, 3, 7, 0x0F, absent or undetermined, and at most one
//    MeBootInfo HOB exists, whole.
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

namespace {

constexpr uint8_t FLAG_ME_DISABLED = 1u << 0;
constexpr uint8_t FLAG_NO_MESSAGE_PPI = 1u << 1;
constexpr uint8_t FLAG_ENVIRONMENT_2 = 1u << 2;
constexpr uint8_t FLAG_SAVED_STATUS = 1u << 3;
constexpr uint64_t SLOT_0_LIMIT_NS = 2ull * 1000 * 1000 * 1000;
constexpr uint32_t ME_FLAG_SETUP_BYTE = 0x73;
constexpr uint32_t ME_FLAG_SWITCH_SETUP_BYTE = 0x7F;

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

  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.meMessage = !(flags & FLAG_NO_MESSAGE_PPI);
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
        memcore::CoreRecords records{};
        FUZZ_CHECK(!EFI_ERROR(memcore::MemCoreLocateRecords(&records)), "the core's records are not published");
        // Kept from input to input, and copied with CopyBytes.
        static std::vector<uint8_t> settings;
        fuzz::CopyBytes(settings, records.MemorySettings, MEMORY_SETTINGS_SIZE);

        const uint64_t start = board.machine().clock().NowNs();
        session.CallHook(0);
        const uint64_t took = board.machine().clock().NowNs() - start;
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
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
