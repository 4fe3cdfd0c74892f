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
// (mod 3: full, S3, S4) and whether the TPM driver is dispatched (bit 0). Then a plan
// byte (bit 0 the first exchange of the boot answered from the input, bit 1 the
// second, bit 2 the status register glitches, bits 3..4 the device interface HOB:
// the driver's, one of the input's length naming the driver's Tpm2Submit, one naming
// the harness's submit, one naming none; bit 5 the sender called in place of slot 4),
// the two answers (length byte, bytes), the glitches (after how many status reads,
// u16; count byte; the status bytes), the HOB's data length (byte), and the
// harness's submit: its status (mod 8 of a table), the size it reports (u16) and its
// response (length byte, bytes); with plan bit 6, the size field every other response
// of the TPM says (u32).
//
// Whatever the TPM does:
//  - slot 4 returns 0 within 20 s of virtual time and the boot does not end;
//  - the module sends the TPM nothing but TPM_SaveState (TPM 1.2 named) or
//    TPM2_Shutdown (TPM 2.0 named; of type STATE exactly on S3/S4 resume), at most
//    once, and never more bytes than the command's own size field says;
//  - with a reset pending or on resume, the TPM driver's ready PPI there and nothing
//    in the way of the command (a clean TPM, the driver's interface record), exactly
//    one goes out;
//  - the sender reports EFI_SUCCESS only for an answer the TPM gave whole: a
//    response code of 0 in a header-only response (size field 10; a TPM 1.2 tag),
//    or a submit that said EFI_SUCCESS and handed back a header of code 0.
#include <cstring>
#include <utility>

#include "Arch.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PlatformHost.h"
#include "TpmInterfaces.h"
#include "memcore/MemoryInitCore.h"
#include "ppis/TpmDriver.h"
#include "services/PeiServicesAccess.h"
#include "tpm/TisRegs.h"
#include "tpm/TisTransport.h"
#include "tpm/TpmSaveState.h"

