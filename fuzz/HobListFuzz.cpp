// SPDX-License-Identifier: BSD-2-Clause-Patent
// HOB list walk and GUID-HOB lookup with registry validation: the HOBs that modules
// dispatched before this one left in the list are the input.
//
// Input: a flags byte, the CPUID leaf 1 signature the processors report (u32), then
// GUID extension HOBs to the end of the input, each one
//   kind (u8): named KNOWN_NAMES[kind % count] (the last entry takes its 16 bytes
//   from the input), u16 data size (mod 1024; the setup cache's up to its whole
//   size), the data (zeros past the input's end).
// Flags: bit 0 the memory-init core's entry runs after the module's; bit 1
// permanent memory is installed afterwards (the HOB list moves; only when the
// module created the registry, since its creator follows it there); bit 2 the
// signature's bits 19:4 are replaced by one the CPU table knows; bit 3 (with bit 0)
// the core then runs its boot (slots 0, 1 and 4, training, permanent memory); bit 4
// the HOBs come as raw bytes instead: the rest of the input (up to 2048 bytes, zeros
// to an 8-byte end) is laid into the list as it stands, headers included, so that
// lengths of 0, under 24 or not a multiple of 8 and HOB types other than GUID HOBs
// reach the module as an earlier module's mistakes would.
//
// After the module's entry and the first uses of slots 10 and 9 (and again after
// the move), whatever the list held:
//  - the walk of the list still ends at an end-of-list HOB inside the region (for a
//    list that was whole before the module ran; raw bytes need not be);
//  - every byte of the HOBs that were there before the module ran is as it was,
//    except the data of those the module writes into by design;
//  - MM7 holds the data of a registry-named HOB long enough for the whole
//    RegistryBlock; a registry HOB too short for it, or a list left broken, may
//    halt the boot, nothing else.
#include <algorithm>
#include <cstring>
#include <utility>

#include "Arch.h"
#include "EnvironmentInfo.h"
#include "FlashProtectGuids.h"
#include "MePpis.h"
#include "SetupCache.h"
#include "FuzzBoard.h"
#include "FuzzInput.h"
#include "PointerRegistry.h"
#include "services/Registry.h"

