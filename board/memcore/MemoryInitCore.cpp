// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "memcore/MemoryInitCore.h"
#include "memcore/CoreRecordLayout.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "FieldAccess.h"
#include "PiPpis.h"
#include "memcore/BootFlow.h"
#include "memcore/CoreBookkeeping.h"
#include "memcore/CoreRegistryFollow.h"
#include "memcore/PciAccessTable.h"
#include "memcore/SocketMsrService.h"

namespace memcore {
namespace {

constexpr uint8_t RECOVERY_ON = 1;

EFI_STATUS EFIAPI FollowRecordsToPermanentMemory(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *);

const EFI_PEI_NOTIFY_DESCRIPTOR FollowRecordsNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MEMORY_DISCOVERED_PPI_GUID,
    FollowRecordsToPermanentMemory,
};

// The core reaches the foundation the way every PEIM on this board does.
const EFI_PEI_SERVICES **Services() {
  const auto *slot = static_cast<const uint32_t *>(Arch::AddressToPointer(Arch::ReadIdtr().Base - 4));
  return static_cast<const EFI_PEI_SERVICES **>(Arch::AddressToPointer(*slot));
}

// Pool is a memory-pool HOB on a PI core, so a record past what one HOB holds
// (CoreHost is about 150 KB) comes from whole pages; the foundation moves both kinds
// of temporary memory at memory discovery.
constexpr uint32_t POOL_RECORD_MAX = 0xFFF0;
constexpr uint32_t PAGE_SIZE = 4096;

EFI_STATUS Allocate(uint32_t size, uint8_t **record) {
  const EFI_PEI_SERVICES **ps = Services();
  void *buffer = nullptr;
  if (size <= POOL_RECORD_MAX) {
    const EFI_STATUS status = (*ps)->AllocatePool(ps, size, &buffer);
    if (EFI_ERROR(status)) return status;
  } else {
    EFI_PHYSICAL_ADDRESS pages = 0;
    const EFI_STATUS status = (*ps)->AllocatePages(ps, EfiBootServicesData, (size + PAGE_SIZE - 1) / PAGE_SIZE, &pages);
    if (EFI_ERROR(status)) return status;
    buffer = Arch::AddressToPointer(static_cast<uint32_t>(pages));
  }
  *record = static_cast<uint8_t *>(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS AllocateZeroed(uint32_t size, uint8_t **record) {
  const EFI_STATUS status = Allocate(size, record);
  if (!EFI_ERROR(status)) ZeroMem(*record, size);
  return status;
}

// Of CoreHost's 360 KB the core keeps only a few fields up to date, and only they
// are read, by the core and by the board: they start zeroed, the rest holds
// whatever the pages held. (Cleared whole, the record cost a tenth of a simulated
// boot, and that again in the pages' own fill beneath it.)
struct Span {
  uint32_t Offset;
  uint32_t Length;
};
constexpr Span CORE_HOST_FIELDS[] = {
    {core_records::CoreHost::SELF, Bookkeeping::OBSERVER_CONTEXT + 4},
    {core_records::CoreHost::PEI_SERVICES, core_records::CoreHost::WARNING_ENTRIES +
                                               core_records::CoreHost::WARNING_ENTRIES_SIZE -
                                               core_records::CoreHost::PEI_SERVICES},
    {core_records::CoreHost::MSR_SERVICE_TABLE,
     core_records::CoreHost::SIZE - core_records::CoreHost::MSR_SERVICE_TABLE},
};
static_assert(Bookkeeping::OBSERVER_CONTEXT + 4 <= core_records::CoreHost::PEI_SERVICES);

EFI_STATUS AllocateCoreHost(uint8_t **record) {
  const EFI_STATUS status = Allocate(core_records::CoreHost::SIZE, record);
  if (EFI_ERROR(status)) return status;
  for (const Span &span : CORE_HOST_FIELDS) ZeroMem(*record + span.Offset, span.Length);
  for (uint32_t socket = 0; socket < core_records::CoreHost::SOCKETS; ++socket)
    for (uint32_t channel = 0; channel < core_records::CoreHost::CHANNELS_PER_SOCKET; ++channel)
      WriteField8(*record, core_records::CoreHost::ChannelEnabled(socket, channel), 0);
  return EFI_SUCCESS;
}

// The registry block, found by walking the HOB list, or created when no module
// has made it yet (then MM7 is loaded here, as the creator must).
EFI_STATUS RegistryBlockForCore(core_records::Registry **block) {
  const EFI_PEI_SERVICES **ps = Services();
  void *list = nullptr;
  EFI_STATUS status = (*ps)->GetHobList(ps, &list);
  if (EFI_ERROR(status)) return status;
  for (auto *hob = static_cast<uint8_t *>(list);;) {
    const auto *header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(hob);
    // A length of 0 or one that is not a multiple of 8 is no HOB a foundation made:
    // the walk ends there rather than step onto a misaligned header.
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header->HobLength == 0 || header->HobLength % 8 != 0) break;
    const auto *guidHob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(hob);
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && header->HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
        GuidEqual(guidHob->Name, core_records::REGISTRY_HOB_GUID)) {
      // The first HOB of the name is the registry for every module; one without room
      // for the block cannot be used, and a second one would split the registry.
      if (header->HobLength < core_records::REGISTRY_HOB_LENGTH) return EFI_BUFFER_TOO_SMALL;
      *block = reinterpret_cast<core_records::Registry *>(hob + sizeof(EFI_HOB_GUID_TYPE));
      return EFI_SUCCESS;
    }
    hob += header->HobLength;
  }
  void *created = nullptr;
  status = (*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, core_records::REGISTRY_HOB_LENGTH, &created);
  if (EFI_ERROR(status)) return status;
  auto *guidHob = static_cast<EFI_HOB_GUID_TYPE *>(created);
  guidHob->Name = core_records::REGISTRY_HOB_GUID;
  *block = reinterpret_cast<core_records::Registry *>(static_cast<uint8_t *>(created) + sizeof(EFI_HOB_GUID_TYPE));
  ZeroMem(*block, sizeof(core_records::Registry));
  if (EFI_ERROR(status = CoreFollowRegistry(created))) return status;
  Arch::WriteMm7(Arch::PointerToAddress(*block));
  Arch::Emms();
  return EFI_SUCCESS;
}

EFI_STATUS Publish(core_records::Registry *block, uint32_t slot, void *record) {
  EFI_PEI_PPI_DESCRIPTOR &d = block->Descriptor[slot];
  d.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  d.Guid = &core_records::REGISTRY_SLOT_GUIDS[slot];
  d.Ppi = record;
  EFI_STATUS status = EFI_SUCCESS;
  if (block->Slot[slot] == 0) {
    const EFI_PEI_SERVICES **ps = Services();
    status = (*ps)->InstallPpi(ps, &d);
  }
  block->Slot[slot] = Arch::PointerToAddress(record);
  return status;
}

void ApplyBoardDefaults(const CoreRecords &r) {
  for (uint32_t socket = 0; socket < core_records::CoreHost::SOCKETS; ++socket) {
    for (uint32_t channel = 0; channel < core_records::CoreHost::CHANNELS_PER_SOCKET; ++channel) {
      WriteField8(r.CoreHost, core_records::CoreHost::ChannelEnabled(socket, channel), 1);
      WriteField8(r.MemorySettings, core_records::MemorySettings::ChannelEnable(socket, channel), 1);
    }
  }
  WriteField8(r.MemorySettings, core_records::MemorySettings::RECOVERY_SWITCH, RECOVERY_ON);
  WriteField16(r.MemorySettings, core_records::MemorySettings::CHECKPOINT_PORT, CORE_CHECKPOINT_PORT);
  WritePointerField(r.CoreHost, core_records::CoreHost::PEI_SERVICES, Services());
  WritePointerField(r.CoreHost, core_records::CoreHost::SELF, r.CoreHost);
  WritePointerField(r.PlatformPolicy, core_records::PlatformPolicy::PLATFORM_SETTINGS, r.PlatformSettings);
  WritePointerField(r.PlatformHost, core_records::PlatformHost::PCI_ACCESS_TABLE, &CORE_PCI_ACCESS_TABLE);
  WriteField32(r.PlatformSettings, core_records::PlatformSettings::SOCKET_PRESENT_MASK,
               (1u << core_records::CoreHost::SOCKETS) - 1);
}

void *LocateSlot(uint32_t slot) {
  const EFI_PEI_SERVICES **ps = Services();
  void *ppi = nullptr;
  if (EFI_ERROR((*ps)->LocatePpi(ps, &core_records::REGISTRY_SLOT_GUIDS[slot], 0, nullptr, &ppi))) return nullptr;
  return ppi;
}

// The foundation moved the published records (their descriptors were converted);
// the pointer from PlatformPolicy to PlatformSettings is the core's own and moves
// by the same distance.
EFI_STATUS EFIAPI FollowRecordsToPermanentMemory(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  auto *coreHost = static_cast<uint8_t *>(LocateSlot(core_records::Slot::CORE_HOST));
  auto *policy = static_cast<uint8_t *>(LocateSlot(core_records::Slot::PLATFORM_POLICY));
  if (coreHost == nullptr || policy == nullptr) return EFI_NOT_FOUND;
  const uint32_t before = Arch::PointerToAddress(ReadPointerField(coreHost, core_records::CoreHost::SELF));
  const uint32_t distance = Arch::PointerToAddress(coreHost) - before;
  const uint32_t settings =
      Arch::PointerToAddress(ReadPointerField(policy, core_records::PlatformPolicy::PLATFORM_SETTINGS));
  WritePointerField(policy, core_records::PlatformPolicy::PLATFORM_SETTINGS,
                    Arch::AddressToPointer(settings + distance));
  WritePointerField(coreHost, core_records::CoreHost::SELF, coreHost);
  WritePointerField(coreHost, core_records::CoreHost::PEI_SERVICES, Services());
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI MemCoreEntryPoint(void *, const EFI_PEI_SERVICES **) {
  CoreRecords r{};
  EFI_STATUS status;
  if (EFI_ERROR(status = AllocateCoreHost(&r.CoreHost))) return status;
  if (EFI_ERROR(status = AllocateZeroed(core_records::PlatformHost::SIZE, &r.PlatformHost))) return status;
  if (EFI_ERROR(status = AllocateZeroed(core_records::MemorySettings::SIZE, &r.MemorySettings))) return status;
  if (EFI_ERROR(status = AllocateZeroed(core_records::PlatformPolicy::SIZE, &r.PlatformPolicy))) return status;
  if (EFI_ERROR(status = AllocateZeroed(core_records::PlatformSettings::SIZE, &r.PlatformSettings))) return status;
  ApplyBoardDefaults(r);
  InstallSocketMsrService(r.CoreHost);

  core_records::Registry *block = nullptr;
  if (EFI_ERROR(status = RegistryBlockForCore(&block))) return status;
  if (EFI_ERROR(status = Publish(block, core_records::Slot::CORE_HOST, r.CoreHost))) return status;
  if (EFI_ERROR(status = Publish(block, core_records::Slot::PLATFORM_HOST, r.PlatformHost))) return status;
  if (EFI_ERROR(status = Publish(block, core_records::Slot::MEMORY_SETTINGS, r.MemorySettings))) return status;
  if (EFI_ERROR(status = Publish(block, core_records::Slot::PLATFORM_POLICY, r.PlatformPolicy))) return status;
  const EFI_PEI_SERVICES **ps = Services();
  return (*ps)->NotifyPpi(ps, &FollowRecordsNotify);
}

EFI_STATUS MemCoreLocateRecords(CoreRecords *records) {
  records->CoreHost = static_cast<uint8_t *>(LocateSlot(core_records::Slot::CORE_HOST));
  records->PlatformHost = static_cast<uint8_t *>(LocateSlot(core_records::Slot::PLATFORM_HOST));
  records->MemorySettings = static_cast<uint8_t *>(LocateSlot(core_records::Slot::MEMORY_SETTINGS));
  records->PlatformPolicy = static_cast<uint8_t *>(LocateSlot(core_records::Slot::PLATFORM_POLICY));
  records->PlatformSettings = records->PlatformPolicy == nullptr
                                  ? nullptr
                                  : static_cast<uint8_t *>(ReadPointerField(
                                        records->PlatformPolicy, core_records::PlatformPolicy::PLATFORM_SETTINGS));
  if (records->CoreHost == nullptr || records->PlatformHost == nullptr || records->MemorySettings == nullptr ||
      records->PlatformPolicy == nullptr)
    return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

EFI_STATUS MemCoreCallHook(uint32_t slot, const uint32_t args[6], uint32_t *result) {
  if (slot >= MEMORY_INIT_HOOK_COUNT) return EFI_INVALID_PARAMETER;
  const EFI_PEI_SERVICES **ps = Services();
  void *ppi = nullptr;
  EFI_STATUS status = (*ps)->LocatePpi(ps, &core_records::MEMORY_INIT_HOOKS_PPI_GUID, 0, nullptr, &ppi);
  if (EFI_ERROR(status)) return status;
  const auto *hooks = static_cast<const MemoryInitHooks *>(ppi);
  // Logged as it starts: a hook that resets never returns.
  const uint32_t call = MemCoreLogHookCall(slot, args[0], args[1]);
  MemCoreNotifyHookObserver(slot, false);
  *result = hooks->Slot[slot](args[0], args[1], args[2], args[3], args[4], args[5]);
  MemCoreNotifyHookObserver(slot, true);
  MemCoreLogHookResult(call, *result);
  return EFI_SUCCESS;
}

EFI_STATUS MemCoreInstallMemory(EFI_PHYSICAL_ADDRESS base, uint64_t length) {
  const EFI_PEI_SERVICES **ps = Services();
  return (*ps)->InstallPeiMemory(ps, base, length);
}

}  // namespace memcore
