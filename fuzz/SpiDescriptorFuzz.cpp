// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI flash descriptor and the flash protection set-up around it, through slot 1:
// the parts on the board (one or two, of 512 KiB up to 64 MiB), a
// controller whose BAR is unprogrammed or a part without a descriptor, the
// OrvexSetup variable (absent, short, long, or with the protection bytes as given),
// the veto PCD and the boot mode.
//
// Input: a flags byte (bit 0 a second part, bit 1 BAR unprogrammed, bit 2 no
// descriptor, bit 3 the veto PCD given, bits 4..5 OrvexSetup: table size, absent,
// shorter by the next byte + 1, longer by it + 1, bits 6..7 the boot mode: full, S3,
// S4), the first part's byte (bits 3:0 its density code as FLCOMP holds it, all 16
// of them, reserved 8..15 included; bits 5:4 FLMAP0's component count field, 0..3),
// the second part's byte (bits 3:0 its code), the length byte, the veto PCD (u32),
// OrvexSetup bytes 0x107, 0x109 and 0x10A. The parts the board carries are those of
// codes below 8 (512 KiB << code); the descriptor says what the input says.
//
// Whatever the input:
//  - slot 1 returns within bounded virtual time, the boot ends by returning or by a
//    cold reset, and no locked MSR is written (the machine flags that);
//  - at most one FlashProtectHob exists, and it is whole (0x330 bytes);
//  - its flash size (u16 at data offset 0x2D8, MiB) is the descriptor's: 512 KiB <<
//    the first code, plus 512 KiB << the second when the count field is 1, summed in
//    32 bits (13..15 count 0); 0 without a readable descriptor.
#include <utility>

#include "FlashProtectGuids.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PlatformPcds.h"
#include "SetupCache.h"
#include "scenario/Scenario.h"
#include "flashprotect/FlashProtect.h"

namespace {

constexpr uint32_t FLASH_PROTECT_SLOT = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const uint8_t firstByte = in.U8(), secondByte = in.U8();
  const uint8_t first = firstByte & 0xF, second = secondByte & 0xF, countField = (firstByte >> 4) & 3;
  const uint8_t by = in.U8();
  const uint32_t veto = in.U32();
  const uint8_t wanted = in.U8(), subOption = in.U8(), s3 = in.U8();

  sim::BoardConfig boardConfig;
  boardConfig.spiFlash.partSizes = {(512u << 10) << (first % 8)};
  if (flags & 1) boardConfig.spiFlash.partSizes.push_back((512u << 10) << (second % 8));
  boardConfig.spiFaults.barUnprogrammed = flags & 2;
  boardConfig.spiFaults.noDescriptor = flags & 4;
  sim::Board board(boardConfig);
  // The descriptor as the input has it: FLMAP0's count field, FLCOMP's two codes.
  auto &spi = board.spiFlash();
  spi.SetDescriptorDword(0, 1, (spi.DescriptorDword(0, 1) & ~0x300u) | uint32_t{countField} << 8);
  spi.SetDescriptorDword(1, 0, (spi.DescriptorDword(1, 0) & ~0xFFu) | uint32_t{second} << 4 | first);
  const bool readable = !(flags & 2) && !(flags & 4);
  const uint64_t sum = (uint64_t{0x80000} << first) + (countField == 1 ? uint64_t{0x80000} << second : 0);
  const uint32_t flashSize = readable ? static_cast<uint32_t>(sum) : 0;

  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  const EFI_BOOT_MODE bootModes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S3_RESUME, BOOT_ON_S4_RESUME,
                                     BOOT_WITH_FULL_CONFIGURATION};
  setup.bootMode = bootModes[(flags >> 6) & 3];
  if (flags & 8)
    setup.pcds.push_back(pei::PcdEntry{&FLASH_PROTECT_PCD_TOKEN_SPACE_GUID, PCD_FLASH_PROTECT_VETO, 4, veto});
  sim::SetSetupByte(setup, SetupIndex::OrvexSetup, OrvexSetupField::FlashProtect, wanted);
  sim::SetSetupByte(setup, SetupIndex::OrvexSetup, OrvexSetupField::FlashProtectSubOption, subOption);
  sim::SetSetupByte(setup, SetupIndex::OrvexSetup, OrvexSetupField::FlashProtectS3, s3);
  for (auto it = setup.variables.begin(); it != setup.variables.end(); ++it) {
    if (!GuidEqual(it->guid, ORVEX_SETUP_GUID)) continue;
    switch ((flags >> 4) & 3) {
      case 1:
        setup.variables.erase(it);
        break;
      case 2:
        it->data.resize(it->data.size() - (by + 1u));
        break;
      case 3:
        it->data.resize(it->data.size() + by + 1u);
        break;
      default:
        break;
    }
    break;
  }
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        session.CallHook(FLASH_PROTECT_SLOT);
        uint32_t hobs = 0;
        bool whole = true;
        auto *hob = static_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<void *>(session.pei().HobList));
        for (; hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && hob->HobLength != 0; hob = NextHob(hob)) {
          auto *guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(hob);
          if (hob->HobType != EFI_HOB_TYPE_GUID_EXTENSION || !GuidEqual(guidHob->Name, FLASH_PROTECT_HOB_GUID))
            continue;
          ++hobs;
          whole = whole && hob->HobLength >= FLASH_PROTECT_HOB_LENGTH;
          if (!whole) continue;
          const auto *hobData = static_cast<const uint8_t *>(GuidHobData(guidHob));
          const uint32_t mib = hobData[0x2D8] | hobData[0x2D9] << 8;
          FUZZ_CHECK(mib == static_cast<uint16_t>(flashSize >> 20),
                     "FlashProtectHob's flash size " + std::to_string(mib) + " MiB, the descriptor's " +
                         std::to_string(flashSize >> 20));
        }
        FUZZ_CHECK(hobs <= 1 && whole, "FlashProtectHob is not one whole HOB");
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o, {sim::BootEnd::ColdReset}); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
