// SPDX-License-Identifier: BSD-2-Clause-Patent
// TIS register behaviour and TPM responses, through slot 4: the TPM's family and
// interface, what its interface registers report, its timing, the ways it
// misbehaves (never ready, burst count stuck at 0, expect stuck, never completing,
// a wrong response tag, extra response bytes), TpmInstancePcd, the pending reset,
// the boot mode and whether the TPM driver ran.
//
// Input: family (bit 0), interface (mod 3), burst size, ready delay (u16 us),
// execution time (u16 x 10 us), a faults byte (bit 0 absent, 1 never ready, 2 burst
// count 0, 3 expect stuck, 4 never completes, 5 the interface id given, 6 the
// capability given, 7 the response tag given), the interface id (u32), the
// capability (u32), the response tag (u16), extra response bytes (u8), the instance
// PCD (mod 4: TPM 1.2, TPM 2.0, another GUID, none), ResetRequest, the boot mode
// (mod 3: full, S3, S4) and whether the TPM driver is dispatched (bit 0).
//
// Whatever the TPM does:
//  - slot 4 returns 0 within 20 s of virtual time and the boot does not end;
//  - the module sends the TPM nothing but TPM_SaveState or TPM2_Shutdown, at most
//    once, and never more bytes than the command's own size field says.
#include <cstring>
#include <utility>

#include "Arch.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PlatformHost.h"
#include "TpmInterfaces.h"
#include "memcore/MemoryInitCore.h"
#include "ppis/TpmDriver.h"

namespace {

constexpr uint32_t TPM_ORD_SAVE_STATE = 0x00000098;
constexpr uint32_t TPM_CC_SHUTDOWN = 0x00000145;
constexpr uint64_t SLOT_4_LIMIT_NS = 20ull * 1000 * 1000 * 1000;
constexpr EFI_GUID ANOTHER_FAMILY = Guid("11111111-2222-3333-4444-555555555555");

uint32_t BigEndian32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  sim::BoardConfig boardConfig;
  sim::TpmTisConfig &tpm = boardConfig.tpm;
  tpm.family = (in.U8() & 1) ? sim::TpmFamily::Tpm12 : sim::TpmFamily::Tpm20;
  const sim::TpmInterfaceKind interfaces[] = {sim::TpmInterfaceKind::Tis, sim::TpmInterfaceKind::PtpFifo,
                                              sim::TpmInterfaceKind::Crb};
  tpm.interface = interfaces[in.U8() % 3];
  tpm.burstSize = in.U8();
  tpm.readyDelayNs = uint64_t{in.U16()} * 1000;
  tpm.executionNs = uint64_t{in.U16()} * 10000;
  const uint8_t faults = in.U8();
  const uint32_t interfaceId = in.U32();
  const uint32_t capability = in.U32();
  const uint16_t tag = in.U16();
  sim::TpmTisFaults &f = boardConfig.tpmFaults;
  f.absent = faults & 1;
  f.neverReady = faults & 2;
  f.burstCountStuckZero = faults & 4;
  f.expectStuck = faults & 8;
  f.neverCompletes = faults & 16;
  if (faults & 32) tpm.interfaceId = interfaceId;
  if (faults & 64) tpm.intfCapability = capability;
  if (faults & 128) f.responseTag = tag;
  f.extraResponseBytes = in.U8();
  const uint8_t instance = in.U8() % 4;
  const uint8_t resetRequest = in.U8();
  const EFI_BOOT_MODE bootModes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S3_RESUME, BOOT_ON_S4_RESUME};
  const EFI_BOOT_MODE bootMode = bootModes[in.U8() % 3];
  const bool driver = in.U8() & 1;

  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.bootMode = bootMode;
  const EFI_GUID families[] = {TPM_INSTANCE_TPM12_GUID, TPM_INSTANCE_TPM20_GUID, ANOTHER_FAMILY};
  EFI_GUID named = instance < 3 ? families[instance] : EFI_GUID{};
  if (instance < 3)
    setup.pcds.push_back(
        pei::PcdEntry{&TPM_PCD_TOKEN_SPACE_GUID, PCD_TPM_INSTANCE_TOKEN, sizeof named, Arch::PointerToAddress(&named)});
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        if (driver) pei::PeiDispatchModule(&session.pei(), ppis::TpmDriverEntryPoint);
        memcore::CoreRecords records{};
        FUZZ_CHECK(!EFI_ERROR(memcore::MemCoreLocateRecords(&records)), "the core's records are not published");
        records.PlatformHost[PlatformHostField::ResetRequest] = resetRequest;

        const size_t commandsBefore = board.tpm().Commands().size();
        const uint64_t start = board.machine().clock().NowNs();
        const uint32_t result = session.CallHook(4);
        const uint64_t took = board.machine().clock().NowNs() - start;
        FUZZ_CHECK(result == 0, "slot 4 returned " + std::to_string(result));
        FUZZ_CHECK(took <= SLOT_4_LIMIT_NS, "slot 4 took " + std::to_string(took) + " ns of virtual time");

        const auto &commands = board.tpm().Commands();
        FUZZ_CHECK(commands.size() - commandsBefore <= 1, "slot 4 sent the TPM more than one command");
        for (size_t i = commandsBefore; i < commands.size(); ++i) {
          const auto &c = commands[i];
          FUZZ_CHECK(c.size() >= 10, "slot 4 sent a command shorter than its header");
          const uint32_t code = BigEndian32(c, 6);
          FUZZ_CHECK(code == TPM_ORD_SAVE_STATE || code == TPM_CC_SHUTDOWN,
                     "slot 4 sent the TPM command " + std::to_string(code));
          FUZZ_CHECK(BigEndian32(c, 2) == c.size(), "slot 4 sent other than its command's size");
        }
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