namespace {

constexpr EFI_GUID NEAR_REGISTRY = Guid("a6a8d25b-fab2-411a-9877-fe9fe407c7bb");
const EFI_GUID *const KNOWN_NAMES[] = {
    &POINTER_REGISTRY_HOB_GUID,
    &ENVIRONMENT_INFO_HOB_GUID,
    &REGISTRY_SLOT_GUIDS[0],
    &NEAR_REGISTRY,
    &SETUP_CACHE_HOB_GUID,
    &ME_STATUS_HOB_GUID,
    &ME_BOOT_INFO_HOB_GUID,
    &FLASH_PROTECT_REQUIRED_HOB_GUID,
    &FLASH_PROTECT_HOB_GUID,
    nullptr,  // from the input
};
// HOBs the module writes into by design when it finds them: its own (the registry,
// the setup cache, MeBootInfo, FlashProtectHob) and the one flash protection fills in.
const EFI_GUID *const WRITTEN_BY_THE_MODULE[] = {&POINTER_REGISTRY_HOB_GUID, &SETUP_CACHE_HOB_GUID,
                                                 &ME_BOOT_INFO_HOB_GUID, &FLASH_PROTECT_HOB_GUID,
                                                 &FLASH_PROTECT_REQUIRED_HOB_GUID};
constexpr uint32_t KNOWN_NAME_COUNT = sizeof(KNOWN_NAMES) / sizeof(KNOWN_NAMES[0]);
constexpr uint16_t KNOWN_SIGNATURES[] = {0x806F, 0xA06D, 0xA06E, 0xA06F, 0xB066, 0xC06F};
constexpr uint32_t MAX_HOBS = 48;

constexpr uint8_t FLAG_MEMORY_INIT_CORE = 1u << 0;
constexpr uint8_t FLAG_PERMANENT_MEMORY = 1u << 1;
constexpr uint8_t FLAG_KNOWN_SIGNATURE = 1u << 2;
constexpr uint8_t FLAG_CORE_BOOT = 1u << 3;
constexpr uint8_t FLAG_RAW_HOBS = 1u << 4;
constexpr size_t MAX_RAW_BYTES = 2048;

constexpr uint32_t PHIT_SIZE = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
constexpr uint32_t HEADER_SIZE = sizeof(EFI_HOB_GENERIC_HEADER);

struct Input {
  uint8_t flags = 0;
  uint32_t cpuid = 0;
  std::vector<sim::HobSetting> hobs;
  std::vector<uint8_t> raw;  // with FLAG_RAW_HOBS: the earlier HOBs' bytes
};

Input Parse(const uint8_t *data, size_t size) {
  fuzz::FuzzInput in(data, size);
  Input input;
  input.flags = in.U8();
  input.cpuid = in.U32();
  if (input.flags & FLAG_KNOWN_SIGNATURE) {
    const uint16_t signature = KNOWN_SIGNATURES[(input.cpuid >> 4) % std::size(KNOWN_SIGNATURES)];
    input.cpuid = (input.cpuid & ~0xFFFF0u) | (uint32_t{signature} << 4);
  }
  if (input.flags & FLAG_RAW_HOBS) {
    input.raw = in.Bytes(MAX_RAW_BYTES);
    input.raw.resize((input.raw.size() + 7) & ~size_t{7});
  }
  while (!in.Empty() && input.hobs.size() < MAX_HOBS) {
    const uint8_t kind = in.U8();
    sim::HobSetting hob{};
    const EFI_GUID *name = KNOWN_NAMES[kind % KNOWN_NAME_COUNT];
    if (name != nullptr) {
      hob.name = *name;
    } else {
      auto bytes = in.Bytes(sizeof(EFI_GUID));
      bytes.resize(sizeof(EFI_GUID));
      std::memcpy(&hob.name, bytes.data(), sizeof(EFI_GUID));
    }
    // The size asked for (the setup cache's may reach its whole 37708 bytes), the
    // data from the input, zeros after it.
    const bool setupCache = GuidEqual(hob.name, SETUP_CACHE_HOB_GUID);
    const size_t dataSize = in.U16() % (setupCache ? SETUP_CACHE_SIZE + 64 : 1024);
    hob.data = in.Bytes(dataSize);
    hob.data.resize(dataSize);
    input.hobs.push_back(std::move(hob));
  }
  // The block of a registry HOB holds pointers that every module trusts as they
  // stand: an earlier module leaves them zero or pointing at its records, never at
  // random addresses. So the block part of any registry-named HOB starts empty.
  for (auto &hob : input.hobs) {
    if (!GuidEqual(hob.name, POINTER_REGISTRY_HOB_GUID)) continue;
    const size_t blockEnd = std::min(hob.data.size(), sizeof(RegistryBlock));
    std::fill(hob.data.begin(), hob.data.begin() + static_cast<std::ptrdiff_t>(blockEnd), 0);
  }
  return input;
}

// Lays `raw` into the list where the next HOB goes, as one HOB the foundation made
// whose bytes, its header among them, are then the input's.
void LayRawHobs(sim::FirmwareSession &session, const std::vector<uint8_t> &raw) {
  if (raw.empty()) return;
  const EFI_PEI_SERVICES **services = &session.pei().ServicesPointer;
  void *hob = nullptr;
  if (EFI_ERROR((*services)->CreateHob(services, EFI_HOB_TYPE_UNUSED, static_cast<uint16_t>(raw.size()), &hob))) return;
  std::memcpy(hob, raw.data(), raw.size());
}

// Whether the list from its PHIT walks to its end-of-list HOB, each HOB at least a
// header long.
bool ListWhole(const std::vector<uint8_t> &list) {
  for (size_t at = 0; at + HEADER_SIZE <= list.size();) {
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, list.data() + at, sizeof header);
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return at + HEADER_SIZE == list.size();
    if (header.HobLength < HEADER_SIZE) return false;
    at += header.HobLength;
  }
  return false;
}

