// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "services/Registry.h"

#include "Arch.h"
#include "BaseMemory.h"
#include "EnvironmentInfo.h"
#include "FieldAccess.h"
#include "PlatformPolicy.h"
#include "services/PeiServicesAccess.h"

namespace {

const EFI_PEI_NOTIFY_DESCRIPTOR RefreshOnMemoryDiscovered = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MEMORY_DISCOVERED_PPI_GUID,
    RegistryRefresh,
};

const EFI_PEI_NOTIFY_DESCRIPTOR LoadApsOnMpServices = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &MP_SERVICES_PPI_GUID,
    RegistryLoadOnAps,
};

// CPUID leaf 1 EAX bits 19:4 (extended model, reserved, type, family, model).
struct CpuFamilyEntry {
  uint16_t Signature;
  uint8_t CpuFamilyCode;
};
constexpr CpuFamilyEntry CPU_FAMILY_TABLE[] = {
    {0x806F, 6}, {0xA06D, 8}, {0xA06E, 12}, {0xA06F, 9}, {0xB066, 10}, {0xC06F, 11},
};
constexpr uint32_t CPUID_VERSION_INFO = 1;
constexpr uint32_t CPUID_SIGNATURE_SHIFT = 4;
constexpr uint32_t CPUID_SIGNATURE_MASK = 0xFFFF;
constexpr uint32_t CPUID_STEPPING_MASK = 0xF;

void LoadMm7(const RegistryBlock *block) {
  Arch::WriteMm7(Arch::PointerToAddress(block));  // high half 0
  Arch::Emms();
}

const EFI_PEI_SERVICES **Services() { return GetPeiServices(); }

bool SlotIsEmpty(const RegistryBlock *block, uint32_t index) { return block->Slot[index] == 0; }

void *SlotPointer(const RegistryBlock *block, uint32_t index) {
  return Arch::AddressToPointer(static_cast<uint32_t>(block->Slot[index]));
}

// Runs on each application processor: the argument is the boot processor's MM7.
void EFIAPI LoadMm7OnThisProcessor(void *copyOfMm7) {
  uint64_t value;
  CopyMem(&value, copyOfMm7, sizeof value);
  Arch::WriteMm7(value);
  Arch::Emms();
}

// Fills a zeroed CpuIdentity from CPUID. The signature goes last, so a record is never
// seen as valid before the rest of it is written.
EFI_STATUS FillCpuIdentity(CpuIdentity *record) {
  const uint32_t eax = Arch::Cpuid(CPUID_VERSION_INFO).Eax;
  const auto signature = static_cast<uint16_t>((eax >> CPUID_SIGNATURE_SHIFT) & CPUID_SIGNATURE_MASK);
  for (const auto &entry : CPU_FAMILY_TABLE) {
    if (entry.Signature != signature) continue;
    record->Header = CPU_IDENTITY_GUID;
    record->Length = sizeof(CpuIdentity);
    record->Reserved15 = 0;
    record->Reserved17 = 0;
    record->Reserved19 = 0;
    record->CpuFamilyCode = entry.CpuFamilyCode;
    record->Stepping = static_cast<uint8_t>(eax & CPUID_STEPPING_MASK);
    record->Signature = CPU_IDENTITY_SIGNATURE;
    return EFI_SUCCESS;
  }
  return EFI_DEVICE_ERROR;
}

// A record this module fills on first use: attach again (the registry may not exist
// yet in a module that only reads it) and publish it in its slot.
void PublishRecord(uint32_t slot, const EFI_GUID &guid, void *record) {
  RegistryAttach();
  RegistryBlock *block = RegistryFromMm7();
  RegistryValidate(block);
  RegistrySetSlotAs(block, slot, guid, record);
}

}  // namespace

RegistryBlock *RegistryFromMm7() {
  const uint64_t mm7 = Arch::ReadMm7();
  Arch::Emms();
  return static_cast<RegistryBlock *>(Arch::AddressToPointer(static_cast<uint32_t>(mm7)));
}

