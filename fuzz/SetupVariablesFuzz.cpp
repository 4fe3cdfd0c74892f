// SPDX-License-Identifier: BSD-2-Clause-Patent
// Setup variables of every size: each of the twelve may be absent, stored at its
// table size, shorter or longer, or under another name, and the foundation may run
// out of pages; the setup cache fill and the direct reads take them as they are.
//
// Input: a flags byte (bit 0 no read-only variable PPI, bit 1 AllocatePages fails
// from the call after the count in the low nibble of the next byte), that byte,
// then per variable in table order a selector byte and a fill byte:
//   selector % 6: 0 absent, 1 table size, 2 shorter by 1 + next byte, 3 longer by
//   1 + next byte, 4 any size (u16 mod 0x6000), 5 table size under a wrong name.
// A variable's bytes are fill, fill + 1, ... (mod 256), so every byte is told apart.
//
// Whatever the input:
//  - SetupCacheFill writes only its 37708 bytes; a section holds its variable when
//    that was stored at most at its table size and could be read, and zero past the
//    variable's end; a missing, misnamed or longer variable leaves it zero; it
//    returns EFI_NOT_FOUND exactly when the PPI or a transfer buffer is missing,
//    and the sections from that variable on stay zero;
//  - ReadSetupVariable writes nothing past the variable's table size, nothing at
//    all when it fails, and only the stored bytes when it succeeds.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PiPpis.h"
#include "SetupCache.h"
#include "scenario/Scenario.h"
#include "services/SetupVariables.h"