// The list from its PHIT: every HOB at least a header long and inside the part of
// the region the list may occupy, ending at an end-of-list HOB.
void CheckListWalk(const pei::PeiCoreInstance &pei, const char *when) {
  const uint8_t *base = pei.RegionBase;
  const uint32_t limit = pei.HobEnd + HEADER_SIZE;
  uint32_t at = 0;
  for (;;) {
    FUZZ_CHECK(at + HEADER_SIZE <= limit, std::string(when) + ": the HOB walk left the list");
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, base + at, sizeof header);
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return;
    FUZZ_CHECK(header.HobLength >= HEADER_SIZE, std::string(when) + ": a HOB shorter than its header");
    at += header.HobLength;
  }
}

// Offset in the list of the first HOB named `name` (as the module's lookup finds it),
// or -1.
// A list of raw bytes may send the walk past its end: the copy searched is padded
// with zeros (a HOB of length 0 ends a walk) as far as one HOB can reach, and a HOB
// found that does not lie whole in the list does not count.
long FirstNamed(const std::vector<uint8_t> &list, const EFI_GUID &name) {
  static std::vector<uint8_t> padded;
  padded.assign(list.begin(), list.end());
  padded.resize(list.size() + 0x10000 + HEADER_SIZE, 0);
  auto *hob = FindGuidHobInList(padded.data(), name);
  if (hob == nullptr) return -1;
  const long at = reinterpret_cast<const uint8_t *>(hob) - padded.data();
  return static_cast<size_t>(at) + hob->Header.HobLength <= list.size() ? at : -1;
}

uint16_t HobLengthAt(const std::vector<uint8_t> &list, long offset) {
  uint16_t length;
  std::memcpy(&length, list.data() + offset + 2, sizeof length);
  return length;
}

// Bytes of the HOBs that were there before the module ran, other than the PHIT (the
// foundation keeps its free-memory fields current) and the end-of-list HOB (new
// HOBs take its place), compared with the list as it is now. The data of the first
// HOB of each name the module writes into may change, within its length.
void CheckEarlierHobsKept(const std::vector<uint8_t> &before, const pei::PeiCoreInstance &pei, const char *when) {
  const uint8_t *now = reinterpret_cast<const uint8_t *>(pei.HobList);
  const size_t end = before.size() - HEADER_SIZE;
  std::vector<std::pair<size_t, size_t>> owned;
  for (const EFI_GUID *name : WRITTEN_BY_THE_MODULE) {
    const long at = FirstNamed(before, *name);
    if (at >= 0)
      owned.emplace_back(static_cast<size_t>(at) + GUID_HOB_HEADER_SIZE,
                         static_cast<size_t>(at) + HobLengthAt(before, at));
  }
  // The stretches between the HOBs the module owns must be as they were.
  fuzz::ForEachGap(std::move(owned), PHIT_SIZE, end, [&](size_t from, size_t to) {
    const size_t i = from + fuzz::FirstDifference(now + from, before.data() + from, to - from);
    if (i < to)
      fuzz::Fail(std::string(when) + ": byte " + std::to_string(i) +
                 " of the HOB list, in a HOB the module does not own, changed from " + std::to_string(before[i]) +
                 " to " + std::to_string(now[i]));
  });
}