void *RegistryReadSlot(uint32_t index) {
  const RegistryBlock *block = RegistryFromMm7();
  if (block == nullptr || index >= REGISTRY_SLOT_COUNT) return nullptr;
  return SlotPointer(block, index);
}

EFI_STATUS RegistryAttach() {
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(POINTER_REGISTRY_HOB_GUID);
  if (hob != nullptr) {
    auto *block = static_cast<RegistryBlock *>(GuidHobData(hob));
    RegistryValidate(block);
    LoadMm7(block);
    return EFI_SUCCESS;
  }

  void *data = BuildGuidHob(POINTER_REGISTRY_HOB_GUID, sizeof(RegistryBlock));
  if (data == nullptr) return EFI_OUT_OF_RESOURCES;
  ZeroMem(data, sizeof(RegistryBlock));
  // Only the creator follows the HOB to permanent memory; a later attacher relies on it.
  const EFI_PEI_SERVICES **services = Services();
  const EFI_STATUS status = (*services)->NotifyPpi(services, &RefreshOnMemoryDiscovered);
  if (EFI_ERROR(status)) {
    // A registry that cannot follow the move would leave MM7 naming cache-as-RAM that
    // is gone once memory is discovered, and every reader would take its pointers
    // from there. Retire the HOB instead (the HOB list keeps its length; no one finds
    // it by name), keep MM7 as it was, and let the next attach try again.
    void *start = static_cast<uint8_t *>(data) - GUID_HOB_HEADER_SIZE;
    static_cast<EFI_HOB_GENERIC_HEADER *>(start)->HobType = EFI_HOB_TYPE_UNUSED;
    return status;
  }
  LoadMm7(static_cast<RegistryBlock *>(data));
  return status;
}

void RegistryValidate(const RegistryBlock *block) {
  if (block == nullptr) Arch::CpuDeadLoop();
  const uint32_t hobAddress = Arch::PointerToAddress(block) - GUID_HOB_HEADER_SIZE;
  if (hobAddress == 0) Arch::CpuDeadLoop();
  const auto *hob = static_cast<const EFI_HOB_GUID_TYPE *>(Arch::AddressToPointer(hobAddress));
  // A HOB with the registry's name but too little room for the block is not one:
  // every slot write would land in the HOB after it.
  if (GuidEqual(hob->Name, POINTER_REGISTRY_HOB_GUID) && hob->Header.HobLength >= REGISTRY_HOB_LENGTH) return;
  if (hob->Header.HobLength == REGISTRY_HOB_LENGTH) return;
  Arch::CpuDeadLoop();
}

void RegistrySetSlot(RegistryBlock *block, uint32_t index, void *pointer) {
  if (index >= REGISTRY_SLOT_COUNT) return;
  RegistrySetSlotAs(block, index, REGISTRY_SLOT_GUIDS[index], pointer);
}

void RegistrySetSlotAs(RegistryBlock *block, uint32_t index, const EFI_GUID &guid, void *pointer) {
  if (index >= REGISTRY_SLOT_COUNT) return;
  EFI_PEI_PPI_DESCRIPTOR &descriptor = block->Descriptor[index];
  descriptor.Flags = REGISTRY_SLOT_PPI_FLAGS;
  descriptor.Guid = &guid;
  descriptor.Ppi = pointer;
  // The foundation keeps the descriptor itself, so a slot that is already published
  // only needs its descriptor and slot rewritten; a second install would add a
  // duplicate that LocatePpi might return instead.
  if (SlotIsEmpty(block, index)) {
    const EFI_PEI_SERVICES **services = Services();
    (*services)->InstallPpi(services, &descriptor);
  }
  block->Slot[index] = Arch::PointerToAddress(pointer);
}