namespace {

constexpr uint8_t FLAG_NO_VARIABLE_PPI = 1u << 0;
constexpr uint8_t FLAG_PAGES_RUN_OUT = 1u << 1;
constexpr uint8_t CANARY = 0xCC;
constexpr uint32_t GUARD = 64;

struct Stored {
  bool present = false;
  bool rightName = true;
  std::vector<uint8_t> data;
};

// fill, fill + 1, ... in blocks of 256 copied from a table: a loop a byte at a time
// here was a traced comparison per byte, most of an input.
std::vector<uint8_t> Pattern(size_t size, uint8_t fill) {
  static const std::array<uint8_t, 512> ramp = [] {
    std::array<uint8_t, 512> r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
    return r;
  }();
  std::vector<uint8_t> bytes(size);
  for (size_t at = 0; at < size; at += 256) std::memcpy(&bytes[at], &ramp[fill], std::min<size_t>(256, size - at));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const uint8_t pagesBefore = in.U8() & 0x0F;
  std::array<Stored, SETUP_VARIABLE_COUNT> stored;
  for (uint32_t i = 0; i < SETUP_VARIABLE_COUNT; ++i) {
    const uint8_t selector = in.U8() % 6;
    const uint8_t fill = in.U8();
    const uint32_t tableSize = SETUP_VARIABLES[i].Size;
    size_t length = tableSize;
    switch (selector) {
      case 0:
        continue;
      case 2:
        length = tableSize - std::min<uint32_t>(tableSize, 1u + in.U8());
        break;
      case 3:
        length = tableSize + 1u + in.U8();
        break;
      case 4:
        length = in.U16() % 0x6000;
        break;
      case 5:
        stored[i].rightName = false;
        break;
      default:
        break;
    }
    stored[i].present = true;
    stored[i].data = Pattern(length, fill);
  }

  sim::Board board;
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.variables.clear();
  static const std::u16string WRONG_NAME = u"Setup";
  for (uint32_t i = 0; i < SETUP_VARIABLE_COUNT; ++i) {
    if (!stored[i].present) continue;
    setup.variables.push_back(sim::VariableSetting{stored[i].rightName ? sim::SetupVariableName(i) : WRONG_NAME,
                                                   *SETUP_VARIABLES[i].Guid, 0x7, stored[i].data});
  }
  // Nothing before the fill takes pages, so the count is the fill's own.
  if (flags & FLAG_PAGES_RUN_OUT)
    setup.faults.push_back(sim::ServiceFaultSetting{pei::Service::AllocatePages, pagesBefore, 0, EFI_OUT_OF_RESOURCES});
  if (flags & FLAG_NO_VARIABLE_PPI) setup.absentPpis.push_back(READ_ONLY_VARIABLE2_PPI_GUID);
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFoundation();

        // The cache with a guard on both sides, so a write past either end shows.
        std::vector<uint8_t> area(GUARD + SETUP_CACHE_SIZE + GUARD, CANARY);
        uint8_t *cache = area.data() + GUARD;
        const EFI_STATUS status = SetupCacheFill(cache);
        FUZZ_CHECK(
            fuzz::AllBytesAre(area.data(), GUARD, CANARY) && fuzz::AllBytesAre(cache + SETUP_CACHE_SIZE, GUARD, CANARY),
            "SetupCacheFill wrote outside the cache");

        // Which variable's transfer buffer could not be had, if any.
        uint32_t firstUnread = SETUP_VARIABLE_COUNT;
        if (flags & FLAG_NO_VARIABLE_PPI)
          firstUnread = 0;
        else if ((flags & FLAG_PAGES_RUN_OUT) && pagesBefore < SETUP_VARIABLE_COUNT)
          firstUnread = pagesBefore;
        const EFI_STATUS expected = firstUnread < SETUP_VARIABLE_COUNT ? EFI_NOT_FOUND : EFI_SUCCESS;
        FUZZ_CHECK(status == expected, "SetupCacheFill returned " + std::to_string(status));

        for (uint32_t i = 0; i < SETUP_VARIABLE_COUNT; ++i) {
          const uint32_t tableSize = SETUP_VARIABLES[i].Size;
          const uint8_t *section = cache + SetupCacheOffset(i);
          const Stored &s = stored[i];
          const bool read = i < firstUnread && s.present && s.rightName && s.data.size() <= tableSize;
          const size_t copied = read ? s.data.size() : 0;
          FUZZ_CHECK(copied == 0 || std::memcmp(section, s.data.data(), copied) == 0,
                     "section " + std::to_string(i) + " does not hold its variable");
          FUZZ_CHECK(fuzz::AllBytesAre(section + copied, tableSize - copied, 0),
                     "section " + std::to_string(i) + " is not zero past its variable");
        }

        for (uint32_t i = 0; i < SETUP_VARIABLE_COUNT; ++i) {
          const uint32_t tableSize = SETUP_VARIABLES[i].Size;
          std::vector<uint8_t> buffer(tableSize + GUARD, CANARY);
          const EFI_STATUS read = ReadSetupVariable(*SETUP_VARIABLES[i].Guid, buffer.data());
          FUZZ_CHECK(fuzz::AllBytesAre(buffer.data() + tableSize, GUARD, CANARY),
                     "ReadSetupVariable wrote past the table size");
          const Stored &s = stored[i];
          if (EFI_ERROR(read)) {
            FUZZ_CHECK(fuzz::AllBytesAre(buffer.data(), tableSize, CANARY),
                       "ReadSetupVariable failed but wrote into the buffer");
            continue;
          }
          FUZZ_CHECK(!(flags & FLAG_NO_VARIABLE_PPI) && s.present && s.rightName && s.data.size() <= tableSize,
                     "ReadSetupVariable succeeded for a variable it cannot have read");
          FUZZ_CHECK(fuzz::FirstDifference(s.data.data(), buffer.data(), s.data.size()) == s.data.size() &&
                         fuzz::AllBytesAre(buffer.data() + s.data.size(), tableSize - s.data.size(), CANARY),
                     "ReadSetupVariable did not hand over exactly the stored bytes");
        }
        constexpr EFI_GUID NOT_A_SETUP_VARIABLE = Guid("00000000-0000-0000-0000-000000000001");
        uint8_t byte = CANARY;
        FUZZ_CHECK(ReadSetupVariable(NOT_A_SETUP_VARIABLE, &byte) == EFI_NOT_FOUND && byte == CANARY,
                   "ReadSetupVariable read a variable that is not in the table");
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