void CheckRegistryWhole(const pei::PeiCoreInstance &pei, const char *when) {
  const RegistryBlock *block = RegistryFromMm7();
  FUZZ_CHECK(block != nullptr, std::string(when) + ": MM7 holds no registry");
  const auto *base = reinterpret_cast<const uint8_t *>(pei.HobList);
  const auto *hob = reinterpret_cast<const uint8_t *>(block) - GUID_HOB_HEADER_SIZE;
  FUZZ_CHECK(hob >= base && hob + GUID_HOB_HEADER_SIZE <= pei.RegionBase + pei.HobEnd,
             std::string(when) + ": MM7 points outside the HOB list");
  EFI_HOB_GUID_TYPE header;
  std::memcpy(&header, hob, sizeof header);
  FUZZ_CHECK(header.Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && GuidEqual(header.Name, POINTER_REGISTRY_HOB_GUID),
             std::string(when) + ": MM7 points at a HOB that is not the registry");
  FUZZ_CHECK(header.Header.HobLength >= REGISTRY_HOB_LENGTH, std::string(when) + ": the registry in use is a HOB of " +
                                                                 std::to_string(header.Header.HobLength) +
                                                                 " bytes, too short for the RegistryBlock");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Input input = Parse(data, size);

  sim::BoardConfig boardConfig;
  boardConfig.machine.cpuidLeaf1Eax = input.cpuid;
  sim::Board board(boardConfig);
  sim::FirmwareSetup setup = fuzz::SmallFirmwareSetup();
  setup.hobs = input.hobs;
  sim::FirmwareSession session(board, std::move(setup));

  // A registry HOB too short for the block it must hold is the one input on which
  // the module may halt: every later hook would follow what lies past its end.
  bool shortRegistry = false;
  // So is a list an earlier module left broken (a HOB shorter than its header ends
  // every reader's walk there, the module's registry HOB beyond it unseen).
  bool whole = true;

  const sim::BootOutcome outcome = sim::RunBoot(
      board,
      [&] {
        session.StartFoundation();
        session.CreateSetupHobs();
        LayRawHobs(session, input.raw);
        const std::vector<uint8_t> before = session.HobListBytes();
        whole = ListWhole(before);
        const long registry = FirstNamed(before, POINTER_REGISTRY_HOB_GUID);
        shortRegistry = registry >= 0 && HobLengthAt(before, registry) < REGISTRY_HOB_LENGTH;

        session.RunModuleEntry();
        if (input.flags & FLAG_MEMORY_INIT_CORE) session.RunMemoryInitCoreEntry();
        // The core's boot reads every other module's HOB the board knows (the setup
        // cache, ME status, MeBootInfo, flash protection's) and moves to permanent
        // memory at its end, which only the registry's creator follows.
        if ((input.flags & FLAG_MEMORY_INIT_CORE) && (input.flags & FLAG_CORE_BOOT)) {
          session.RunMemoryInit();
          if (whole) CheckListWalk(session.pei(), "after the core's boot");
          CheckEarlierHobsKept(before, session.pei(), "after the core's boot");
          if (registry < 0) CheckRegistryWhole(session.pei(), "after the core's boot");
          return;
        }
        GetCpuIdentity();
        IsEnvironmentType2();
        if (whole) CheckListWalk(session.pei(), "after entry");
        CheckEarlierHobsKept(before, session.pei(), "after entry");
        CheckRegistryWhole(session.pei(), "after entry");

        // The creator of the registry follows it into permanent memory; one made by an
        // earlier module would be followed by that module, which is not here.
        if ((input.flags & FLAG_PERMANENT_MEMORY) && registry < 0) {
          session.InstallPermanentMemory();
          GetCpuIdentity();
          IsEnvironmentType2();
          if (whole) CheckListWalk(session.pei(), "in permanent memory");
          CheckEarlierHobsKept(before, session.pei(), "in permanent memory");
          CheckRegistryWhole(session.pei(), "in permanent memory");
        }
      },
      [&](const sim::BootOutcome &o) {
        if ((shortRegistry || !whole) && o.end == sim::BootEnd::DeadLoop) return;
        fuzz::CheckBoot(board, o);
      });
  (void)outcome;
  fuzz::KeepFirmwareSetup(session.TakeSetup());
  return 0;
}