namespace {

constexpr uint32_t TPM_ORD_SAVE_STATE = 0x00000098;
constexpr uint32_t TPM_CC_SHUTDOWN = 0x00000145;
constexpr uint64_t SLOT_4_LIMIT_NS = 20ull * 1000 * 1000 * 1000;
constexpr EFI_GUID ANOTHER_FAMILY = Guid("11111111-2222-3333-4444-555555555555");

uint32_t BigEndian32(const uint8_t *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
uint32_t BigEndian32(const std::vector<uint8_t> &b, size_t at) { return BigEndian32(b.data() + at); }

enum class InterfaceHob : uint8_t { Driver, DriverSubmit, HarnessSubmit, NoSubmit };

// The harness's own TPM 2.0 submit function: what a TPM driver of another make may
// hand back, whatever the command.
struct HarnessSubmit {
  EFI_STATUS status = EFI_SUCCESS;
  uint32_t reportedSize = 0;
  std::vector<uint8_t> response;
  std::vector<std::vector<uint8_t>> commands;  // each call's command
  uint32_t givenSize = 0;                      // the buffer size of the last call
  uint32_t written = 0;                        // bytes the last call wrote
} submit;

EFI_STATUS EFIAPI HarnessTpm2Submit(uint32_t inputSize, const uint8_t *input, uint32_t *outputSize, uint8_t *output) {
  submit.commands.emplace_back(input, input + inputSize);
  submit.givenSize = *outputSize;
  submit.written = static_cast<uint32_t>(std::min<size_t>(submit.response.size(), *outputSize));
  if (submit.written != 0) std::memcpy(output, submit.response.data(), submit.written);
  *outputSize = submit.reportedSize;
  return submit.status;
}

const EFI_STATUS SUBMIT_STATUSES[] = {EFI_SUCCESS,           EFI_DEVICE_ERROR, EFI_TIMEOUT,   EFI_BUFFER_TOO_SMALL,
                                      EFI_INVALID_PARAMETER, EFI_UNSUPPORTED,  EFI_NOT_FOUND, EFI_ABORTED};

bool IsTpm12ResponseTag(uint16_t tag) { return tag == 0x00C4 || tag == 0x00C5 || tag == 0x00C6; }

// A header-only answer of code 0, as the TPM gave it: what a saved state needs.
bool Acknowledged(const std::vector<uint8_t> &r, bool tpm12) {
  if (r.size() < 10 || BigEndian32(r, 2) != 10 || BigEndian32(r, 6) != 0) return false;
  return !tpm12 || IsTpm12ResponseTag(static_cast<uint16_t>((r[0] << 8) | r[1]));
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
  const uint8_t plan = in.U8();
  for (size_t exchange = 0; exchange < 2; ++exchange) {
    std::vector<uint8_t> answer = in.Bytes(in.U8());
    if (plan & (1u << exchange)) f.answers[exchange] = std::move(answer);
  }
  const uint16_t glitchAfter = in.U16();
  std::vector<uint8_t> glitches = in.Bytes(in.U8());
  if (plan & 4) {
    f.statusGlitchAfter = glitchAfter;
    f.statusGlitches = std::move(glitches);
  }
  const auto hobKind = static_cast<InterfaceHob>((plan >> 3) & 3);
  const bool direct = plan & 32;
  // The foundation keeps HOB lengths in multiples of 8: a record shorter than the
  // interface's is one of 0, 8 or 16 bytes of data.
  const size_t hobLength = (in.U8() % 41 + 7) / 8 * 8;
  submit.status = SUBMIT_STATUSES[in.U8() % 8];
  submit.reportedSize = in.U16();
  submit.response = in.Bytes(in.U8());
  const uint32_t sizeField = in.U32();
  if (plan & 64) f.responseSizeField = sizeField;
  submit.commands.clear();
  submit.written = 0;

  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.bootMode = bootMode;
  const EFI_GUID families[] = {TPM_INSTANCE_TPM12_GUID, TPM_INSTANCE_TPM20_GUID, ANOTHER_FAMILY};
  EFI_GUID named = instance < 3 ? families[instance] : EFI_GUID{};
  if (instance < 3)
    setup.pcds.push_back(
        pei::PcdEntry{&TPM_PCD_TOKEN_SPACE_GUID, PCD_TPM_INSTANCE_TOKEN, sizeof named, Arch::PointerToAddress(&named)});
  if (hobKind != InterfaceHob::Driver) {
    // An interface record laid by an earlier driver, found before the stand-in's.
    std::vector<uint8_t> record(std::max<size_t>(hobLength, TPM2_DEVICE_INTERFACE_SIZE), 0x5A);
    const TPM2_SUBMIT_COMMAND function = hobKind == InterfaceHob::DriverSubmit    ? ppis::Tpm2Submit
                                         : hobKind == InterfaceHob::HarnessSubmit ? HarnessTpm2Submit
                                                                                  : nullptr;
    std::memcpy(record.data() + Tpm2DeviceInterfaceField::Tpm2Submit, &function, sizeof function);
    record.resize(hobLength);
    setup.hobs.push_back({TPM2_DEVICE_INTERFACE_HOB_GUID, std::move(record)});
  }
  const bool wholeRecord = hobLength >= TPM2_DEVICE_INTERFACE_SIZE;
  const bool resume = bootMode != BOOT_WITH_FULL_CONFIGURATION;
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        if (driver) pei::PeiDispatchModule(&session.pei(), ppis::TpmDriverEntryPoint);
        memcore::CoreRecords records{};
        FUZZ_CHECK(!EFI_ERROR(memcore::MemCoreLocateRecords(&records)), "the core's records are not published");
        records.PlatformHost[PlatformHostField::ResetRequest] = resetRequest;

        // Whether nothing stands between slot 4 and the TPM: a save is then owed.
        const bool ready = LocatePpiOrNull(TPM_READY_PPI_GUID) != nullptr;
        const bool cleanTpm = !f.absent && !f.neverReady && !f.burstCountStuckZero && !f.expectStuck &&
                              f.statusGlitches.empty() && tpm.burstSize != 0;
        const uint32_t detected = TisDetectInterface();
        const bool crbId = (Arch::MmioRead32(TisReg::INTERFACE_ID) & 0xF) == 1;
        const bool routed = ((board.tpmRouting().value() >> 16) & 7) != 7;
        const bool owed12 =
            instance == 0 && cleanTpm && (detected == TIS_INTERFACE_TIS || detected == TIS_INTERFACE_FIFO);
        const bool owedDriver = instance == 1 && routed && hobKind == InterfaceHob::Driver && cleanTpm && !crbId;
        const bool owedHarness = instance == 1 && routed && hobKind == InterfaceHob::HarnessSubmit && wholeRecord;
        const bool saveWanted = resetRequest != 0 || resume;

        const size_t commandsBefore = board.tpm().Commands().size();
        const uint64_t start = board.machine().clock().NowNs();
        EFI_STATUS sent = EFI_SUCCESS;
        if (direct) {
          sent = instance == 0 ? Tpm12SendSaveState() : Tpm2SendShutdown(resume ? TPM_SU_STATE : TPM_SU_CLEAR);
        } else {
          const uint32_t result = session.CallHook(4);
          FUZZ_CHECK(result == 0, "slot 4 returned " + std::to_string(result));
        }
        const uint64_t took = board.machine().clock().NowNs() - start;
        FUZZ_CHECK(took <= SLOT_4_LIMIT_NS, "slot 4 took " + std::to_string(took) + " ns of virtual time");

        const auto &commands = board.tpm().Commands();
        std::vector<std::vector<uint8_t>> out(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                              commands.end());
        out.insert(out.end(), submit.commands.begin(), submit.commands.end());
        FUZZ_CHECK(out.size() <= 1, "slot 4 sent the TPM more than one command");
        for (const auto &c : out) {
          FUZZ_CHECK(c.size() >= 10, "slot 4 sent a command shorter than its header");
          const uint32_t code = BigEndian32(c, 6);
          FUZZ_CHECK(code == TPM_ORD_SAVE_STATE || code == TPM_CC_SHUTDOWN,
                     "slot 4 sent the TPM command " + std::to_string(code));
          FUZZ_CHECK(BigEndian32(c, 2) == c.size(), "slot 4 sent other than its command's size");
          if (direct) continue;
          FUZZ_CHECK(code == (instance == 0 ? TPM_ORD_SAVE_STATE : TPM_CC_SHUTDOWN),
                     "slot 4 sent a command of the family TpmInstancePcd does not name");
          FUZZ_CHECK(code != TPM_CC_SHUTDOWN || (c.size() == 12 && c[10] == 0 && c[11] == (resume ? 1 : 0)),
                     "slot 4 sent TPM2_Shutdown of the wrong type");
        }
        if (!direct && saveWanted && ready && (owed12 || owedDriver || owedHarness))
          FUZZ_CHECK(out.size() == 1, "slot 4 sent no state save although the TPM was there to take it");
        if (!direct && !saveWanted) FUZZ_CHECK(out.empty(), "slot 4 sent a command with no reset pending");

        if (direct && sent == EFI_SUCCESS) {
          // What the TPM answered, as the sender was given it.
          bool acknowledged = false;
          if (submit.commands.size() == 1) {
            acknowledged = submit.status == EFI_SUCCESS && submit.written >= 10 && submit.reportedSize >= 10 &&
                           BigEndian32(submit.response.data() + 6) == 0;
          } else if (commands.size() > commandsBefore) {
            acknowledged = Acknowledged(board.tpm().Responses().back(), instance == 0);
          }
          FUZZ_CHECK(acknowledged, "the sender reported a saved state the TPM did not acknowledge");
        }
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