EFI_STATUS EFIAPI RegistryRefresh(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(POINTER_REGISTRY_HOB_GUID);
  auto *block = hob == nullptr ? nullptr : static_cast<RegistryBlock *>(GuidHobData(hob));
  RegistryValidate(block);
  LoadMm7(block);

  // The foundation relocated what each installed descriptor points to; the slots
  // still hold the temporary-memory addresses.
  for (uint32_t i = 0; i < REGISTRY_SLOT_COUNT; ++i) {
    if (!SlotIsEmpty(block, i)) block->Slot[i] = Arch::PointerToAddress(block->Descriptor[i].Ppi);
  }

  const EFI_PEI_SERVICES **services = Services();
  void *mp = LocatePpiOrNull(MP_SERVICES_PPI_GUID);
  if (mp != nullptr) {
    RegistryLoadOnAps(services, &LoadApsOnMpServices, mp);
    return EFI_SUCCESS;
  }
  return (*services)->NotifyPpi(services, &LoadApsOnMpServices);
}

EFI_STATUS EFIAPI RegistryLoadOnAps(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  uint64_t mm7 = Arch::ReadMm7();
  Arch::Emms();
  auto *mp = static_cast<EFI_PEI_MP_SERVICES_PPI *>(LocatePpiOrNull(MP_SERVICES_PPI_GUID));
  if (mp != nullptr) {
    // StartupAllAPs returns after every processor ran, so the stack copy outlives them.
    const EFI_PEI_SERVICES **services = Services();
    mp->StartupAllAPs(services, mp, LoadMm7OnThisProcessor, FALSE, 0, &mm7);
  }
  return EFI_SUCCESS;
}

CpuIdentity *GetCpuIdentity() {
  auto *existing = static_cast<CpuIdentity *>(RegistryReadSlot(RegistrySlot::CpuIdentity));
  if (existing != nullptr && existing->Signature == CPU_IDENTITY_SIGNATURE) return existing;

  const EFI_PEI_SERVICES **services = Services();
  void *pool = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, sizeof(CpuIdentity), &pool)) || pool == nullptr) return nullptr;
  auto *record = static_cast<CpuIdentity *>(pool);
  ZeroMem(record, sizeof(CpuIdentity));
  PublishRecord(RegistrySlot::CpuIdentity, CPU_IDENTITY_SLOT_GUID, record);

  // An unknown processor leaves the record zero: CpuFamilyCode 0 for every reader.
  FillCpuIdentity(record);
  return static_cast<CpuIdentity *>(RegistryReadSlot(RegistrySlot::CpuIdentity));
}

EFI_STATUS GetEnvironmentInfo(void **info) {
  *info = RegistryReadSlot(RegistrySlot::EnvironmentInfo);
  if (*info != nullptr) return EFI_SUCCESS;
  EFI_HOB_GUID_TYPE *hob = FindGuidHob(ENVIRONMENT_INFO_HOB_GUID);
  // A HOB too short to hold the type byte is treated as absent rather than read past.
  if (hob == nullptr || GuidHobDataSize(hob) < ENVIRONMENT_INFO_MIN_SIZE) return EFI_NOT_FOUND;
  *info = GuidHobData(hob);
  PublishRecord(RegistrySlot::EnvironmentInfo, ENVIRONMENT_INFO_SLOT_GUID, *info);
  return EFI_SUCCESS;
}

BOOLEAN IsEnvironmentType2() {
  void *info = nullptr;
  if (EFI_ERROR(GetEnvironmentInfo(&info)) || info == nullptr) return FALSE;
  return ReadField8(info, EnvironmentInfoField::Type) == ENVIRONMENT_TYPE_2 ? TRUE : FALSE;
}

void *GetPlatformSettings() {
  const void *policy = RegistryReadSlot(RegistrySlot::PlatformPolicy);
  if (policy == nullptr) return nullptr;
  return ReadPointerField(policy, PlatformPolicyField::PlatformSettings);
}
