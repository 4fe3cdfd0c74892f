// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board data tables (slot 26): the board data module's two tables of
// configuration records, at any length and with any bytes, packed into the block
// whose layout the processor family selects.
//
// Input: a flags byte (bit 0 no board data module, bit 1 GetData fails, bit 2 the
// board configuration byte of PlatformSettings is not 1, bits 5..7 the processor:
// one of the six signatures the CPU table knows, or (6, 7) one it does not), the
// length of table A (u16 mod 600) and of table B (u16 mod 3200), then the tables'
// bytes (zeros past the input's end).
//
// Whatever the input:
//  - the HOB is made only with the module there, GetData succeeding and the byte 1;
//  - it holds the layout's block: each count word the table's whole records, at most
//    24; each area the table's bytes up to the area's end (none without one whole
//    record); every other byte zero;
//  - no HOB that was there before changed, but the registry's data.
#include <cstring>
#include <utility>

#include "CpuIdentity.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PlatformPolicy.h"
#include "PointerRegistry.h"
#include "core/BoardConfigData.h"

namespace {

constexpr uint8_t FLAG_NO_MODULE = 1u << 0;
constexpr uint8_t FLAG_GET_DATA_FAILS = 1u << 1;
constexpr uint8_t FLAG_HOB_OFF = 1u << 2;
constexpr uint32_t SIGNATURES[] = {0x806F, 0xA06D, 0xA06E, 0xA06F, 0xB066, 0xC06F, 0x1234, 0x0000};
// CpuFamilyCode of each signature above, 0 where the table has none.
constexpr uint8_t FAMILY_CODES[] = {6, 8, 12, 9, 10, 11, 0, 0};
constexpr uint32_t BOARD_CONFIG_SLOT = 26;

uint32_t Word(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void CheckTable(const uint8_t *block, const BoardConfigTablePlace &place, const std::vector<uint8_t> &table,
                const char *name, std::vector<std::pair<size_t, size_t>> &accounted) {
  const uint32_t records = static_cast<uint32_t>(table.size()) / place.RecordSize;
  const uint32_t count = records < BOARD_CONFIG_AREA_RECORDS ? records : BOARD_CONFIG_AREA_RECORDS;
  FUZZ_CHECK(Word(block + place.CountOffset) == count, std::string("table ") + name + "'s count word is wrong");
  accounted.emplace_back(place.CountOffset, place.CountOffset + 4);
  const uint32_t room = BOARD_CONFIG_AREA_RECORDS * place.RecordSize;
  const uint32_t copied = count == 0 ? 0 : (table.size() < room ? static_cast<uint32_t>(table.size()) : room);
  FUZZ_CHECK(copied == 0 || std::memcmp(block + place.AreaOffset, table.data(), copied) == 0,
             std::string("table ") + name + "'s area does not hold the table");
  accounted.emplace_back(place.AreaOffset, place.AreaOffset + copied);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.U8();
  const uint32_t cpu = (flags >> 5) & 7;
  const size_t lengthA = in.U16() % 600;
  const size_t lengthB = in.U16() % 3200;
  std::vector<uint8_t> tableA = in.Bytes(lengthA);
  tableA.resize(lengthA);
  std::vector<uint8_t> tableB = in.Bytes(lengthB);
  tableB.resize(lengthB);

  sim::BoardConfig boardConfig;
  boardConfig.machine.cpuidLeaf1Eax = (SIGNATURES[cpu] << 4) | 0x3;
  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.boardData.absent = flags & FLAG_NO_MODULE;
  setup.boardData.tableA = tableA;
  setup.boardData.tableB = tableB;
  if (flags & FLAG_GET_DATA_FAILS) setup.boardData.callStatus = EFI_DEVICE_ERROR;
  setup.platformSettings[PlatformSettingsField::BoardConfigHob] = (flags & FLAG_HOB_OFF) ? 2 : 1;
  sim::FirmwareSession session(board, std::move(setup));

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFirmware();
        const std::vector<uint8_t> before = session.HobListBytes();
        session.CallHook(BOARD_CONFIG_SLOT);
        const std::vector<uint8_t> after = session.HobListBytes();
        // The list only grew: the HOBs before the call are as they were, but the
        // registry's data (slot 10 is published on its first use here), the
        // end-of-list HOB, whose place the new ones took, and the PHIT's free-memory
        // fields.
        constexpr size_t PHIT = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
        const auto *list = reinterpret_cast<const uint8_t *>(session.pei().HobList);
        const auto *registry = reinterpret_cast<const uint8_t *>(session.FindHob(POINTER_REGISTRY_HOB_GUID));
        const size_t registryFirst = registry == nullptr ? 0 : registry - list + GUID_HOB_HEADER_SIZE;
        const size_t registryEnd = registry == nullptr ? 0 : registry - list + REGISTRY_HOB_LENGTH;
        FUZZ_CHECK(after.size() >= before.size(), "the HOB list shrank");
        const size_t end = before.size() - sizeof(EFI_HOB_GENERIC_HEADER);
        fuzz::ForEachGap({{registryFirst, registryEnd}}, PHIT, end, [&](size_t from, size_t to) {
          const size_t i = from + fuzz::FirstDifference(before.data() + from, after.data() + from, to - from);
          FUZZ_CHECK(i == to, "slot 26 changed byte " + std::to_string(i) + " of a HOB that was there before it");
        });

        EFI_HOB_GUID_TYPE *hob = session.FindHob(BOARD_CONFIG_HOB_GUID);
        const bool wanted = !(flags & (FLAG_NO_MODULE | FLAG_GET_DATA_FAILS | FLAG_HOB_OFF));
        FUZZ_CHECK((hob != nullptr) == wanted, wanted ? "no board configuration HOB" : "a HOB nobody asked for");
        if (hob == nullptr) return;

        const BoardConfigLayout &layout = BoardConfigLayoutFor(FAMILY_CODES[cpu]);
        FUZZ_CHECK(GuidHobDataSize(hob) >= layout.Size, "the HOB is shorter than its layout's block");
        const auto *block = static_cast<const uint8_t *>(GuidHobData(hob));
        std::vector<std::pair<size_t, size_t>> accounted;  // first, end
        CheckTable(block, layout.TableA, tableA, "A", accounted);
        CheckTable(block, layout.TableB, tableB, "B", accounted);
        fuzz::ForEachGap(std::move(accounted), 0, layout.Size, [&](size_t from, size_t to) {
          if (fuzz::AllBytesAre(block + from, to - from, 0)) return;
          size_t i = from;
          while (block[i] == 0) ++i;
          fuzz::Fail("block byte " + std::to_string(i) + " is not zero");
        });
      },
      [&](const sim::BootOutcome &o) { fuzz::CheckBoot(board, o); });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
